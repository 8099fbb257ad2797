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
// The two affine maps are applied to each byte as two lookups of its
// nibbles in 16-byte tables held in registers (PSHUFB), and S' is
// AESENCLAST with a zero round key, whose ShiftRows is undone beforehand by
// a shuffle. (A register whose four 32-bit elements are equal is left alone
// by ShiftRows, so the single-block path skips that shuffle.) The tests hold
// the result against the portable path on every byte value.
//
// The including source defines LUMETRA_SM4_TARGET and provides V::aesenclast.
#pragma once

#include "Lumetra/sm4_core.h"

namespace lumetra::sm4_detail {
namespace {

// P_in * n + c_in and P_in * (n << 4) for every nibble n.
alignas(16) constexpr std::uint8_t kAesInLo[16] = {0x3E, 0xB2, 0x0E, 0x82, 0xBB, 0x37, 0x8B, 0x07,
                                                   0xA1, 0x2D, 0x91, 0x1D, 0x24, 0xA8, 0x14, 0x98};
alignas(16) constexpr std::uint8_t kAesInHi[16] = {0x00, 0xDC, 0x2E, 0xF2, 0xC5, 0x19, 0xEB, 0x37,
                                                   0x08, 0xD4, 0x26, 0xFA, 0xCD, 0x11, 0xE3, 0x3F};
// P_out * n + c_out and P_out * (n << 4).
alignas(16) constexpr std::uint8_t kAesOutLo[16] = {0x6C, 0xD4, 0xA6, 0x1E, 0x52, 0xEA, 0x98, 0x20,
                                                    0x0B, 0xB3, 0xC1, 0x79, 0x35, 0x8D, 0xFF, 0x47};
alignas(16) constexpr std::uint8_t kAesOutHi[16] = {0x00, 0xE0, 0x50, 0xB0, 0x9D, 0x7D, 0xCD, 0x2D,
                                                    0xC0, 0x20, 0x90, 0x70, 0x5D, 0xBD, 0x0D, 0xED};
// Byte i of the result is byte kUndoShiftRows[i] of the input: ShiftRows
// then brings every byte back to where it was.
alignas(16) constexpr std::uint8_t kUndoShiftRows[16] = {0, 13, 10, 7, 4, 1, 14, 11,
                                                         8, 5, 2, 15, 12, 9, 6, 3};
alignas(16) constexpr std::uint8_t kLowNibbles[16] = {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
                                                      0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F};

template <class V>
struct AesSbox {
  typename V::R in_lo, in_hi, out_lo, out_hi, undo_shift_rows, nibble;

  LUMETRA_SM4_TARGET LUMETRA_SM4_INLINE AesSbox()
      : in_lo(V::table(kAesInLo)),
        in_hi(V::table(kAesInHi)),
        out_lo(V::table(kAesOutLo)),
        out_hi(V::table(kAesOutHi)),
        undo_shift_rows(V::table(kUndoShiftRows)),
        nibble(V::table(kLowNibbles)) {}

  // t_lo[x & 15] ^ t_hi[x >> 4] for every byte x.
  LUMETRA_SM4_TARGET LUMETRA_SM4_INLINE typename V::R affine(typename V::R x, typename V::R lo,
                                                             typename V::R hi) const {
    const auto low = V::and_(x, nibble);
    const auto high = V::and_(V::template srli16<4>(x), nibble);
    return V::xor_(V::shuffle(lo, low), V::shuffle(hi, high));
  }

  template <class W, bool kBroadcast>
  LUMETRA_SM4_TARGET LUMETRA_SM4_INLINE typename V::R apply(typename V::R x) const {
    if constexpr (!kBroadcast) x = V::shuffle(x, undo_shift_rows);
    return affine(V::aesenclast_zero(affine(x, in_lo, in_hi)), out_lo, out_hi);
  }
};

}  // namespace
}  // namespace lumetra::sm4_detail
