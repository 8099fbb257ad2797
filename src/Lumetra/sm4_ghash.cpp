// GHASH, the universal hash of GCM (NIST SP 800-38D, 6.3 and 6.4), on three
// paths chosen at run time: portable code, PCLMULQDQ (eight blocks per
// reduction) and VPCLMULQDQ with AVX2 (sixteen blocks per reduction, two per
// register). None of them reads memory at an address that depends on the
// hash subkey or the data.
//
// Field elements are the 128-bit big-endian values of their blocks, so the
// coefficient of x^0 is the most significant bit (the "reflected" order).
// With that order the carry-less product A*B of two 128-bit values holds the
// coefficient of x^k at bit 254 - k; shifted left by one it is a 256-bit
// value U || L whose upper half U holds x^0..x^127 and whose lower half L
// holds x^128..x^255. Reduction modulo P = x^128 + x^7 + x^2 + x + 1 folds
// L back with x^128 = x^7 + x^2 + x + 1; multiplying by x^m is a right shift
// by m in this order:
//   V = L ^ (L >> 1) ^ (L >> 2) ^ (L >> 7)      (bits shifted out dropped)
//   S = (L << 127) ^ (L << 126) ^ (L << 121)    (those dropped bits, as x^128..x^134)
//   A*B mod P = U ^ V ^ S ^ (S >> 1) ^ (S >> 2) ^ (S >> 7).
// Several products may be summed before one reduction (aggregation:
// (Y ^ X_1) H^n ^ X_2 H^(n-1) ^ ... ^ X_n H), which the fast paths do.
#include <algorithm>
#include <atomic>
#include <iterator>

#include "Lumetra/sm4_modes_internal.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LUMETRA_GHASH_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace lumetra::sm4_detail {

namespace {

using u64 = std::uint64_t;
using u32 = std::uint32_t;

// ---------------------------------------------------------------------------
// Portable: carry-less multiplication from integer multiplications. Each
// operand is split into four interleaved bit groups (every fourth bit); the
// integer product of two groups holds in each 4-bit lane at most eight
// terms, so no carry crosses into the next lane and the lanes of the right
// residue are exact carry-less sums. Integer multiplication takes the same
// time for every operand on the processors this runs on.

u64 clmul32(u32 x32, u32 y32) {
  constexpr u64 m0 = 0x1111111111111111ull;
  constexpr u64 m1 = m0 << 1;
  constexpr u64 m2 = m0 << 2;
  constexpr u64 m3 = m0 << 3;
  const u64 x = x32;
  const u64 y = y32;
  const u64 x0 = x & m0, x1 = x & m1, x2 = x & m2, x3 = x & m3;
  const u64 y0 = y & m0, y1 = y & m1, y2 = y & m2, y3 = y & m3;
  const u64 z0 = (x0 * y0) ^ (x1 * y3) ^ (x2 * y2) ^ (x3 * y1);
  const u64 z1 = (x0 * y1) ^ (x1 * y0) ^ (x2 * y3) ^ (x3 * y2);
  const u64 z2 = (x0 * y2) ^ (x1 * y1) ^ (x2 * y0) ^ (x3 * y3);
  const u64 z3 = (x0 * y3) ^ (x1 * y2) ^ (x2 * y1) ^ (x3 * y0);
  return (z0 & m0) | (z1 & m1) | (z2 & m2) | (z3 & m3);
}

// 64 x 64 -> 128 bits (Karatsuba over 32-bit halves).
void clmul64(u64 x, u64 y, u64* hi, u64* lo) {
  const u32 x0 = static_cast<u32>(x), x1 = static_cast<u32>(x >> 32);
  const u32 y0 = static_cast<u32>(y), y1 = static_cast<u32>(y >> 32);
  const u64 a = clmul32(x0, y0);
  const u64 b = clmul32(x1, y1);
  const u64 c = clmul32(x0 ^ x1, y0 ^ y1) ^ a ^ b;
  *lo = a ^ (c << 32);
  *hi = b ^ (c >> 32);
}

struct U128 {
  u64 hi, lo;
};

// A*B mod P (see the top of this file).
U128 gf_mul(U128 a, U128 b) {
  u64 l1, l0, h1, h0, m1, m0;
  clmul64(a.lo, b.lo, &l1, &l0);
  clmul64(a.hi, b.hi, &h1, &h0);
  clmul64(a.lo ^ a.hi, b.lo ^ b.hi, &m1, &m0);
  m1 ^= l1 ^ h1;
  m0 ^= l0 ^ h0;
  u64 r3 = h1, r2 = h0 ^ m1, r1 = l1 ^ m0, r0 = l0;
  // Shift the 256-bit product left by one.
  r3 = (r3 << 1) | (r2 >> 63);
  r2 = (r2 << 1) | (r1 >> 63);
  r1 = (r1 << 1) | (r0 >> 63);
  r0 <<= 1;
  // V = L ^ L>>1 ^ L>>2 ^ L>>7 with L = r1 || r0.
  u64 vhi = r1 ^ (r1 >> 1) ^ (r1 >> 2) ^ (r1 >> 7);
  u64 vlo = r0 ^ ((r0 >> 1) | (r1 << 63)) ^ ((r0 >> 2) | (r1 << 62)) ^ ((r0 >> 7) | (r1 << 57));
  // S lies in the upper word only.
  const u64 s = (r0 << 63) ^ (r0 << 62) ^ (r0 << 57);
  vhi ^= s ^ (s >> 1) ^ (s >> 2) ^ (s >> 7);
  vlo ^= (s << 63) ^ (s << 62) ^ (s << 57);
  return {r3 ^ vhi, r2 ^ vlo};
}

U128 load_u128(const std::uint8_t* p) { return {load_be64(p), load_be64(p + 8)}; }

void store_u128(std::uint8_t* p, U128 v) {
  store_be64(p, v.hi);
  store_be64(p + 8, v.lo);
}

void blocks_portable(const GhashKey& key, std::uint8_t y[16], const std::uint8_t* blocks,
                     std::size_t count) {
  const U128 h{key.hi[0], key.lo[0]};
  U128 acc = load_u128(y);
  for (std::size_t i = 0; i < count; ++i) {
    const U128 x = load_u128(blocks + 16 * i);
    acc = gf_mul({acc.hi ^ x.hi, acc.lo ^ x.lo}, h);
  }
  store_u128(y, acc);
}

bool always_supported() { return true; }

#if LUMETRA_GHASH_X86

#define LUMETRA_CLMUL __attribute__((target("pclmul,ssse3,sse4.1")))
#define LUMETRA_VCLMUL __attribute__((target("avx2,vpclmulqdq,pclmul,ssse3,sse4.1")))
#define LUMETRA_GHASH_INLINE inline __attribute__((always_inline))

bool clmul_supported() {
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3") &&
         __builtin_cpu_supports("sse4.1");
}

bool vclmul_supported() {
  if (!clmul_supported() || !__builtin_cpu_supports("avx2")) return false;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return (c & (1u << 10)) != 0;  // CPUID.(EAX=7,ECX=0):ECX.VPCLMULQDQ
}

LUMETRA_CLMUL LUMETRA_GHASH_INLINE __m128i byte_reverse(__m128i x) {
  return _mm_shuffle_epi8(x, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

LUMETRA_CLMUL LUMETRA_GHASH_INLINE __m128i load_block(const std::uint8_t* p) {
  return byte_reverse(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

LUMETRA_CLMUL LUMETRA_GHASH_INLINE __m128i power(const GhashKey& key, std::size_t i) {
  return _mm_set_epi64x(static_cast<long long>(key.hi[i - 1]),
                        static_cast<long long>(key.lo[i - 1]));
}

// 128-bit shifts by 0 < k < 64.
template <int K>
LUMETRA_CLMUL LUMETRA_GHASH_INLINE __m128i shr128(__m128i x) {
  return _mm_or_si128(_mm_srli_epi64(x, K), _mm_slli_epi64(_mm_srli_si128(x, 8), 64 - K));
}

// Unreduced sums of products: lo, hi and the middle terms.
struct Acc {
  __m128i lo, mid, hi;
};

LUMETRA_CLMUL LUMETRA_GHASH_INLINE void mul_add(Acc& acc, __m128i x, __m128i h) {
  acc.lo = _mm_xor_si128(acc.lo, _mm_clmulepi64_si128(x, h, 0x00));
  acc.hi = _mm_xor_si128(acc.hi, _mm_clmulepi64_si128(x, h, 0x11));
  acc.mid = _mm_xor_si128(
      acc.mid, _mm_xor_si128(_mm_clmulepi64_si128(x, h, 0x01), _mm_clmulepi64_si128(x, h, 0x10)));
}

// The reduction at the top of this file, on the 256-bit sum in |acc|.
LUMETRA_CLMUL LUMETRA_GHASH_INLINE __m128i reduce(const Acc& acc) {
  __m128i lo = _mm_xor_si128(acc.lo, _mm_slli_si128(acc.mid, 8));
  __m128i hi = _mm_xor_si128(acc.hi, _mm_srli_si128(acc.mid, 8));
  // (hi || lo) << 1.
  hi = _mm_or_si128(_mm_or_si128(_mm_slli_epi64(hi, 1), _mm_srli_epi64(_mm_slli_si128(hi, 8), 63)),
                    _mm_srli_si128(_mm_srli_epi64(lo, 63), 8));
  lo = _mm_or_si128(_mm_slli_epi64(lo, 1), _mm_srli_epi64(_mm_slli_si128(lo, 8), 63));
  const __m128i v =
      _mm_xor_si128(_mm_xor_si128(lo, shr128<1>(lo)), _mm_xor_si128(shr128<2>(lo), shr128<7>(lo)));
  const __m128i s =
      _mm_slli_si128(_mm_xor_si128(_mm_xor_si128(_mm_slli_epi64(lo, 63), _mm_slli_epi64(lo, 62)),
                                   _mm_slli_epi64(lo, 57)),
                     8);
  const __m128i t =
      _mm_xor_si128(_mm_xor_si128(s, shr128<1>(s)), _mm_xor_si128(shr128<2>(s), shr128<7>(s)));
  return _mm_xor_si128(_mm_xor_si128(hi, v), t);
}

// Eight blocks per reduction, then one at a time.
LUMETRA_CLMUL LUMETRA_GHASH_INLINE __m128i clmul_run(const GhashKey& key, __m128i y,
                                                     const std::uint8_t* blocks,
                                                     std::size_t count) {
  const __m128i zero = _mm_setzero_si128();
  while (count >= 8) {
    Acc acc{zero, zero, zero};
    mul_add(acc, _mm_xor_si128(y, load_block(blocks)), power(key, 8));
    for (std::size_t i = 1; i < 8; ++i)
      mul_add(acc, load_block(blocks + 16 * i), power(key, 8 - i));
    y = reduce(acc);
    blocks += 128;
    count -= 8;
  }
  const __m128i h = power(key, 1);
  for (; count > 0; --count, blocks += 16) {
    Acc acc{zero, zero, zero};
    mul_add(acc, _mm_xor_si128(y, load_block(blocks)), h);
    y = reduce(acc);
  }
  return y;
}

LUMETRA_CLMUL void blocks_clmul(const GhashKey& key, std::uint8_t y[16], const std::uint8_t* blocks,
                                std::size_t count) {
  __m128i acc = load_block(y);
  acc = clmul_run(key, acc, blocks, count);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(y), byte_reverse(acc));
}

LUMETRA_VCLMUL LUMETRA_GHASH_INLINE __m256i load_pair(const std::uint8_t* p) {
  const __m256i rev = _mm256_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2,
                                      3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), rev);
}

// Sixteen blocks per reduction, two to a register: block 2j in the low
// lane and 2j + 1 in the high lane, times H^(16-2j) and H^(15-2j).
LUMETRA_VCLMUL void blocks_vclmul(const GhashKey& key, std::uint8_t y[16],
                                  const std::uint8_t* blocks, std::size_t count) {
  __m128i acc = load_block(y);
  if (count >= 16) {
    __m256i h[8];
    for (int j = 0; j < 8; ++j) {
      h[j] = _mm256_set_epi64x(
          static_cast<long long>(key.hi[14 - 2 * j]), static_cast<long long>(key.lo[14 - 2 * j]),
          static_cast<long long>(key.hi[15 - 2 * j]), static_cast<long long>(key.lo[15 - 2 * j]));
    }
    while (count >= 16) {
      __m256i lo = _mm256_setzero_si256();
      __m256i hi = _mm256_setzero_si256();
      __m256i mid = _mm256_setzero_si256();
      for (int j = 0; j < 8; ++j) {
        __m256i x = load_pair(blocks + 32 * j);
        if (j == 0)
          x = _mm256_xor_si256(x, _mm256_inserti128_si256(_mm256_setzero_si256(), acc, 0));
        lo = _mm256_xor_si256(lo, _mm256_clmulepi64_epi128(x, h[j], 0x00));
        hi = _mm256_xor_si256(hi, _mm256_clmulepi64_epi128(x, h[j], 0x11));
        mid = _mm256_xor_si256(mid, _mm256_xor_si256(_mm256_clmulepi64_epi128(x, h[j], 0x01),
                                                     _mm256_clmulepi64_epi128(x, h[j], 0x10)));
      }
      const Acc sum{_mm_xor_si128(_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1)),
                    _mm_xor_si128(_mm256_castsi256_si128(mid), _mm256_extracti128_si256(mid, 1)),
                    _mm_xor_si128(_mm256_castsi256_si128(hi), _mm256_extracti128_si256(hi, 1))};
      acc = reduce(sum);
      blocks += 256;
      count -= 16;
    }
  }
  acc = clmul_run(key, acc, blocks, count);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(y), byte_reverse(acc));
}

#endif  // LUMETRA_GHASH_X86

// Slowest first: the default is the last one supported.
constexpr GhashPath kPaths[] = {
    {"portable", always_supported, blocks_portable},
#if LUMETRA_GHASH_X86
    {"pclmul", clmul_supported, blocks_clmul},
    {"vpclmul-avx2", vclmul_supported, blocks_vclmul},
#endif
};

const GhashPath* fastest() {
  for (std::size_t i = std::size(kPaths); i-- > 0;) {
    if (kPaths[i].supported()) return &kPaths[i];
  }
  return &kPaths[0];
}

const GhashPath* default_path() {
  static const GhashPath* const path = fastest();
  return path;
}

std::atomic<const GhashPath*> g_chosen{nullptr};

}  // namespace

std::span<const GhashPath> ghash_paths() { return kPaths; }

const GhashPath& ghash_active() {
  const GhashPath* chosen = g_chosen.load(std::memory_order_acquire);
  return chosen != nullptr ? *chosen : *default_path();
}

bool ghash_choose(std::string_view name) {
  if (name.empty()) {
    g_chosen.store(nullptr, std::memory_order_release);
    return true;
  }
  for (const GhashPath& p : kPaths) {
    if (name == p.name) {
      if (!p.supported()) return false;
      g_chosen.store(&p, std::memory_order_release);
      return true;
    }
  }
  return false;
}

void ghash_init(GhashKey* key, const std::uint8_t h[16]) {
  const U128 h1 = load_u128(h);
  U128 p = h1;
  for (std::size_t i = 0; i < kGhashPowers; ++i) {
    key->hi[i] = p.hi;
    key->lo[i] = p.lo;
    p = gf_mul(p, h1);
  }
  secure_wipe(&p, sizeof(p));
}

}  // namespace lumetra::sm4_detail
