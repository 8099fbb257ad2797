// Internal to the x86-64 SM4 paths with AES-NI: the SM4 S-box computed
// through the AES S-box.
//
// The fields of the two S-boxes (GF(2^8) modulo x^8 + x^7 + x^6 + x^5 + x^4 +
// x^2 + 1 for SM4, modulo x^8 + x^4 + x^3 + x + 1 for AES) are isomorphic by a
// linear map M. With SM4's S(x) = A * inv(A * x + 0xD3) + 0xD3 and AES's
// S'(y) = A' * inv'(y) + 0x63,
//   S(x) = P_out * S'(P_in * x + c_in) + c_out,
//   P_in = M * A, c_in = M * 0xD3,
//   P_out = A * M^-1 * A'^-1, c_out = P_out * 0x63 + 0xD3.
// S' is AESENCLAST with a zero round key, whose ShiftRows is undone
// beforehand by a shuffle (a register whose four 32-bit elements are equal is
// left alone by ShiftRows, so the single-block path skips that shuffle).
// Bytewise linear and affine maps are two lookups of a byte's nibbles in
// 16-byte tables held in registers (PSHUFB).
//
// The rounds keep every state word X as Y = P_in' X, P_in' the linear part of
// P_in applied to each byte; a round key k enters as P_in k + c_in. Then
// Y1 ^ Y2 ^ Y3 ^ (P_in rk + c_in) is P_in applied to the round's input, ready
// for AESENCLAST with no map before it, and what the round adds to Y0 is
//   P_in' L(z),  z = P_out s + c_out, s the AESENCLAST output.
// With b << 2 and b >> 6 taken within each byte, a rotation of the word by 2
// bits is (z << 2) ^ ((z >> 6) rotated by a byte), so
//   L(z) = E ^ (D <<< 8) ^ (D <<< 16) ^ (F <<< 24),
//   E = z ^ (z << 2),  D = z <<< 2 in each byte,  F = z ^ (z >> 6) = E ^ D,
// E and D bytewise affine in s. P_in' commutes with the byte rotations, so
// the round adds E' ^ (D' <<< 8) ^ (D' <<< 16) ^ ((E' ^ D') <<< 24) with
// E' = P_in' E, D' = P_in' D: two table lookups of s and three byte
// shuffles, with no map between AESENCLAST and the next round.
// The state goes back through P_in'^-1 after the last round.
//
// The including source defines LUMETRA_SM4_TARGET and provides
// V::aesenclast_zero.
#pragma once

#include "Lumetra/sm4_x86_kernel.h"

namespace lumetra::sm4_detail {
namespace {

// Each map as tables of n and n << 4 for every nibble n (the first with the
// map's constant): P_in (round keys), P_in' and its inverse (the state in
// and out), and E', D' of the AESENCLAST output.
alignas(16) constexpr std::uint8_t kAesInLo[16] = {0x3E, 0xB2, 0x0E, 0x82, 0xBB, 0x37, 0x8B, 0x07,
                                                   0xA1, 0x2D, 0x91, 0x1D, 0x24, 0xA8, 0x14, 0x98};
alignas(16) constexpr std::uint8_t kAesInHi[16] = {0x00, 0xDC, 0x2E, 0xF2, 0xC5, 0x19, 0xEB, 0x37,
                                                   0x08, 0xD4, 0x26, 0xFA, 0xCD, 0x11, 0xE3, 0x3F};
alignas(16) constexpr std::uint8_t kLinLo[16] = {0x00, 0x8C, 0x30, 0xBC, 0x85, 0x09, 0xB5, 0x39,
                                                 0x9F, 0x13, 0xAF, 0x23, 0x1A, 0x96, 0x2A, 0xA6};
alignas(16) constexpr std::uint8_t kLinHi[16] = {0x00, 0xDC, 0x2E, 0xF2, 0xC5, 0x19, 0xEB, 0x37,
                                                 0x08, 0xD4, 0x26, 0xFA, 0xCD, 0x11, 0xE3, 0x3F};
alignas(16) constexpr std::uint8_t kUnlinLo[16] = {0x00, 0x85, 0xD9, 0x5C, 0x2E, 0xAB, 0xF7, 0x72,
                                                   0x80, 0x05, 0x59, 0xDC, 0xAE, 0x2B, 0x77, 0xF2};
alignas(16) constexpr std::uint8_t kUnlinHi[16] = {0x00, 0x55, 0x57, 0x02, 0x44, 0x11, 0x13, 0x46,
                                                   0xAF, 0xFA, 0xF8, 0xAD, 0xEB, 0xBE, 0xBC, 0xE9};
alignas(16) constexpr std::uint8_t kELo[16] = {0x0B, 0x8D, 0xD8, 0x5E, 0x73, 0xF5, 0xA0, 0x26,
                                               0x17, 0x91, 0xC4, 0x42, 0x6F, 0xE9, 0xBC, 0x3A};
alignas(16) constexpr std::uint8_t kEHi[16] = {0x00, 0xEB, 0xDC, 0x37, 0xF0, 0x1B, 0x2C, 0xC7,
                                               0xCD, 0x26, 0x11, 0xFA, 0x3D, 0xD6, 0xE1, 0x0A};
alignas(16) constexpr std::uint8_t kDLo[16] = {0x76, 0xA5, 0x7B, 0xA8, 0xD6, 0x05, 0xDB, 0x08,
                                               0x34, 0xE7, 0x39, 0xEA, 0x94, 0x47, 0x99, 0x4A};
alignas(16) constexpr std::uint8_t kDHi[16] = {0x00, 0xB4, 0x49, 0xFD, 0x82, 0x36, 0xCB, 0x7F,
                                               0xBC, 0x08, 0xF5, 0x41, 0x3E, 0x8A, 0x77, 0xC3};
// Byte i of the result is byte kUndoShiftRows[i] of the input: ShiftRows
// then brings every byte back to where it was.
alignas(16) constexpr std::uint8_t kUndoShiftRows[16] = {0, 13, 10, 7,  4,  1, 14, 11,
                                                         8, 5,  2,  15, 12, 9, 6,  3};
alignas(16) constexpr std::uint8_t kZero[16] = {};
alignas(16) constexpr std::uint8_t kLowNibbles[16] = {
    0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F};

// The round function of the AES-NI paths over the vector type V (which, for
// the tables, must be V itself or the 128-bit type of the same source).
struct AesRound {
#define LUMETRA_AES_ROUND LUMETRA_SM4_TARGET LUMETRA_SM4_INLINE
  // t_lo[x & 15] ^ t_hi[x >> 4] for every byte x.
  template <class V>
  LUMETRA_AES_ROUND static typename V::R map(typename V::R x, const std::uint8_t* lo,
                                             const std::uint8_t* hi) {
    const auto nibble = V::table(kLowNibbles);
    const auto low = V::and_(x, nibble);
    const auto high = V::and_(V::template srli16<4>(x), nibble);
    return V::xor_(V::shuffle(V::table(lo), low), V::shuffle(V::table(hi), high));
  }

  template <class V>
  LUMETRA_AES_ROUND typename V::R enter(typename V::R x) const {
    return map<V>(x, kLinLo, kLinHi);
  }
  template <class V>
  LUMETRA_AES_ROUND typename V::R leave(typename V::R y) const {
    return map<V>(y, kUnlinLo, kUnlinHi);
  }
  template <class V>
  LUMETRA_AES_ROUND typename V::R key(typename V::R k) const {
    return map<V>(k, kAesInLo, kAesInHi);
  }

  template <class V, bool kBroadcast>
  LUMETRA_AES_ROUND typename V::R round(const Consts<V>& c, typename V::R t) const {
    if constexpr (!kBroadcast) t = V::shuffle(t, V::table(kUndoShiftRows));
    const auto s = V::aesenclast_zero(t);
    const auto nibble = V::table(kLowNibbles);
    const auto low = V::and_(s, nibble);
    const auto high = V::and_(V::template srli16<4>(s), nibble);
    const auto e = V::xor_(V::shuffle(V::table(kELo), low), V::shuffle(V::table(kEHi), high));
    const auto d = V::xor_(V::shuffle(V::table(kDLo), low), V::shuffle(V::table(kDHi), high));
    const auto f = V::xor_(e, d);
    return V::xor_(V::xor_(e, V::shuffle(d, c.r8)),
                   V::xor_(V::shuffle(d, c.r16), V::shuffle(f, c.r24)));
  }

  // One round's sum for the single-block rounds, from s = AESENCLAST(t):
  //   pre ^ E' ^ (F' <<< 24) ^ (D' <<< 8) ^ (D' <<< 16),  F' = E' ^ D',
  // written out so that the order of the steps is fixed: the compiler, left
  // to itself, regroups the XORs onto the chain and moves values of the
  // chain through the stack. The three rotations and four lookups are byte
  // shuffles, which share two execution ports; the lookups that feed a
  // rotation go first. kVex for the three-operand encoding of the AVX2 path.
  template <bool kVex>
  LUMETRA_AES_ROUND static __m128i round_sum(__m128i t, __m128i pre, __m128i e_lo, __m128i e_hi,
                                             __m128i d_lo, __m128i d_hi) {
    // t becomes s, then a scratch register; pre gathers the sum.
    __m128i lo, hi, d, f;
    const auto& nib = *reinterpret_cast<const __m128i*>(kLowNibbles);
    const auto& zero = *reinterpret_cast<const __m128i*>(kZero);
    const auto& r8 = *reinterpret_cast<const __m128i*>(kRotl8);
    const auto& r16 = *reinterpret_cast<const __m128i*>(kRotl16);
    const auto& r24 = *reinterpret_cast<const __m128i*>(kRotl24);
    if constexpr (kVex) {
      asm("vaesenclast %[zero], %[t], %[t]\n\t"
          "vpand %[nib], %[t], %[lo]\n\t"
          "vpsrlw $4, %[t], %[hi]\n\t"
          "vpand %[nib], %[hi], %[hi]\n\t"
          "vpshufb %[lo], %[d_lo], %[d]\n\t"
          "vpshufb %[lo], %[e_lo], %[f]\n\t"
          "vpshufb %[hi], %[d_hi], %[t]\n\t"
          "vpxor %[t], %[d], %[d]\n\t"
          "vpshufb %[hi], %[e_hi], %[t]\n\t"
          "vpxor %[t], %[f], %[f]\n\t"
          "vpxor %[f], %[acc], %[acc]\n\t"
          "vpxor %[d], %[f], %[f]\n\t"
          "vpshufb %[r8], %[d], %[t]\n\t"
          "vpshufb %[r24], %[f], %[f]\n\t"
          "vpshufb %[r16], %[d], %[d]\n\t"
          "vpxor %[t], %[acc], %[acc]\n\t"
          "vpxor %[f], %[d], %[d]\n\t"
          "vpxor %[d], %[acc], %[acc]"
          :
          [t] "+&x"(t), [acc] "+&x"(pre), [lo] "=&x"(lo), [hi] "=&x"(hi), [d] "=&x"(d), [f] "=&x"(f)
          : [e_lo] "x"(e_lo), [e_hi] "x"(e_hi), [d_lo] "x"(d_lo), [d_hi] "x"(d_hi), [nib] "m"(nib),
            [zero] "m"(zero), [r8] "m"(r8), [r16] "m"(r16), [r24] "m"(r24));
    } else {
      asm("aesenclast %[zero], %[t]\n\t"
          "movdqa %[t], %[lo]\n\t"
          "pand %[nib], %[lo]\n\t"
          "movdqa %[t], %[hi]\n\t"
          "psrlw $4, %[hi]\n\t"
          "pand %[nib], %[hi]\n\t"
          "movdqa %[d_lo], %[d]\n\t"
          "pshufb %[lo], %[d]\n\t"
          "movdqa %[e_lo], %[f]\n\t"
          "pshufb %[lo], %[f]\n\t"
          "movdqa %[d_hi], %[t]\n\t"
          "pshufb %[hi], %[t]\n\t"
          "pxor %[t], %[d]\n\t"
          "movdqa %[e_hi], %[t]\n\t"
          "pshufb %[hi], %[t]\n\t"
          "pxor %[t], %[f]\n\t"
          "pxor %[f], %[acc]\n\t"
          "pxor %[d], %[f]\n\t"
          "movdqa %[d], %[t]\n\t"
          "pshufb %[r8], %[t]\n\t"
          "pshufb %[r24], %[f]\n\t"
          "pshufb %[r16], %[d]\n\t"
          "pxor %[t], %[acc]\n\t"
          "pxor %[f], %[d]\n\t"
          "pxor %[d], %[acc]"
          :
          [t] "+&x"(t), [acc] "+&x"(pre), [lo] "=&x"(lo), [hi] "=&x"(hi), [d] "=&x"(d), [f] "=&x"(f)
          : [e_lo] "x"(e_lo), [e_hi] "x"(e_hi), [d_lo] "x"(d_lo), [d_hi] "x"(d_hi), [nib] "m"(nib),
            [zero] "m"(zero), [r8] "m"(r8), [r16] "m"(r16), [r24] "m"(r24));
    }
    return pre;
  }

  // Element i of v in all four elements.
  LUMETRA_AES_ROUND static __m128i broadcast(__m128i v, int i) {
    switch (i & 3) {
      case 0:
        return _mm_shuffle_epi32(v, 0x00);
      case 1:
        return _mm_shuffle_epi32(v, 0x55);
      case 2:
        return _mm_shuffle_epi32(v, 0xAA);
      default:
        return _mm_shuffle_epi32(v, 0xFF);
    }
  }

  // One block, for the serial modes, where the latency of a round is what
  // counts. Each state word Y sits in all four elements of its own register
  // (ShiftRows then leaves it alone), the tables and rotations stay in
  // registers and the state never goes to memory inside the rounds.
  //
  // The round keys go through P_in four to a register (8 maps rather than
  // 32) and each round takes its key by a broadcast, off the chain. Round r
  // leaves t = Y_{r+1} ^ Y_{r+2} ^ Y_{r+3} ^ k_{r+1} for the next round as
  //   t = pre ^ E' ^ (F' <<< 24) ^ (D' <<< 8) ^ (D' <<< 16),
  //   pre = Y_r ^ Y_{r+2} ^ Y_{r+3} ^ k_{r+1},
  // pre formed while AESENCLAST runs (see round_sum). From t to the next t
  // the chain is AESENCLAST, shift, mask, lookup, XOR of the nibble halves,
  // XOR into F', rotation and two XORs: 4 + 7 cycles, about 15 as measured
  // on a processor with two shuffle ports, where the seven shuffles of a
  // round queue behind each other. The new word Y_{r+4} =
  // t ^ (Y_{r+2} ^ Y_{r+3} ^ k_{r+1}) comes off the chain; the rounds after
  // need it no sooner than the next round's end.
  // V is the 128-bit vector type of the including source.
  template <class V, bool kVex>
  LUMETRA_AES_ROUND static void one_block(const u32 rk[32], const std::uint8_t* in,
                                          std::uint8_t* out) {
    static_assert(V::kLanes == 1);
    using R = typename V::R;
    const R e_lo = V::table(kELo);
    const R e_hi = V::table(kEHi);
    const R d_lo = V::table(kDLo);
    const R d_hi = V::table(kDHi);
    R k[8];
    for (int j = 0; j < 8; ++j) {
      k[j] = map<V>(V::load(reinterpret_cast<const std::uint8_t*>(rk + 4 * j)), kAesInLo, kAesInHi);
    }
    // The four words into the elements, byte order reversed, then through
    // P_in' together.
    const R x = map<V>(V::shuffle(V::load(in), V::table(kByteSwap32)), kLinLo, kLinHi);
    R y[4] = {broadcast(x, 0), broadcast(x, 1), broadcast(x, 2), broadcast(x, 3)};
    R t = V::xor_(V::xor_(y[1], y[2]), V::xor_(y[3], broadcast(k[0], 0)));
#pragma GCC unroll 32
    for (int r = 0; r < 32; ++r) {
      const int i = r % 4;
      if (r < 31) {
        const R q =
            V::xor_(V::xor_(y[(i + 2) % 4], y[(i + 3) % 4]), broadcast(k[(r + 1) / 4], r + 1));
        t = round_sum<kVex>(t, V::xor_(q, y[i]), e_lo, e_hi, d_lo, d_hi);
        y[i] = V::xor_(t, q);
      } else {
        y[i] = round_sum<kVex>(t, y[i], e_lo, e_hi, d_lo, d_hi);
      }
    }
    // X35, X34, X33, X32 back into one register, out of the representation.
    const R w = _mm_unpacklo_epi64(_mm_unpacklo_epi32(y[3], y[2]), _mm_unpacklo_epi32(y[1], y[0]));
    V::store(out, V::shuffle(map<V>(w, kUnlinLo, kUnlinHi), V::table(kByteSwap32)));
    wipe(k, sizeof(k));
    wipe(y, sizeof(y));
    wipe(&t, sizeof(t));
  }
#undef LUMETRA_AES_ROUND
};

}  // namespace
}  // namespace lumetra::sm4_detail
