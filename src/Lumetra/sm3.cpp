// SM3 hash function, GB/T 32905-2016, with the ZY finalisations.
//
// The compression function keeps the eight state words in registers and
// renames them from round to round instead of shifting them, so each round
// updates only two words (D and H of the standard's round) in place. Whole
// input blocks are compressed straight from the caller's memory; the context's
// buffer holds only a partial block. On x86-64 processors with AVX2 and BMI2
// the message expansion runs in vector registers beside the scalar rounds;
// elsewhere a portable expansion interleaved with the rounds is used. The
// variant is chosen once, at the first compression.
//
// The KDF's counter blocks (sm3_internal.h) are final blocks prepared once
// and compressed from the chaining value of the secret; on x86-64 with AVX2
// (or AVX-512VL) eight of them are compressed side by side in vector lanes.
#include "Lumetra/sm3.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "Lumetra/sm3_internal.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LUMETRA_SM3_X86 1
#include <immintrin.h>
#endif

// The finalisation masks: settings of this library, fixed for every build that
// exchanges ZY digests (and everything derived from them) with another.
#define LUMETRA_ZY_MASK_256 "Lumetra-ZY256/finalisation:mask1"
#define LUMETRA_ZY_MASK_512 "Lumetra-ZY512/finalisation:mask2"

namespace {

constexpr bool printable_32(const char (&text)[33]) {
  for (int i = 0; i < 32; ++i) {
    if (text[i] < 0x20 || text[i] > 0x7E) return false;
  }
  return text[32] == '\0';
}
static_assert(sizeof(LUMETRA_ZY_MASK_256) == 33 && printable_32(LUMETRA_ZY_MASK_256));
static_assert(sizeof(LUMETRA_ZY_MASK_512) == 33 && printable_32(LUMETRA_ZY_MASK_512));

}  // namespace

const char ZY_MASK_256[33] = LUMETRA_ZY_MASK_256;
const char ZY_MASK_512[33] = LUMETRA_ZY_MASK_512;

namespace {

using u32 = std::uint32_t;

constexpr u32 kIV[8] = {0x7380166F, 0x4914B2B9, 0x172442D7, 0xDA8A0600,
                        0xA96F30BC, 0x163138AA, 0xE38DEE4D, 0xB0FB0E4E};

// Round constants T_j <<< (j mod 32), GB/T 32905 clause 5.3.3.
constexpr std::array<u32, 64> make_round_constants() {
  std::array<u32, 64> k{};
  for (int j = 0; j < 64; ++j) {
    const u32 t = j < 16 ? 0x79CC4519u : 0x7A879D8Au;
    k[j] = std::rotl(t, j % 32);
  }
  return k;
}
constexpr std::array<u32, 64> kK = make_round_constants();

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

// Bytes absorbed by |ctx| so far.
std::uint64_t absorbed(const SM3_CTX& ctx) {
  return (std::uint64_t{ctx.total[1]} << 32) | ctx.total[0];
}

// The number of 64-byte blocks that the last |used| bytes of a message fill
// once padded: 1, or 2 when the 0x80 byte and the 8-byte length do not fit
// beside them.
constexpr std::size_t final_blocks(std::size_t used) {
  return used + 9 <= SM3_BLOCK_SIZE ? 1 : 2;
}

// Pads the last |used| bytes of a message of |length| bytes, which stand at
// the start of |blocks| (room for final_blocks(used) blocks; used + 9 <= 128),
// as GB/T 32905 clause 5.2 does: 0x80, zeros up to 56 mod 64, then the bit
// length L = 8 * length as 64 bits big-endian. Returns final_blocks(used).
std::size_t pad_final(std::uint8_t* blocks, std::size_t used, std::uint64_t length) {
  const std::size_t count = final_blocks(used);
  const std::size_t end = count * SM3_BLOCK_SIZE;
  blocks[used] = 0x80;
  std::memset(blocks + used + 1, 0, end - 8 - (used + 1));
  const std::uint64_t bits = length << 3;
  store_be32(blocks + end - 8, static_cast<u32>(bits >> 32));
  store_be32(blocks + end - 4, static_cast<u32>(bits));
  return count;
}

// Writes the 32 bytes that finalisation |type| makes of the chaining value:
// the value itself (SM3, and unknown types), or the value XOR ZY_MASK_256
// (ZY256) or XOR ZY_MASK_512 (ZY512's first half).
void store_output(const u32 state[8], ZyFinalType type, std::uint8_t out[SM3_DIGEST_LENGTH]) {
  if (type == ZY_FINAL_256 || type == ZY_FINAL_512) {
    const auto* mask = reinterpret_cast<const std::uint8_t*>(type == ZY_FINAL_256 ? ZY_MASK_256
                                                                                 : ZY_MASK_512);
    for (int i = 0; i < 8; ++i) store_be32(out + 4 * i, state[i] ^ load_be32(mask + 4 * i));
  } else {
    for (int i = 0; i < 8; ++i) store_be32(out + 4 * i, state[i]);
  }
}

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
  d = tt1 + ss2;       // TT1
  h = p0(tt2 + ss1);   // P0(TT2)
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

// ---- Portable message expansion, interleaved with the rounds.

// W[j] = P1(W[j-16] ^ W[j-9] ^ (W[j-3] <<< 15)) ^ (W[j-13] <<< 7) ^ W[j-6],
// and W'[j-4] = W[j-4] ^ W[j] once W[j] exists.
template <int J>
LUMETRA_INLINE void expand(u32* w, u32* wp) {
  if constexpr (J >= 16 && J < 68) {
    w[J] = p1(w[J - 16] ^ w[J - 9] ^ std::rotl(w[J - 3], 15)) ^ std::rotl(w[J - 13], 7) ^ w[J - 6];
    wp[J - 4] = w[J - 4] ^ w[J];
  }
}

template <int J>
LUMETRA_INLINE void portable_step(Words& v, u32* w, u32* wp) {
  // Round J+3 reads W[J+7] and W'[J+3]; make them ready.
  expand<J + 4>(w, wp);
  expand<J + 5>(w, wp);
  expand<J + 6>(w, wp);
  expand<J + 7>(w, wp);
  four_rounds<J>(v, w, wp);
}

template <std::size_t... I>
LUMETRA_INLINE void portable_rounds(Words& v, u32* w, u32* wp, std::index_sequence<I...>) {
  (portable_step<static_cast<int>(4 * I)>(v, w, wp), ...);
}

void compress_portable(u32 state[8], const std::uint8_t* p, std::size_t blocks) {
  Words v = load_words(state);
  u32 w[68];
  u32 wp[64];
  for (; blocks > 0; --blocks, p += 64) {
    for (int i = 0; i < 16; ++i) w[i] = load_be32(p + 4 * i);
    for (int i = 0; i < 12; ++i) wp[i] = w[i] ^ w[i + 4];
    const Words before = v;
    portable_rounds(v, w, wp, std::make_index_sequence<16>{});
    v ^= before;
  }
  store_words(v, state);
  wipe(w, sizeof(w));
  wipe(wp, sizeof(wp));
}

bool always_supported() { return true; }

#if LUMETRA_SM3_X86

// Message expansion in 128-bit vectors beside the scalar rounds. The rounds
// are the shared ones above; they read W and W' from the small schedule
// below, which the vector code fills four words at a time, sixteen rounds
// ahead of their use.
namespace avx2 {

#define LUMETRA_AVX2 __attribute__((target("avx2,bmi2")))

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

LUMETRA_AVX2 void compress(u32 state[8], const std::uint8_t* p, std::size_t blocks) {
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

#undef LUMETRA_AVX2

}  // namespace avx2

// Counter blocks of the KDF eight at a time. They are compressions of
// blocks that differ only in the counter, from one chaining value, and
// independent of each other: eight run side by side, one per 32-bit lane of a
// 256-bit vector, through the rounds above with every word a vector of eight.
// Written once over the compiler's vector types and compiled twice: for AVX2,
// and for AVX-512VL, which rotates a vector in one instruction.
namespace lanes {

#define LUMETRA_LANES __attribute__((target("avx2")))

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

// Round J, as round<J> above.
template <int J>
LUMETRA_LANES LUMETRA_INLINE void vround(V a, V& b, V c, V& d, V e, V& f, V g, V& h, V wj,
                                         V wpj) {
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
  VWords v{splat(tail.state[0]), splat(tail.state[1]), splat(tail.state[2]),
           splat(tail.state[3]), splat(tail.state[4]), splat(tail.state[5]),
           splat(tail.state[6]), splat(tail.state[7])};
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

LUMETRA_LANES void blocks_avx2(const lumetra::sm3_detail::CounterTail& tail, u32 ct,
                               std::uint8_t* out) {
  blocks(tail, ct, out);
}

__attribute__((target("avx2,avx512f,avx512vl"))) void blocks_avx512(
    const lumetra::sm3_detail::CounterTail& tail, u32 ct, std::uint8_t* out) {
  blocks(tail, ct, out);
}

bool avx512_supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512vl");
}

#undef LUMETRA_LANES

}  // namespace lanes

bool avx2_supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
}

#endif

constexpr lumetra::sm3_detail::Compressor kCompressors[] = {
    {"portable", compress_portable, always_supported},
#if LUMETRA_SM3_X86
    {"avx2", avx2::compress, avx2_supported},
#endif
};

lumetra::sm3_detail::CompressFn pick_compressor() {
  for (std::size_t i = std::size(kCompressors); i-- > 0;) {
    if (kCompressors[i].supported()) return kCompressors[i].compress;
  }
  return compress_portable;
}

void compress_blocks(u32 state[8], const std::uint8_t* p, std::size_t blocks) {
  static const lumetra::sm3_detail::CompressFn compress = pick_compressor();
  compress(state, p, blocks);
}

// The eight-lane counter blocks: one block after the other where no vector
// variant runs.
void counter_lanes_portable(const lumetra::sm3_detail::CounterTail& tail, u32 ct,
                            std::uint8_t* out) {
  lumetra::sm3_detail::CounterTail copy = tail;
  for (u32 lane = 0; lane < lumetra::sm3_detail::kCounterLanes; ++lane) {
    lumetra::sm3_detail::counter_block(copy, ct + lane, out + SM3_DIGEST_LENGTH * lane);
  }
  wipe(&copy, sizeof(copy));
}

constexpr lumetra::sm3_detail::CounterLanes kCounterLaneVariants[] = {
    {"portable", counter_lanes_portable, always_supported},
#if LUMETRA_SM3_X86
    {"avx2", lanes::blocks_avx2, avx2_supported},
    {"avx512", lanes::blocks_avx512, lanes::avx512_supported},
#endif
};

using CounterLanesFn = void (*)(const lumetra::sm3_detail::CounterTail&, u32, std::uint8_t*);

// The last vector variant that the processor runs, or null.
CounterLanesFn pick_counter_lanes() {
  for (std::size_t i = std::size(kCounterLaneVariants); i-- > 1;) {
    if (kCounterLaneVariants[i].supported()) return kCounterLaneVariants[i].blocks;
  }
  return nullptr;
}

// From this many blocks on, eight lanes (some of them idle) take less time
// than the blocks one by one.
constexpr std::size_t kLanesFrom = 3;

}  // namespace

namespace lumetra::sm3_detail {

std::span<const Compressor> compressors() { return kCompressors; }

void absorb(SM3_CTX* ctx, const std::uint8_t* data, std::size_t length) {
  constexpr std::size_t kChunk = std::size_t{1} << 30;
  while (length > 0) {
    const std::size_t n = std::min(length, kChunk);
    SM3_Update(ctx, data, static_cast<std::uint32_t>(n));
    data += n;
    length -= n;
  }
}

void prepare_counter_tail(const SM3_CTX& prefix, ZyFinalType type, CounterTail* tail) {
  std::memcpy(tail->state, prefix.state, sizeof(tail->state));
  const std::size_t fill = prefix.total[0] % SM3_BLOCK_SIZE;
  std::memcpy(tail->blocks, prefix.buffer, fill);
  std::memset(tail->blocks + fill, 0, 4);
  tail->counter_at = fill;
  tail->block_count = pad_final(tail->blocks, fill + 4, absorbed(prefix) + 4);
  tail->type = type;
}

void counter_block(CounterTail& tail, std::uint32_t ct, std::uint8_t out[SM3_DIGEST_LENGTH]) {
  u32 state[8];
  std::memcpy(state, tail.state, sizeof(state));
  store_be32(tail.blocks + tail.counter_at, ct);
  compress_blocks(state, tail.blocks, tail.block_count);
  store_output(state, tail.type, out);
  wipe(state, sizeof(state));
}

void counter_blocks(CounterTail& tail, std::uint32_t ct, std::size_t count, std::uint8_t* out) {
  static const CounterLanesFn lanes = pick_counter_lanes();
  if (lanes != nullptr) {
    for (; count >= kCounterLanes; count -= kCounterLanes) {
      lanes(tail, ct, out);
      ct += kCounterLanes;
      out += kCounterLanes * SM3_DIGEST_LENGTH;
    }
    if (count >= kLanesFrom) {
      std::uint8_t all[kCounterLanes * SM3_DIGEST_LENGTH];
      lanes(tail, ct, all);
      std::memcpy(out, all, count * SM3_DIGEST_LENGTH);
      wipe(all, sizeof(all));
      return;
    }
  }
  for (; count > 0; --count, ++ct, out += SM3_DIGEST_LENGTH) counter_block(tail, ct, out);
}

std::span<const CounterLanes> counter_lane_variants() { return kCounterLaneVariants; }

}  // namespace lumetra::sm3_detail

std::size_t ZY_DigestLength(ZyFinalType type) {
  return type == ZY_FINAL_512 ? 2 * SM3_DIGEST_LENGTH : SM3_DIGEST_LENGTH;
}

SM3_CTX* SM3_Init(SM3_CTX* ctx) {
  if (ctx == nullptr) return nullptr;
  ctx->total[0] = 0;
  ctx->total[1] = 0;
  std::memcpy(ctx->state, kIV, sizeof(kIV));
  return ctx;
}

void SM3_Update(SM3_CTX* ctx, const std::uint8_t* data, std::uint32_t length) {
  if (ctx == nullptr || data == nullptr || length == 0) return;
  const std::size_t fill = ctx->total[0] % SM3_BLOCK_SIZE;
  ctx->total[0] += length;
  if (ctx->total[0] < length) ++ctx->total[1];  // carry into the high word

  std::size_t left = length;
  if (fill > 0) {
    const std::size_t need = SM3_BLOCK_SIZE - fill;
    if (left < need) {
      std::memcpy(ctx->buffer + fill, data, left);
      return;
    }
    std::memcpy(ctx->buffer + fill, data, need);
    compress_blocks(ctx->state, ctx->buffer, 1);
    data += need;
    left -= need;
  }
  const std::size_t blocks = left / SM3_BLOCK_SIZE;
  if (blocks > 0) {
    compress_blocks(ctx->state, data, blocks);
    data += blocks * SM3_BLOCK_SIZE;
    left -= blocks * SM3_BLOCK_SIZE;
  }
  if (left > 0) std::memcpy(ctx->buffer, data, left);
}

void SM3_Compress(SM3_CTX* ctx, const std::uint8_t block[64]) {
  if (ctx == nullptr || block == nullptr) return;
  compress_blocks(ctx->state, block, 1);
}

void ZY_Final(SM3_CTX* ctx, std::uint8_t* out, ZyFinalType type) {
  if (ctx == nullptr || out == nullptr) return;
  const std::size_t fill = ctx->total[0] % SM3_BLOCK_SIZE;
  if (final_blocks(fill) == 1) {
    pad_final(ctx->buffer, fill, absorbed(*ctx));
    compress_blocks(ctx->state, ctx->buffer, 1);
  } else {
    std::uint8_t last[2 * SM3_BLOCK_SIZE];
    std::memcpy(last, ctx->buffer, fill);
    pad_final(last, fill, absorbed(*ctx));
    compress_blocks(ctx->state, last, 2);
    wipe(last, sizeof(last));
  }

  store_output(ctx->state, type, out);
  if (type == ZY_FINAL_512) {
    // Second half: SM3 of the masked first half, on a fresh context.
    SM3_Digest(out, SM3_DIGEST_LENGTH, out + SM3_DIGEST_LENGTH);
  }
  wipe(ctx, sizeof(*ctx));  // the context is spent
}

void SM3_Final(SM3_CTX* ctx, std::uint8_t out[32]) { ZY_Final(ctx, out, ZY_FINAL_SM3); }

ResultCode ZY_Digest(const std::uint8_t* data, std::uint32_t length, std::uint8_t* out,
                     ZyFinalType type) {
  if ((length > 0 && data == nullptr) || out == nullptr) return RC_BAD_ARGUMENT;
  SM3_CTX ctx;
  SM3_Init(&ctx);
  SM3_Update(&ctx, data, length);
  ZY_Final(&ctx, out, type);
  return RC_OK;
}

ResultCode SM3_Digest(const std::uint8_t* data, std::uint32_t length, std::uint8_t out[32]) {
  return ZY_Digest(data, length, out, ZY_FINAL_SM3);
}
