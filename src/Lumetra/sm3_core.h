// Internal to the SM3 sources: the pieces that every compression variant
// shares (word loads, the round constants, one round of the compression
// function, the finalisation's output), and the variants themselves, one per
// source: sm3_portable.cpp, and on x86-64 sm3_avx2.cpp (message expansion in
// vector registers) and sm3_lanes_x86.cpp (eight counter blocks side by side).
// sm3.cpp picks among them at run time.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Lumetra/sm3.h"
#include "Lumetra/sm3_internal.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LUMETRA_SM3_X86 1
#endif

namespace lumetra::sm3_detail {

using u32 = std::uint32_t;

// Round constants T_j <<< (j mod 32), GB/T 32905 clause 5.3.3.
constexpr std::array<u32, 64> make_round_constants() {
  std::array<u32, 64> k{};
  for (int j = 0; j < 64; ++j) {
    const u32 t = j < 16 ? 0x79CC4519u : 0x7A879D8Au;
    k[j] = std::rotl(t, j % 32);
  }
  return k;
}
inline constexpr std::array<u32, 64> kK = make_round_constants();

#define LUMETRA_INLINE inline __attribute__((always_inline))

LUMETRA_INLINE u32 load_be32(const std::uint8_t* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}

LUMETRA_INLINE void store_be32(std::uint8_t* p, u32 v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

// store_output writes the 32 bytes that finalisation |type| makes of the
// chaining value: the value itself (SM3, and unknown types), or the value XOR
// ZY_MASK_256 (ZY256) or XOR ZY_MASK_512 (ZY512's first half).
void store_output(const u32 state[8], ZyFinalType type, std::uint8_t out[SM3_DIGEST_LENGTH]);

LUMETRA_INLINE u32 p0(u32 x) { return x ^ std::rotl(x, 9) ^ std::rotl(x, 17); }
LUMETRA_INLINE u32 p1(u32 x) { return x ^ std::rotl(x, 15) ^ std::rotl(x, 23); }

// Makes the compiler materialise |x| as it stands. Used so that a sum is
// formed in the order written: the compiler would otherwise re-associate it
// and put an operand from the round's critical path first.
LUMETRA_INLINE void settle(u32& x) { asm("" : "+r"(x)); }

// Zeroes memory that held message words or state, in a way the compiler
// cannot drop as a dead store (the empty asm may read the memory). Inline, so
// that short messages do not pay for a call.
LUMETRA_INLINE void wipe(void* p, std::size_t n) {
  std::memset(p, 0, n);
  asm volatile("" : : "r"(p) : "memory");
}

struct Words {
  u32 a, b, c, d, e, f, g, h;
};

LUMETRA_INLINE Words load_words(const u32 state[8]) {
  return {state[0], state[1], state[2], state[3], state[4], state[5], state[6], state[7]};
}

LUMETRA_INLINE void store_words(const Words& v, u32 state[8]) {
  state[0] = v.a, state[1] = v.b, state[2] = v.c, state[3] = v.d;
  state[4] = v.e, state[5] = v.f, state[6] = v.g, state[7] = v.h;
}

LUMETRA_INLINE Words& operator^=(Words& v, const Words& o) {
  v.a ^= o.a, v.b ^= o.b, v.c ^= o.c, v.d ^= o.d;
  v.e ^= o.e, v.f ^= o.f, v.g ^= o.g, v.h ^= o.h;
  return v;
}

// One round j on (A, B, C, D, E, F, G, H) with W_j and W'_j. The new A is
// written into D and the new E into H; B and F are rotated in place; the
// caller renames the words.
//
// The longest dependency chain of a round runs E -> SS1 -> TT2 -> P0 -> E,
// and A -> SS1 -> SS2 -> TT1 -> A. So A <<< 12 + T_j, FF + D + W'_j and
// GG + H + W_j are formed first, off that chain, and E, SS1 and SS2 are each
// added last, by one addition.
template <int J>
LUMETRA_INLINE void round(u32 a, u32& b, u32 c, u32& d, u32 e, u32& f, u32 g, u32& h, u32 wj,
                          u32 wpj) {
  const u32 a12 = std::rotl(a, 12);
  u32 a12k = a12 + kK[J];
  settle(a12k);
  const u32 ss1 = std::rotl(a12k + e, 7);
  const u32 ss2 = ss1 ^ a12;
  u32 ff;
  u32 gg;
  if constexpr (J < 16) {
    ff = a ^ b ^ c;
    gg = e ^ f ^ g;
  } else {
    ff = (a & b) | (c & (a | b));  // majority
    gg = ((f ^ g) & e) ^ g;        // (E & F) | (~E & G)
  }
  u32 tt1 = ff + d + wpj;
  u32 tt2 = gg + h + wj;
  settle(tt1);
  settle(tt2);
  d = tt1 + ss2;      // TT1
  h = p0(tt2 + ss1);  // P0(TT2)
  b = std::rotl(b, 9);
  f = std::rotl(f, 19);
}

// Rounds J..J+3; after four renamings the words are back in their places.
template <int J>
LUMETRA_INLINE void four_rounds(Words& v, const u32* w, const u32* wp) {
  round<J + 0>(v.a, v.b, v.c, v.d, v.e, v.f, v.g, v.h, w[J + 0], wp[J + 0]);
  round<J + 1>(v.d, v.a, v.b, v.c, v.h, v.e, v.f, v.g, w[J + 1], wp[J + 1]);
  round<J + 2>(v.c, v.d, v.a, v.b, v.g, v.h, v.e, v.f, w[J + 2], wp[J + 2]);
  round<J + 3>(v.b, v.c, v.d, v.a, v.f, v.g, v.h, v.e, w[J + 3], wp[J + 3]);
}

// The compression variants: each compresses |blocks| consecutive 64-byte
// blocks at |p| into |state|.
void compress_portable(u32 state[8], const std::uint8_t* p, std::size_t blocks);

#if LUMETRA_SM3_X86
// The instruction sets of each x86-64 variant, chosen per function so that
// the library itself runs on any x86-64; a variant is called only where its
// check (avx2_supported, avx512_supported) holds.
#define LUMETRA_AVX2 __attribute__((target("avx2,bmi2")))
#define LUMETRA_LANES __attribute__((target("avx2")))
#define LUMETRA_AVX512 __attribute__((target("avx2,avx512f,avx512vl")))

LUMETRA_AVX2 void compress_avx2(u32 state[8], const std::uint8_t* p, std::size_t blocks);
bool avx2_supported();

// The eight-lane counter blocks (CounterLanes::blocks): for AVX2
// (avx2_supported), and for AVX-512F with AVX-512VL (avx512_supported).
LUMETRA_LANES void counter_lanes_avx2(const CounterTail& tail, u32 ct, std::uint8_t* out);
LUMETRA_AVX512 void counter_lanes_avx512(const CounterTail& tail, u32 ct, std::uint8_t* out);
// The eight-lane message blocks (MessageLanes::compress), likewise.
LUMETRA_LANES void message_lanes_avx2(std::uint32_t (*states)[8], const std::uint8_t* const* blocks,
                                      std::size_t count);
LUMETRA_AVX512 void message_lanes_avx512(std::uint32_t (*states)[8],
                                         const std::uint8_t* const* blocks, std::size_t count);
bool avx512_supported();
#endif

}  // namespace lumetra::sm3_detail
