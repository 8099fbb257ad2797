// SM4 block path "gfni-avx2" for x86-64 with AVX2 and GFNI: eight blocks per
// 256-bit register, word-sliced as in the AES-NI paths, with the S-box of
// sm4_gfni_sbox.h (two instructions per register).
#include "Lumetra/sm4_core.h"

#if LUMETRA_SM4_X86

#include <immintrin.h>

#include "Lumetra/sm4_gfni_sbox.h"

#define LUMETRA_SM4_TARGET LUMETRA_SM4_GFNI2
#include "Lumetra/sm4_x86_kernel.h"

namespace lumetra::sm4_detail {
namespace {

// The target attribute has to accompany the forced inlining: a compiler refuses to inline an
// intrinsic, or a helper built on one, into a function that lacks its instruction set.
#define LUMETRA_V LUMETRA_SM4_GFNI2 LUMETRA_SM4_INLINE static
// One register holds the same 32-bit word of eight blocks, four in each 128-bit lane.
struct G256 {
  using R = __m256i;
  static constexpr std::size_t kLanes = 2;
  LUMETRA_V R load(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const R*>(p));
  }
  LUMETRA_V void store(std::uint8_t* p, R v) { _mm256_storeu_si256(reinterpret_cast<R*>(p), v); }
  LUMETRA_V R xor_(R a, R b) { return _mm256_xor_si256(a, b); }
  LUMETRA_V R add32(R a, R b) { return _mm256_add_epi32(a, b); }
  LUMETRA_V R set1(u32 v) { return _mm256_set1_epi32(static_cast<int>(v)); }
  // The 16-byte table is repeated in both lanes because the 256-bit byte shuffle looks up only
  // within its own lane.
  LUMETRA_V R table(const std::uint8_t* t) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
  }
  LUMETRA_V R shuffle(R t, R i) { return _mm256_shuffle_epi8(t, i); }
  // AVX2 has no 32-bit rotate, so two shifts are joined: with N = 2, 0x80000001 gives 0x00000004 |
  // 0x00000002 = 0x00000006.
  template <int N>
  LUMETRA_V R rotl32(R v) {
    return _mm256_or_si256(_mm256_slli_epi32(v, N), _mm256_srli_epi32(v, 32 - N));
  }
  // The unpacks interleave within each lane, a0 b0 a1 b1 | a4 b4 a5 b5, so a transpose built from
  // them treats the two lanes as separate groups of four blocks.
  LUMETRA_V R unpacklo32(R a, R b) { return _mm256_unpacklo_epi32(a, b); }
  LUMETRA_V R unpackhi32(R a, R b) { return _mm256_unpackhi_epi32(a, b); }
  LUMETRA_V R unpacklo64(R a, R b) { return _mm256_unpacklo_epi64(a, b); }
  LUMETRA_V R unpackhi64(R a, R b) { return _mm256_unpackhi_epi64(a, b); }
};

// The one-lane counterpart for a lone block, with just the operations that case needs.
struct G128 {
  using R = __m128i;
  static constexpr std::size_t kLanes = 1;
  LUMETRA_V R load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const R*>(p)); }
  LUMETRA_V R xor_(R a, R b) { return _mm_xor_si128(a, b); }
  LUMETRA_V R set1(u32 v) { return _mm_set1_epi32(static_cast<int>(v)); }
  LUMETRA_V u32 first(R v) { return static_cast<u32>(_mm_cvtsi128_si32(v)); }
  LUMETRA_V R table(const std::uint8_t* t) { return load(t); }
  LUMETRA_V R shuffle(R t, R i) { return _mm_shuffle_epi8(t, i); }
  template <int N>
  LUMETRA_V R rotl32(R v) {
    return _mm_or_si128(_mm_slli_epi32(v, N), _mm_srli_epi32(v, 32 - N));
  }
};
#undef LUMETRA_V

struct GfniSbox256 {
  // The second instruction inverts in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1 (0 stays 0) before
  // its affine map, so the map ahead of the inversion needs an instruction of its own.
  template <class V>
  LUMETRA_SM4_GFNI2 LUMETRA_SM4_INLINE typename V::R sbox(typename V::R x) const {
    if constexpr (V::kLanes == 2) {
      const __m256i t = _mm256_gf2p8affine_epi64_epi8(x, _mm256_set1_epi64x(kGfniIn), kGfniInConst);
      return _mm256_gf2p8affineinv_epi64_epi8(t, _mm256_set1_epi64x(kGfniOut), kGfniOutConst);
    } else {
      const __m128i t = _mm_gf2p8affine_epi64_epi8(x, _mm_set1_epi64x(kGfniIn), kGfniInConst);
      return _mm_gf2p8affineinv_epi64_epi8(t, _mm_set1_epi64x(kGfniOut), kGfniOutConst);
    }
  }

  // The state and the keys as they are.
  template <class V>
  LUMETRA_SM4_GFNI2 LUMETRA_SM4_INLINE typename V::R enter(typename V::R x) const {
    // State and round keys are XORed together, so a change of representation here would have to be
    // made in key() and undone in leave() as well.
    return x;
  }
  template <class V>
  LUMETRA_SM4_GFNI2 LUMETRA_SM4_INLINE typename V::R leave(typename V::R x) const {
    return x;
  }
  template <class V>
  LUMETRA_SM4_GFNI2 LUMETRA_SM4_INLINE typename V::R key(typename V::R x) const {
    return x;
  }

  // Returns T(t) = L(tau(t)); the XOR with X[i] is left to the caller.
  template <class V, bool kBroadcast>
  LUMETRA_SM4_GFNI2 LUMETRA_SM4_INLINE typename V::R round(const Consts<V>& c,
                                                           typename V::R t) const {
    return linear<V>(c, sbox<V>(t));
  }
};

// 32 blocks at eight per group make 4 groups.
constexpr int kGroups2 = static_cast<int>(kGfniAvx2Parallel / 8);

}  // namespace

LUMETRA_SM4_GFNI2 void blocks_gfni_avx2(const u32 rk[32], const std::uint8_t* in, std::uint8_t* out,
                                        std::size_t count) {
  const GfniSbox256 sbox;
  // CBC-MAC callers pass one block per call, often with in == out, since each input depends on the
  // previous output.
  if (count == 1) {
    one_block<G128>(sbox, rk, in, out);
    return;
  }
  blocks_kernel<G256, GfniSbox256, kGroups2>(sbox, rk, in, out, count);
}

// Callers such as GcmEngine::crypt rely on |counter| having moved on by |count| at return, as they
// never advance it between calls.
LUMETRA_SM4_GFNI2 void ctr_gfni_avx2(const u32 rk[32], std::uint8_t counter[16], int width,
                                     const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
  const GfniSbox256 sbox;
  ctr_kernel<G256, GfniSbox256, kGroups2>(sbox, rk, counter, width, in, out, count);
}

bool gfni_avx2_supported() {
  // Needed in case the first call comes during static initialisation, before the CPU data is set
  // up.
  __builtin_cpu_init();
  // Both tests are needed, as some processors have GFNI without AVX.
  return __builtin_cpu_supports("avx2") && (cpuid7_ecx() & kCpuidGfni) != 0;
}

}  // namespace lumetra::sm4_detail

#endif
