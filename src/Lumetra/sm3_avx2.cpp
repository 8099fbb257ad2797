// SM3 compression on x86-64 with AVX2 and BMI2: the message expansion in
// vector registers beside the scalar rounds. The instruction set is chosen per
// function (target attributes), so this source needs no flags of its own and
// the rest of the library runs on any x86-64.
#include "Lumetra/sm3_core.h"

#if LUMETRA_SM3_X86

#include <immintrin.h>

#include <utility>

namespace lumetra::sm3_detail {

namespace {

// Message expansion in 128-bit vectors beside the scalar rounds. The rounds
// are the shared ones of sm3_core.h; they read W and W' from the small schedule
// below, which the vector code fills four words at a time, sixteen rounds
// ahead of their use.
namespace avx2 {

struct Schedule {
  alignas(16) u32 w[68];   // W_0 .. W_67
  alignas(16) u32 wp[64];  // W'_j = W_j ^ W_{j+4}
  __m128i v0, v1, v2, v3;  // W[j-16..j-13], W[j-12..j-9], W[j-8..j-5], W[j-4..j-1]
};

template <int N>
LUMETRA_AVX2 LUMETRA_INLINE __m128i vrotl(__m128i x) {
  return _mm_or_si128(_mm_slli_epi32(x, N), _mm_srli_epi32(x, 32 - N));
}

LUMETRA_AVX2 LUMETRA_INLINE __m128i vxor(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }

LUMETRA_AVX2 LUMETRA_INLINE __m128i vp1(__m128i x) {
  return vxor(x, vxor(vrotl<15>(x), vrotl<23>(x)));
}

// Q(x) = P1(x <<< 15) = (x <<< 15) ^ (x <<< 30) ^ (x <<< 6): three independent
// rotations, a shorter chain than a rotation followed by P1.
LUMETRA_AVX2 LUMETRA_INLINE __m128i vq(__m128i x) {
  return vxor(vrotl<15>(x), vxor(vrotl<30>(x), vrotl<6>(x)));
}

LUMETRA_AVX2 LUMETRA_INLINE void store(u32* at, __m128i v) {
  _mm_store_si128(reinterpret_cast<__m128i*>(at), v);
}

// W[j..j+3] from the window of the sixteen words before them:
//   W[j] = P1(W[j-16] ^ W[j-9] ^ (W[j-3] <<< 15)) ^ (W[j-13] <<< 7) ^ W[j-6].
// P1 is linear over XOR, so this is P1(W[j-16] ^ W[j-9]) ^ Q(W[j-3]) ^ ...,
// and only Q(W[j-3]) waits for the previous four words. Lane 3 needs W[j],
// made in this same step: it is first left out (W[j-3..j] is taken as
// W[j-3], W[j-2], W[j-1], 0) and then added: lane 3 ^= Q(lane 0).
template <int J>
LUMETRA_AVX2 LUMETRA_INLINE void expand4(Schedule& s) {
  const __m128i w16 = s.v0;
  const __m128i w13 = _mm_alignr_epi8(s.v1, s.v0, 12);
  const __m128i w9 = _mm_alignr_epi8(s.v2, s.v1, 12);
  const __m128i w6 = _mm_alignr_epi8(s.v3, s.v2, 8);
  const __m128i w3 = _mm_srli_si128(s.v3, 4);
  const __m128i early = vxor(vp1(vxor(w16, w9)), vxor(vrotl<7>(w13), w6));
  __m128i t = vxor(early, vq(w3));
  t = vxor(t, vq(_mm_slli_si128(t, 12)));
  store(s.w + J, t);
  store(s.wp + J - 4, vxor(s.v3, t));
  // The rounds read W back from memory: left to itself the compiler extracts
  // lanes into general registers, which costs more than the loads.
  asm volatile("" ::: "memory");
  s.v0 = s.v1;
  s.v1 = s.v2;
  s.v2 = s.v3;
  s.v3 = t;
}

LUMETRA_AVX2 LUMETRA_INLINE void load_block(Schedule& s, const std::uint8_t* p) {
  const __m128i bswap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  s.v0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), bswap);
  s.v1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), bswap);
  s.v2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), bswap);
  s.v3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), bswap);
  store(s.w + 0, s.v0);
  store(s.w + 4, s.v1);
  store(s.w + 8, s.v2);
  store(s.w + 12, s.v3);
  store(s.wp + 0, vxor(s.v0, s.v1));
  store(s.wp + 4, vxor(s.v1, s.v2));
  store(s.wp + 8, vxor(s.v2, s.v3));
  asm volatile("" ::: "memory");
}

template <int J>
LUMETRA_AVX2 LUMETRA_INLINE void step(Words& v, Schedule& s) {
  if constexpr (J + 16 <= 64) expand4<J + 16>(s);
  four_rounds<J>(v, s.w, s.wp);
}

template <std::size_t... I>
LUMETRA_AVX2 LUMETRA_INLINE void all_rounds(Words& v, Schedule& s, std::index_sequence<I...>) {
  (step<static_cast<int>(4 * I)>(v, s), ...);
}

}  // namespace avx2

}  // namespace

LUMETRA_AVX2 void compress_avx2(u32 state[8], const std::uint8_t* p, std::size_t blocks) {
  using namespace avx2;
  Words v = load_words(state);
  Schedule s;
  for (; blocks > 0; --blocks, p += 64) {
    load_block(s, p);
    const Words before = v;
    all_rounds(v, s, std::make_index_sequence<16>{});
    v ^= before;
  }
  store_words(v, state);
  wipe(&s, sizeof(s));
}

bool avx2_supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
}

}  // namespace lumetra::sm3_detail

#endif
