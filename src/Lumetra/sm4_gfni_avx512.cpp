// SM4 block path "gfni-avx512" for x86-64 with AVX-512 (F, BW, VL) and GFNI:
// sixteen blocks per 512-bit register, word-sliced as in the other x86-64
// paths, with the S-box of sm4_gfni_sbox.h; the rotation is VPROLD.
#include "Lumetra/sm4_core.h"

#if LUMETRA_SM4_X86

// GCC 12's AVX-512 intrinsics pass an undefined vector as the merge source of
// their unmasked forms, which its -Wmaybe-uninitialized reports once they are
// inlined; nothing here reads an undefined value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "Lumetra/sm4_gfni_sbox.h"
// Runs SM4 over many blocks, or over a counter key stream, by handing shared kernels a register
// wrapper and an S-box policy. G512 holds sixteen words per register for bulk work and H128 serves
// a lone block, while the stateless GfniSbox512 supplies the round for either width. A caller must
// see gfni_avx512_supported return true first, since both entry points are compiled to
// instructions that fault elsewhere.
#define LUMETRA_SM4_TARGET LUMETRA_SM4_GFNI512
#include "Lumetra/sm4_x86_kernel.h"

namespace lumetra::sm4_detail {
namespace {

#define LUMETRA_V LUMETRA_SM4_GFNI512 LUMETRA_SM4_INLINE static
struct G512 {
  using R = __m512i;
  static constexpr std::size_t kLanes = 4;
  LUMETRA_V R load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
  LUMETRA_V void store(std::uint8_t* p, R v) { _mm512_storeu_si512(p, v); }
  LUMETRA_V R xor_(R a, R b) { return _mm512_xor_si512(a, b); }
  LUMETRA_V R add32(R a, R b) { return _mm512_add_epi32(a, b); }
  LUMETRA_V R set1(u32 v) { return _mm512_set1_epi32(static_cast<int>(v)); }
  // The byte shuffle looks up within each 128-bit lane separately, so the 16-byte table is
  // repeated in all four; the aligned load below needs the alignas(64).
  LUMETRA_V R table(const std::uint8_t* t) {
    alignas(64) std::uint8_t wide[64];
    for (int lane = 0; lane < 4; ++lane) std::memcpy(wide + 16 * lane, t, 16);
    return _mm512_load_si512(wide);
  }
  LUMETRA_V R shuffle(R t, R i) { return _mm512_shuffle_epi8(t, i); }
  template <int N>
  LUMETRA_V R rotl32(R v) {
    return _mm512_rol_epi32(v, N);
  }
  // Unpacks also stay inside a lane: words a0..a3 and b0..b3 give a0 b0 a1 b1 here, and lane 1
  // gives a4 b4 a5 b5.
  LUMETRA_V R unpacklo32(R a, R b) { return _mm512_unpacklo_epi32(a, b); }
  LUMETRA_V R unpackhi32(R a, R b) { return _mm512_unpackhi_epi32(a, b); }
  LUMETRA_V R unpacklo64(R a, R b) { return _mm512_unpacklo_epi64(a, b); }
  LUMETRA_V R unpackhi64(R a, R b) { return _mm512_unpackhi_epi64(a, b); }
};

struct H128 {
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
    return _mm_rol_epi32(v, N);
  }
};
#undef LUMETRA_V

struct GfniSbox512 {
  template <class V>
  LUMETRA_SM4_GFNI512 LUMETRA_SM4_INLINE typename V::R sbox(typename V::R x) const {
    // Must be if constexpr: the branch for the other width would not compile with this register
    // type.
    if constexpr (V::kLanes == 4) {
      // The instruction takes one 8x8 matrix per quadword, hence the 64-bit broadcast. A zero byte
      // leaves this step as 0x3E, the constant alone.
      const __m512i t = _mm512_gf2p8affine_epi64_epi8(x, _mm512_set1_epi64(kGfniIn), kGfniInConst);
      return _mm512_gf2p8affineinv_epi64_epi8(t, _mm512_set1_epi64(kGfniOut), kGfniOutConst);
    } else {
      const __m128i t = _mm_gf2p8affine_epi64_epi8(x, _mm_set1_epi64x(kGfniIn), kGfniInConst);
      return _mm_gf2p8affineinv_epi64_epi8(t, _mm_set1_epi64x(kGfniOut), kGfniOutConst);
    }
  }

  // The state and the keys as they are.
  template <class V>
  LUMETRA_SM4_GFNI512 LUMETRA_SM4_INLINE typename V::R enter(typename V::R x) const {
    // sbox makes both changes of basis itself, so a conversion added here would need its match in
    // leave and key.
    return x;
  }
  template <class V>
  LUMETRA_SM4_GFNI512 LUMETRA_SM4_INLINE typename V::R leave(typename V::R x) const {
    return x;
  }
  template <class V>
  LUMETRA_SM4_GFNI512 LUMETRA_SM4_INLINE typename V::R key(typename V::R x) const {
    return x;
  }

  // kBroadcast changes nothing here; both values give the same round.
  template <class V, bool kBroadcast>
  LUMETRA_SM4_GFNI512 LUMETRA_SM4_INLINE typename V::R round(const Consts<V>& c,
                                                             typename V::R t) const {
    return linear<V>(c, sbox<V>(t));
  }
};

// Sixteen blocks fill four registers, one word of each block per register; the division drops any
// remainder.
constexpr int kGroups512 = static_cast<int>(kGfniAvx512Parallel / 16);

}  // namespace

LUMETRA_SM4_GFNI512 void blocks_gfni_avx512(const u32 rk[32], const std::uint8_t* in,
                                            std::uint8_t* out, std::size_t count) {
  const GfniSbox512 sbox;
  // CBC and CFB encryption and OFB come here one block at a time, because each block waits for the
  // one before.
  if (count == 1) {
    one_block<H128>(sbox, rk, in, out);
    return;
  }
  blocks_kernel<G512, GfniSbox512, kGroups512>(sbox, rk, in, out, count);
}

LUMETRA_SM4_GFNI512 void ctr_gfni_avx512(const u32 rk[32], std::uint8_t counter[16], int width,
                                         const std::uint8_t* in, std::uint8_t* out,
                                         std::size_t count) {
  const GfniSbox512 sbox;
  ctr_kernel<G512, GfniSbox512, kGroups512>(sbox, rk, counter, width, in, out, count);
}

bool gfni_avx512_supported() {
  __builtin_cpu_init();
  // BW covers the 512-bit byte shuffle and VL the 128-bit rotate in H128.
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && (cpuid7_ecx() & kCpuidGfni) != 0;
}

}  // namespace lumetra::sm4_detail

#endif
