// Internal to the x86-64 SM4 paths with GFNI: the S-box as two affine
// instructions,
//   S(x) = P_out * inv'(P_in * x + c_in) + 0xD3,
// inv' inversion in the AES field (the one GF2P8AFFINEINVQB inverts in),
// P_in = M * A, c_in = M * 0xD3, P_out = A * M^-1, with A and M as in
// sm4_aes_sbox.h: GF2P8AFFINEQB applies P_in and c_in, GF2P8AFFINEINVQB
// inverts and applies P_out and 0xD3.
#pragma once

#include "Lumetra/sm4_core.h"

namespace lumetra::sm4_detail {
namespace {

// The matrices as GF2P8AFFINEQB takes them: byte 7 - i of the quadword is the
// row of output bit i.
constexpr long long kGfniIn = 0x4C287DB91A22505DLL;
constexpr int kGfniInConst = 0x3E;
constexpr long long kGfniOut = static_cast<long long>(0xF3AB34A974A6B589ULL);
constexpr int kGfniOutConst = 0xD3;

}  // namespace
}  // namespace lumetra::sm4_detail
