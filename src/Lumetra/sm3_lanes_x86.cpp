// Eight SM3 compressions side by side in the lanes of 256-bit vectors on
// x86-64, for AVX2 and for AVX-512VL: the KDF's counter blocks, and the blocks
// of eight independent messages. The instruction sets are chosen per function
// (target attributes), so this source needs no flags of its own.
#include "Lumetra/sm3_core.h"

#if LUMETRA_SM3_X86

#include <immintrin.h>

#include <utility>

namespace lumetra::sm3_detail {

namespace {

// Counter blocks of the KDF eight at a time. They are compressions of
// blocks that differ only in the counter, from one chaining value, and
// independent of each other: eight run side by side, one per 32-bit lane of a
// 256-bit vector, through the rounds of sm3_core.h with every word a vector of eight.
// Written once over the compiler's vector types and compiled twice: for AVX2,
// and for AVX-512VL, which rotates a vector in one instruction.
namespace lanes {

using V = u32 __attribute__((vector_size(32)));

LUMETRA_LANES LUMETRA_INLINE V splat(u32 x) { return V{x, x, x, x, x, x, x, x}; }

template <int N>
LUMETRA_LANES LUMETRA_INLINE V vrotl(V x) {
  return (x << N) | (x >> (32 - N));
}

LUMETRA_LANES LUMETRA_INLINE V vp0(V x) { return x ^ vrotl<9>(x) ^ vrotl<17>(x); }
LUMETRA_LANES LUMETRA_INLINE V vp1(V x) { return x ^ vrotl<15>(x) ^ vrotl<23>(x); }

struct VWords {
  V a, b, c, d, e, f, g, h;
};

// Round J, as round<J> in sm3_core.h.
template <int J>
LUMETRA_LANES LUMETRA_INLINE void vround(V a, V& b, V c, V& d, V e, V& f, V g, V& h, V wj, V wpj) {
  const V a12 = vrotl<12>(a);
  const V ss1 = vrotl<7>(a12 + kK[J] + e);
  const V ss2 = ss1 ^ a12;
  V ff;
  V gg;
  if constexpr (J < 16) {
    ff = a ^ b ^ c;
    gg = e ^ f ^ g;
  } else {
    ff = (a & b) | (c & (a | b));
    gg = ((f ^ g) & e) ^ g;
  }
  d = ff + d + wpj + ss2;
  h = vp0(gg + h + wj + ss1);
  b = vrotl<9>(b);
  f = vrotl<19>(f);
}

template <int J>
LUMETRA_LANES LUMETRA_INLINE void vexpand(V* w) {
  if constexpr (J >= 16 && J < 68) {
    w[J] = vp1(w[J - 16] ^ w[J - 9] ^ vrotl<15>(w[J - 3])) ^ vrotl<7>(w[J - 13]) ^ w[J - 6];
  }
}

// Rounds J..J+3, W[J+4..J+7] made first (round J+3 reads W[J+7]).
template <int J>
LUMETRA_LANES LUMETRA_INLINE void vstep(VWords& v, V* w) {
  vexpand<J + 4>(w);
  vexpand<J + 5>(w);
  vexpand<J + 6>(w);
  vexpand<J + 7>(w);
  vround<J + 0>(v.a, v.b, v.c, v.d, v.e, v.f, v.g, v.h, w[J + 0], w[J + 0] ^ w[J + 4]);
  vround<J + 1>(v.d, v.a, v.b, v.c, v.h, v.e, v.f, v.g, w[J + 1], w[J + 1] ^ w[J + 5]);
  vround<J + 2>(v.c, v.d, v.a, v.b, v.g, v.h, v.e, v.f, w[J + 2], w[J + 2] ^ w[J + 6]);
  vround<J + 3>(v.b, v.c, v.d, v.a, v.f, v.g, v.h, v.e, w[J + 3], w[J + 3] ^ w[J + 7]);
}

template <std::size_t... I>
LUMETRA_LANES LUMETRA_INLINE void vrounds(VWords& v, V* w, std::index_sequence<I...>) {
  (vstep<static_cast<int>(4 * I)>(v, w), ...);
}

// W_0..W_15 of block |b| of the tail in every lane: the tail's own words,
// with the counter ct + lane big-endian in the bytes at tail.counter_at.
LUMETRA_LANES LUMETRA_INLINE void load_lanes(const lumetra::sm3_detail::CounterTail& tail,
                                             std::size_t b, u32 ct, V* w) {
  const std::uint8_t* block = tail.blocks + SM3_BLOCK_SIZE * b;
  for (int i = 0; i < 16; ++i) w[i] = splat(load_be32(block + 4 * i));
  const std::size_t start = SM3_BLOCK_SIZE * b;
  for (std::size_t k = 0; k < 4; ++k) {
    const std::size_t at = tail.counter_at + k;
    if (at < start || at >= start + SM3_BLOCK_SIZE) continue;
    const std::size_t i = (at - start) / 4;
    const int shift = 24 - 8 * static_cast<int>((at - start) % 4);
    const u32 keep = ~(u32{0xFF} << shift);
    for (u32 lane = 0; lane < lumetra::sm3_detail::kCounterLanes; ++lane) {
      const u32 byte = ((ct + lane) >> (24 - 8 * k)) & 0xFF;
      w[i][lane] = (w[i][lane] & keep) | (byte << shift);
    }
  }
}

LUMETRA_LANES LUMETRA_INLINE void blocks(const lumetra::sm3_detail::CounterTail& tail, u32 ct,
                                         std::uint8_t* out) {
  VWords v{splat(tail.state[0]), splat(tail.state[1]), splat(tail.state[2]), splat(tail.state[3]),
           splat(tail.state[4]), splat(tail.state[5]), splat(tail.state[6]), splat(tail.state[7])};
  V w[68];
  for (std::size_t b = 0; b < tail.block_count; ++b) {
    load_lanes(tail, b, ct, w);
    const VWords before = v;
    vrounds(v, w, std::make_index_sequence<16>{});
    v.a ^= before.a, v.b ^= before.b, v.c ^= before.c, v.d ^= before.d;
    v.e ^= before.e, v.f ^= before.f, v.g ^= before.g, v.h ^= before.h;
  }
  const V words[8] = {v.a, v.b, v.c, v.d, v.e, v.f, v.g, v.h};
  for (u32 lane = 0; lane < lumetra::sm3_detail::kCounterLanes; ++lane) {
    u32 state[8];
    for (int i = 0; i < 8; ++i) state[i] = words[i][lane];
    store_output(state, tail.type, out + SM3_DIGEST_LENGTH * lane);
    wipe(state, sizeof(state));
  }
  wipe(w, sizeof(w));
  wipe(&v, sizeof(v));
}

// W_0..W_15 of the next block of every lane: lane l reads the 64 bytes at
// blocks[l]. Each half block of the eight lanes is an 8 x 8 matrix of words,
// transposed so that vector i holds word i of every lane, then byte-swapped
// to big-endian order.
LUMETRA_LANES LUMETRA_INLINE void load_message_lanes(const std::uint8_t* const* blocks,
                                                     std::size_t offset, V* w) {
  const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2,
                                        1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  for (std::size_t half = 0; half < 2; ++half) {
    __m256i r[8];
    for (std::size_t l = 0; l < kMessageLanes; ++l) {
      r[l] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks[l] + offset + 32 * half));
    }
    // Rows are lanes, columns words: unpack pairs, then quadruples, then
    // swap the 128-bit halves.
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
    const __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
    const __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]);
    const __m256i t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]);
    const __m256i t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
    const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
    const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
    const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
    const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
    const __m256i c[8] = {
        _mm256_permute2x128_si256(u0, u4, 0x20), _mm256_permute2x128_si256(u1, u5, 0x20),
        _mm256_permute2x128_si256(u2, u6, 0x20), _mm256_permute2x128_si256(u3, u7, 0x20),
        _mm256_permute2x128_si256(u0, u4, 0x31), _mm256_permute2x128_si256(u1, u5, 0x31),
        _mm256_permute2x128_si256(u2, u6, 0x31), _mm256_permute2x128_si256(u3, u7, 0x31),
    };
    for (std::size_t i = 0; i < 8; ++i) {
      w[8 * half + i] = reinterpret_cast<V>(_mm256_shuffle_epi8(c[i], swap));
    }
  }
}

LUMETRA_LANES LUMETRA_INLINE void message_blocks(std::uint32_t (*states)[8],
                                                 const std::uint8_t* const* blocks,
                                                 std::size_t count) {
  VWords v;
  V* const words[8] = {&v.a, &v.b, &v.c, &v.d, &v.e, &v.f, &v.g, &v.h};
  for (int i = 0; i < 8; ++i) {
    for (std::size_t l = 0; l < kMessageLanes; ++l) (*words[i])[l] = states[l][i];
  }
  V w[68];
  for (std::size_t b = 0; b < count; ++b) {
    load_message_lanes(blocks, SM3_BLOCK_SIZE * b, w);
    const VWords before = v;
    vrounds(v, w, std::make_index_sequence<16>{});
    v.a ^= before.a, v.b ^= before.b, v.c ^= before.c, v.d ^= before.d;
    v.e ^= before.e, v.f ^= before.f, v.g ^= before.g, v.h ^= before.h;
  }
  for (int i = 0; i < 8; ++i) {
    for (std::size_t l = 0; l < kMessageLanes; ++l) states[l][i] = (*words[i])[l];
  }
  wipe(w, sizeof(w));
  wipe(&v, sizeof(v));
}

}  // namespace lanes

}  // namespace

LUMETRA_LANES void message_lanes_avx2(std::uint32_t (*states)[8], const std::uint8_t* const* blocks,
                                      std::size_t count) {
  lanes::message_blocks(states, blocks, count);
}

LUMETRA_AVX512 void message_lanes_avx512(std::uint32_t (*states)[8],
                                         const std::uint8_t* const* blocks, std::size_t count) {
  lanes::message_blocks(states, blocks, count);
}

LUMETRA_LANES void counter_lanes_avx2(const CounterTail& tail, u32 ct, std::uint8_t* out) {
  lanes::blocks(tail, ct, out);
}

LUMETRA_AVX512 void counter_lanes_avx512(const CounterTail& tail, u32 ct, std::uint8_t* out) {
  lanes::blocks(tail, ct, out);
}

bool avx512_supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512vl");
}

}  // namespace lumetra::sm3_detail

#endif
