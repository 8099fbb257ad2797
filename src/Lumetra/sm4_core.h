// Internal to the SM4 sources: what every block path shares (word loads,
// the counter arithmetic of counter mode, wiping) and the paths themselves,
// one per source: sm4_portable.cpp, and on x86-64 sm4_aesni.cpp,
// sm4_aesni_avx2.cpp, sm4_gfni.cpp and sm4_gfni_avx512.cpp (which share the
// rounds of sm4_x86_kernel.h). sm4_block.cpp holds the key schedule,
// the public block functions and the choice among the paths.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Lumetra/sm4_internal.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LUMETRA_SM4_X86 1
#endif

#define LUMETRA_SM4_INLINE inline __attribute__((always_inline))

namespace lumetra::sm4_detail {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

LUMETRA_SM4_INLINE u32 load_be32(const std::uint8_t* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}

LUMETRA_SM4_INLINE void store_be32(std::uint8_t* p, u32 v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

LUMETRA_SM4_INLINE u64 load_be64(const std::uint8_t* p) {
  u64 v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

LUMETRA_SM4_INLINE void store_be64(std::uint8_t* p, u64 v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// Zeroes memory that held key material or data, in a way the compiler cannot
// drop as a dead store.
LUMETRA_SM4_INLINE void wipe(void* p, std::size_t n) {
  std::memset(p, 0, n);
  asm volatile("" : : "r"(p) : "memory");
}

// A counter block as two big-endian halves, so that the paths add to it with
// integer arithmetic: hi is bytes 0..7, lo bytes 8..15.
struct Counter {
  u64 hi;
  u64 lo;
};

LUMETRA_SM4_INLINE Counter load_counter(const std::uint8_t block[16]) {
  return {load_be64(block), load_be64(block + 8)};
}

LUMETRA_SM4_INLINE void store_counter(const Counter& c, std::uint8_t block[16]) {
  store_be64(block, c.hi);
  store_be64(block + 8, c.lo);
}

// c + n under the counter's width: with width 32 only the last four bytes
// count, modulo 2^32, and the bytes above them never change; with width 128
// the whole block is a number modulo 2^128.
LUMETRA_SM4_INLINE Counter counter_add(const Counter& c, u64 n, int width) {
  if (width == 32) {
    const u32 low = static_cast<u32>(c.lo) + static_cast<u32>(n);
    return {c.hi, (c.lo & 0xFFFFFFFF00000000u) | low};
  }
  const u64 lo = c.lo + n;
  return {c.hi + (lo < c.lo ? 1u : 0u), lo};
}

// The paths' entry points (Path::blocks and Path::ctr) and their checks.
void blocks_portable(const u32 rk[32], const std::uint8_t* in, std::uint8_t* out,
                     std::size_t count);
void ctr_portable(const u32 rk[32], std::uint8_t counter[16], int width, const std::uint8_t* in,
                  std::uint8_t* out, std::size_t count);
inline constexpr std::size_t kPortableParallel = 16;

// tau of the round function, the S-box on each byte of |a|, without any
// memory access indexed by |a| (the key schedule's one word at a time).
u32 tau_portable(u32 a);

#if LUMETRA_SM4_X86
// Leaf 7's ECX bits of CPUID, for the features the compilers' checks do not
// all name (VAES is bit 9, GFNI bit 8). The AVX state the instructions need
// is checked with __builtin_cpu_supports("avx2") beside them.
inline constexpr u32 kCpuidVaes = 1u << 9;
inline constexpr u32 kCpuidGfni = 1u << 8;
u32 cpuid7_ecx();

// The instruction sets of each x86-64 path, chosen per function so that the
// library itself runs on any x86-64; a path is called only where its check
// holds.
#define LUMETRA_SM4_AESNI __attribute__((target("sse4.1,ssse3,aes")))
#define LUMETRA_SM4_AVX2 __attribute__((target("avx2,aes,vaes")))
#define LUMETRA_SM4_GFNI2 __attribute__((target("avx2,gfni")))
#define LUMETRA_SM4_GFNI512 __attribute__((target("avx2,gfni,avx512f,avx512bw,avx512vl")))

void blocks_aesni(const u32 rk[32], const std::uint8_t* in, std::uint8_t* out, std::size_t count);
void ctr_aesni(const u32 rk[32], std::uint8_t counter[16], int width, const std::uint8_t* in,
               std::uint8_t* out, std::size_t count);
bool aesni_supported();
inline constexpr std::size_t kAesniParallel = 24;

void blocks_aesni_avx2(const u32 rk[32], const std::uint8_t* in, std::uint8_t* out,
                       std::size_t count);
void ctr_aesni_avx2(const u32 rk[32], std::uint8_t counter[16], int width, const std::uint8_t* in,
                    std::uint8_t* out, std::size_t count);
bool aesni_avx2_supported();
inline constexpr std::size_t kAesniAvx2Parallel = 48;

void blocks_gfni_avx2(const u32 rk[32], const std::uint8_t* in, std::uint8_t* out,
                      std::size_t count);
void ctr_gfni_avx2(const u32 rk[32], std::uint8_t counter[16], int width, const std::uint8_t* in,
                   std::uint8_t* out, std::size_t count);
bool gfni_avx2_supported();
inline constexpr std::size_t kGfniAvx2Parallel = 32;

void blocks_gfni_avx512(const u32 rk[32], const std::uint8_t* in, std::uint8_t* out,
                        std::size_t count);
void ctr_gfni_avx512(const u32 rk[32], std::uint8_t counter[16], int width, const std::uint8_t* in,
                     std::uint8_t* out, std::size_t count);
bool gfni_avx512_supported();
inline constexpr std::size_t kGfniAvx512Parallel = 64;
#endif

}  // namespace lumetra::sm4_detail
