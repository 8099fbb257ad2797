// Internal to the x86-64 SM4 paths: the rounds on several blocks per vector
// register, written once over a vector width and an S-box.
//
// An including source defines LUMETRA_SM4_TARGET (the target attribute of
// its instruction set), then a vector type V and an S-box type B, and
// instantiates the templates below with them. V gives, as static functions:
//   R                      the register type; kLanes its 128-bit lanes
//   load, store            unaligned 16 * kLanes bytes
//   xor_, add32            XOR, and addition of 32-bit elements
//   set1(u32)              a word in every 32-bit element
//   table(const u8[16])    a 16-byte table in every 128-bit lane
//   shuffle(t, i)          byte shuffle within each 128-bit lane (PSHUFB)
//   rotl32<N>              rotation of the 32-bit elements
//   unpack{lo,hi}{32,64}   interleaves within each 128-bit lane
//   first                  element 0 (the 128-bit types of one_block)
// (and whatever more its round function B uses: and_, srli16, aesenclast).
// and B gives the round function over V in a representation of its own
// choice of the state words (a bytewise linear map of them, for instance):
//   enter<V>(x), leave<V>(y)   a state word into that representation and back
//   key<V>(k)                  a round key (in every element) into it
//   round<V, kBroadcast>(c, t) L(S(.)) of the word whose representation is t
//                              ^ the round key, in the representation; with
//                              kBroadcast for a register whose four elements
//                              hold the same word.
//
// The blocks are word-sliced: after a load and a 4x4 transpose of words
// within each 128-bit lane, register X_i holds word i of 4 * kLanes blocks,
// element j of lane h holding block kLanes * j + h of the batch. Nothing here
// reads memory at an address made from data or keys; the S-boxes use
// shuffles of tables held in registers.
#pragma once

#include "Lumetra/sm4_core.h"

#ifndef LUMETRA_SM4_TARGET
#error "define LUMETRA_SM4_TARGET before including sm4_x86_kernel.h"
#endif

namespace lumetra::sm4_detail {
namespace {

#define LUMETRA_SM4_KERNEL LUMETRA_SM4_TARGET LUMETRA_SM4_INLINE

alignas(16) constexpr std::uint8_t kByteSwap32[16] = {3,  2,  1, 0, 7,  6,  5,  4,
                                                      11, 10, 9, 8, 15, 14, 13, 12};
alignas(16) constexpr std::uint8_t kRotl8[16] = {3,  0, 1, 2,  7,  4,  5,  6,
                                                 11, 8, 9, 10, 15, 12, 13, 14};
alignas(16) constexpr std::uint8_t kRotl16[16] = {2,  3,  0, 1, 6,  7,  4,  5,
                                                  10, 11, 8, 9, 14, 15, 12, 13};
alignas(16) constexpr std::uint8_t kRotl24[16] = {1, 2,  3,  0, 5,  6,  7,  4,
                                                  9, 10, 11, 8, 13, 14, 15, 12};

// The constants a batch needs, in registers.
template <class V>
struct Consts {
  typename V::R bswap, r8, r16, r24;
  LUMETRA_SM4_KERNEL Consts()
      : bswap(V::table(kByteSwap32)),
        r8(V::table(kRotl8)),
        r16(V::table(kRotl16)),
        r24(V::table(kRotl24)) {}
};

// The round keys, each in every element.
template <class V>
struct RoundKeys {
  typename V::R k[32];
  template <class B>
  LUMETRA_SM4_KERNEL RoundKeys(const B& round, const u32 rk[32]) {
    for (int i = 0; i < 32; ++i) k[i] = round.template key<V>(V::set1(rk[i]));
  }
  LUMETRA_SM4_KERNEL ~RoundKeys() { wipe(k, sizeof(k)); }
  RoundKeys(const RoundKeys&) = delete;
  RoundKeys& operator=(const RoundKeys&) = delete;
};

// Words within each 128-bit lane: four registers of four words each (blocks,
// or word-sliced state) transposed as 4x4 matrices. Its own inverse.
template <class V>
LUMETRA_SM4_KERNEL void transpose(typename V::R& a, typename V::R& b, typename V::R& c,
                                  typename V::R& d) {
  const auto t0 = V::unpacklo32(a, b);
  const auto t1 = V::unpacklo32(c, d);
  const auto t2 = V::unpackhi32(a, b);
  const auto t3 = V::unpackhi32(c, d);
  a = V::unpacklo64(t0, t1);
  b = V::unpackhi64(t0, t1);
  c = V::unpacklo64(t2, t3);
  d = V::unpackhi64(t2, t3);
}

// L(b) = b ^ (b <<< 2) ^ (b <<< 10) ^ (b <<< 18) ^ (b <<< 24)
//      = b ^ (b <<< 24) ^ ((b ^ (b <<< 8) ^ (b <<< 16)) <<< 2).
template <class V>
LUMETRA_SM4_KERNEL typename V::R linear(const Consts<V>& c, typename V::R b) {
  const auto t = V::xor_(V::xor_(b, V::shuffle(b, c.r8)), V::shuffle(b, c.r16));
  return V::xor_(V::xor_(b, V::shuffle(b, c.r24)), V::template rotl32<2>(t));
}

// Rounds on G groups of four registers, 32 rounds with the keys |k|:
// X[i] ^= L(S(X[i+1] ^ X[i+2] ^ X[i+3] ^ rk)), the roles turning each round,
// in the round function's representation.
template <class V, class B, int G, bool kBroadcast = false>
LUMETRA_SM4_KERNEL void rounds(const Consts<V>& c, const B& round, const RoundKeys<V>& k,
                               typename V::R x[G][4]) {
  for (int r = 0; r < 32; r += 4) {
#pragma GCC unroll 4
    for (int s = 0; s < 4; ++s) {
      typename V::R t[G];
#pragma GCC unroll 8
      for (int g = 0; g < G; ++g) {
        t[g] = V::xor_(V::xor_(x[g][(s + 1) % 4], x[g][(s + 2) % 4]),
                       V::xor_(x[g][(s + 3) % 4], k.k[r + s]));
      }
#pragma GCC unroll 8
      for (int g = 0; g < G; ++g) {
        x[g][s] = V::xor_(x[g][s], round.template round<V, kBroadcast>(c, t[g]));
      }
    }
  }
}

// The state words into the round function's representation and back.
template <class V, class B, int G>
LUMETRA_SM4_KERNEL void enter(const B& round, typename V::R x[G][4]) {
#pragma GCC unroll 8
  for (int g = 0; g < G; ++g) {
    for (int i = 0; i < 4; ++i) x[g][i] = round.template enter<V>(x[g][i]);
  }
}

template <class V, class B, int G>
LUMETRA_SM4_KERNEL void leave(const B& round, typename V::R x[G][4]) {
#pragma GCC unroll 8
  for (int g = 0; g < G; ++g) {
    for (int i = 0; i < 4; ++i) x[g][i] = round.template leave<V>(x[g][i]);
  }
}

// G * 4 * kLanes blocks: load, rounds, store (X35, X34, X33, X32).
template <class V, class B, int G>
LUMETRA_SM4_KERNEL void crypt_batch(const Consts<V>& c, const B& sbox, const RoundKeys<V>& k,
                                    const std::uint8_t* in, std::uint8_t* out) {
  constexpr std::size_t kStep = 16 * V::kLanes;
  typename V::R x[G][4];
#pragma GCC unroll 8
  for (int g = 0; g < G; ++g) {
    for (int i = 0; i < 4; ++i) x[g][i] = V::shuffle(V::load(in + (4 * g + i) * kStep), c.bswap);
    transpose<V>(x[g][0], x[g][1], x[g][2], x[g][3]);
  }
  enter<V, B, G>(sbox, x);
  rounds<V, B, G>(c, sbox, k, x);
  leave<V, B, G>(sbox, x);
#pragma GCC unroll 8
  for (int g = 0; g < G; ++g) {
    transpose<V>(x[g][3], x[g][2], x[g][1], x[g][0]);
    V::store(out + (4 * g + 0) * kStep, V::shuffle(x[g][3], c.bswap));
    V::store(out + (4 * g + 1) * kStep, V::shuffle(x[g][2], c.bswap));
    V::store(out + (4 * g + 2) * kStep, V::shuffle(x[g][1], c.bswap));
    V::store(out + (4 * g + 3) * kStep, V::shuffle(x[g][0], c.bswap));
  }
}

// The block numbers of the elements: element j of lane h is block kLanes * j + h.
template <class V>
LUMETRA_SM4_KERNEL typename V::R lane_blocks() {
  alignas(64) u32 index[4 * V::kLanes];
  for (u32 h = 0; h < V::kLanes; ++h) {
    for (u32 j = 0; j < 4; ++j) index[4 * h + j] = static_cast<u32>(V::kLanes) * j + h;
  }
  return V::load(reinterpret_cast<const std::uint8_t*>(index));
}

// Counter mode over G groups: the counter blocks c, c + 1, ... made in the
// registers, word-sliced, when the batch does not carry out of the last
// word (a 32-bit counter never does); the keystream XORed with |in|.
template <class V, class B, int G>
LUMETRA_SM4_KERNEL void ctr_batch(const Consts<V>& c, const B& sbox, const RoundKeys<V>& k,
                                  const typename V::R& lanes, const Counter& counter,
                                  const std::uint8_t* in, std::uint8_t* out) {
  constexpr std::size_t kStep = 16 * V::kLanes;
  constexpr u32 kPerGroup = 4 * V::kLanes;
  typename V::R x[G][4];
  const auto w0 = V::set1(static_cast<u32>(counter.hi >> 32));
  const auto w1 = V::set1(static_cast<u32>(counter.hi));
  const auto w2 = V::set1(static_cast<u32>(counter.lo >> 32));
  const u32 w3 = static_cast<u32>(counter.lo);
#pragma GCC unroll 8
  for (int g = 0; g < G; ++g) {
    x[g][0] = w0;
    x[g][1] = w1;
    x[g][2] = w2;
    x[g][3] = V::add32(V::set1(w3 + kPerGroup * static_cast<u32>(g)), lanes);
  }
  enter<V, B, G>(sbox, x);
  rounds<V, B, G>(c, sbox, k, x);
  leave<V, B, G>(sbox, x);
#pragma GCC unroll 8
  for (int g = 0; g < G; ++g) {
    transpose<V>(x[g][3], x[g][2], x[g][1], x[g][0]);
    const std::uint8_t* src = in + 4 * g * kStep;
    std::uint8_t* dst = out + 4 * g * kStep;
    V::store(dst + 0 * kStep, V::xor_(V::load(src + 0 * kStep), V::shuffle(x[g][3], c.bswap)));
    V::store(dst + 1 * kStep, V::xor_(V::load(src + 1 * kStep), V::shuffle(x[g][2], c.bswap)));
    V::store(dst + 2 * kStep, V::xor_(V::load(src + 2 * kStep), V::shuffle(x[g][1], c.bswap)));
    V::store(dst + 3 * kStep, V::xor_(V::load(src + 3 * kStep), V::shuffle(x[g][0], c.bswap)));
  }
}

// Runs |count| blocks: G groups at a time, then single groups, then the rest
// through a buffer of one group.
template <class V, class B, int G>
LUMETRA_SM4_KERNEL void blocks_kernel(const B& sbox, const u32 rk[32], const std::uint8_t* in,
                                      std::uint8_t* out, std::size_t count) {
  const Consts<V> c;
  const RoundKeys<V> k(sbox, rk);
  constexpr std::size_t kGroup = 4 * V::kLanes;
  for (; count >= G * kGroup; count -= G * kGroup) {
    crypt_batch<V, B, G>(c, sbox, k, in, out);
    in += 16 * G * kGroup;
    out += 16 * G * kGroup;
  }
  for (; count >= kGroup; count -= kGroup) {
    crypt_batch<V, B, 1>(c, sbox, k, in, out);
    in += 16 * kGroup;
    out += 16 * kGroup;
  }
  if (count > 0) {
    alignas(64) std::uint8_t buffer[16 * kGroup] = {};
    std::memcpy(buffer, in, 16 * count);
    crypt_batch<V, B, 1>(c, sbox, k, buffer, buffer);
    std::memcpy(out, buffer, 16 * count);
    wipe(buffer, sizeof(buffer));
  }
}

// Counter blocks c + offset, ..., laid out in memory: for the one batch in
// 2^32 blocks of a 128-bit counter whose last word wraps inside it.
LUMETRA_SM4_INLINE void write_counters(const Counter& c, int width, std::size_t n,
                                       std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) store_counter(counter_add(c, i, width), out + 16 * i);
}

template <class V, class B, int G>
LUMETRA_SM4_KERNEL void ctr_kernel(const B& sbox, const u32 rk[32], std::uint8_t counter[16],
                                   int width, const std::uint8_t* in, std::uint8_t* out,
                                   std::size_t count) {
  if (count == 0) return;
  const Consts<V> c;
  const RoundKeys<V> k(sbox, rk);
  const auto lanes = lane_blocks<V>();
  constexpr std::size_t kGroup = 4 * V::kLanes;
  Counter ctr = load_counter(counter);
  // Whether the n blocks from |ctr| on carry out of the last word (only a
  // 128-bit counter carries).
  const auto carries = [&](std::size_t n) {
    return width == 128 && static_cast<u64>(static_cast<u32>(ctr.lo)) + n - 1 > 0xFFFFFFFFu;
  };
  alignas(64) std::uint8_t buffer[16 * G * kGroup];
  while (count > 0) {
    const std::size_t n = count < G * kGroup ? count : G * kGroup;
    if (n == G * kGroup && !carries(n)) {
      ctr_batch<V, B, G>(c, sbox, k, lanes, ctr, in, out);
    } else if (!carries(G * kGroup)) {
      // The last, short batch: the keystream of a whole one into the buffer.
      std::memset(buffer, 0, sizeof(buffer));
      ctr_batch<V, B, G>(c, sbox, k, lanes, ctr, buffer, buffer);
      for (std::size_t i = 0; i < 16 * n; ++i)
        out[i] = static_cast<std::uint8_t>(in[i] ^ buffer[i]);
    } else {
      write_counters(ctr, width, G * kGroup, buffer);
      for (std::size_t off = 0; off < G * kGroup; off += kGroup) {
        crypt_batch<V, B, 1>(c, sbox, k, buffer + 16 * off, buffer + 16 * off);
      }
      for (std::size_t i = 0; i < 16 * n; ++i)
        out[i] = static_cast<std::uint8_t>(in[i] ^ buffer[i]);
    }
    ctr = counter_add(ctr, n, width);
    in += 16 * n;
    out += 16 * n;
    count -= n;
  }
  store_counter(ctr, counter);
  wipe(buffer, sizeof(buffer));
  wipe(&ctr, sizeof(ctr));
}

// One block with every word in all four elements of a 128-bit register: the
// rounds' latency without the transposes. V is a 128-bit vector type.
template <class V, class B>
LUMETRA_SM4_KERNEL void one_block(const B& sbox, const u32 rk[32], const std::uint8_t* in,
                                  std::uint8_t* out) {
  static_assert(V::kLanes == 1);
  const Consts<V> c;
  const RoundKeys<V> k(sbox, rk);
  typename V::R x[1][4];
  for (int i = 0; i < 4; ++i) x[0][i] = V::set1(load_be32(in + 4 * i));
  enter<V, B, 1>(sbox, x);
  rounds<V, B, 1, true>(c, sbox, k, x);
  leave<V, B, 1>(sbox, x);
  for (int i = 0; i < 4; ++i) store_be32(out + 4 * i, V::first(x[0][3 - i]));
  wipe(x, sizeof(x));
}

}  // namespace
}  // namespace lumetra::sm4_detail
