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

  // One block, each word in all four elements of a 128-bit register (V), for
  // the serial modes: the latency of a round is what counts. The next
  // round's input is formed as (Y_{i+2} ^ Y_{i+3} ^ key ^ Y_i) ^ E ^ (F <<< 24)
  // ^ ((D <<< 8) ^ (D <<< 16)), the first term ready before AESENCLAST ends,
  // rather than through the new word Y_{i+4}, which the rounds after need too.
  template <class V>
  LUMETRA_AES_ROUND void one_block(const u32 rk[32], const std::uint8_t* in,
                                   std::uint8_t* out) const {
    static_assert(V::kLanes == 1);
    const Consts<V> c;
    const RoundKeys<V> k(*this, rk);
    typename V::R y[4];
    for (int i = 0; i < 4; ++i) y[i] = enter<V>(V::set1(load_be32(in + 4 * i)));
    const auto nibble = V::table(kLowNibbles);
    auto t = V::xor_(V::xor_(y[1], y[2]), V::xor_(y[3], k.k[0]));
#pragma GCC unroll 32
    for (int r = 0; r < 32; ++r) {
      const int i = r % 4;
      const auto s = V::aesenclast_zero(t);
      const auto low = V::and_(s, nibble);
      const auto high = V::and_(V::template srli16<4>(s), nibble);
      const auto e = V::xor_(V::shuffle(V::table(kELo), low), V::shuffle(V::table(kEHi), high));
      const auto d = V::xor_(V::shuffle(V::table(kDLo), low), V::shuffle(V::table(kDHi), high));
      const auto f = V::xor_(e, d);
      const auto e_f = V::xor_(e, V::shuffle(f, c.r24));
      const auto dd = V::xor_(V::shuffle(d, c.r8), V::shuffle(d, c.r16));
      if (r < 31) {
        const auto pre =
            V::xor_(V::xor_(y[(i + 2) % 4], y[(i + 3) % 4]), V::xor_(k.k[r + 1], y[i]));
        t = V::xor_(V::xor_(pre, e_f), dd);
      }
      y[i] = V::xor_(y[i], V::xor_(e_f, dd));
    }
    for (int i = 0; i < 4; ++i) store_be32(out + 4 * i, V::first(leave<V>(y[3 - i])));
  }
#undef LUMETRA_AES_ROUND
};

}  // namespace
}  // namespace lumetra::sm4_detail
