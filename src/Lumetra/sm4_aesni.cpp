// SM4 block path for x86-64 with SSSE3 and AES-NI: four blocks per 128-bit
// register, word-sliced, six registers' worth of blocks (24) in flight so
// that the AESENCLAST and shuffle latencies overlap (more gain nothing once
// the state no longer fits the registers); a single block runs
// with each word in all four elements, for the serial modes.
#include "Lumetra/sm4_core.h"

#if LUMETRA_SM4_X86

#include <immintrin.h>

#define LUMETRA_SM4_TARGET LUMETRA_SM4_AESNI
#include "Lumetra/sm4_aes_sbox.h"
#include "Lumetra/sm4_x86_kernel.h"

namespace lumetra::sm4_detail {

namespace {

struct V128 {
  using R = __m128i;
  static constexpr std::size_t kLanes = 1;
#define LUMETRA_V LUMETRA_SM4_AESNI LUMETRA_SM4_INLINE static
  LUMETRA_V R load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const R*>(p)); }
  LUMETRA_V void store(std::uint8_t* p, R v) { _mm_storeu_si128(reinterpret_cast<R*>(p), v); }
  LUMETRA_V R xor_(R a, R b) { return _mm_xor_si128(a, b); }
  LUMETRA_V R and_(R a, R b) { return _mm_and_si128(a, b); }
  LUMETRA_V R add32(R a, R b) { return _mm_add_epi32(a, b); }
  LUMETRA_V R set1(u32 v) { return _mm_set1_epi32(static_cast<int>(v)); }
  LUMETRA_V u32 first(R v) { return static_cast<u32>(_mm_cvtsi128_si32(v)); }
  LUMETRA_V R table(const std::uint8_t* t) { return load(t); }
  LUMETRA_V R shuffle(R t, R i) { return _mm_shuffle_epi8(t, i); }
  template <int N>
  LUMETRA_V R srli16(R v) {
    return _mm_srli_epi16(v, N);
  }
  template <int N>
  LUMETRA_V R rotl32(R v) {
    return _mm_or_si128(_mm_slli_epi32(v, N), _mm_srli_epi32(v, 32 - N));
  }
  LUMETRA_V R unpacklo32(R a, R b) { return _mm_unpacklo_epi32(a, b); }
  LUMETRA_V R unpackhi32(R a, R b) { return _mm_unpackhi_epi32(a, b); }
  LUMETRA_V R unpacklo64(R a, R b) { return _mm_unpacklo_epi64(a, b); }
  LUMETRA_V R unpackhi64(R a, R b) { return _mm_unpackhi_epi64(a, b); }
  LUMETRA_V R aesenclast_zero(R v) { return _mm_aesenclast_si128(v, _mm_setzero_si128()); }
#undef LUMETRA_V
};

constexpr int kGroups = static_cast<int>(kAesniParallel / 4);

}  // namespace

LUMETRA_SM4_AESNI void blocks_aesni(const u32 rk[32], const std::uint8_t* in, std::uint8_t* out,
                                    std::size_t count) {
  if (count == 1) {
    AesRound::one_block<V128, false>(rk, in, out);
    return;
  }
  const AesRound sbox;
  blocks_kernel<V128, AesRound, kGroups>(sbox, rk, in, out, count);
}

LUMETRA_SM4_AESNI void ctr_aesni(const u32 rk[32], std::uint8_t counter[16], int width,
                                 const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
  const AesRound sbox;
  ctr_kernel<V128, AesRound, kGroups>(sbox, rk, counter, width, in, out, count);
}

bool aesni_supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") &&
         __builtin_cpu_supports("aes");
}

}  // namespace lumetra::sm4_detail

#endif
