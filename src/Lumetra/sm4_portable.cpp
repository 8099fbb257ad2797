// SM4 block path in portable C++, bitsliced: sixteen blocks side by side, no
// table and no memory access at an address that depends on a key or on data.
//
// The state of sixteen blocks is four words X0..X3 per block. Each word is
// held as eight 64-bit planes: plane j holds bit j of every byte, bit
// 16k + b of the plane being byte k (k = 0 the most significant) of block b.
// The S-box then works on sixty-four bytes at once with AND and XOR, and the
// rotations of the linear map L become rotations of the planes by whole
// 16-bit groups (a rotation of the word by bytes) combined with a renumbering
// of the planes (a rotation by bits).
//
// The S-box is computed from its algebraic form,
//   S(x) = A * inv(A * x + 0xD3) + 0xD3,
// where inv is inversion in GF(2^8) modulo x^8 + x^7 + x^6 + x^5 + x^4 + x^2
// + 1 (0 maps to 0) and A is the circulant matrix whose row i is 0xA7 rotated
// left by i (output bit i = parity(row_i & x)). inv(x) = x^254, by the chain
// x^2, x^3, x^12, x^15, x^240, x^252, x^254: four multiplications and three
// linear maps (the squarings).
#include <array>
#include <bit>
#include <utility>

#include "Lumetra/sm4_core.h"

namespace lumetra::sm4_detail {

namespace {

using Matrix = std::array<std::uint8_t, 8>;  // row i: the input bits of output bit i

// The matrix of a linear map given as columns (column j: the image of bit j).
constexpr Matrix from_columns(const std::array<std::uint8_t, 8>& columns) {
  Matrix m{};
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      if ((columns[j] >> i) & 1) m[i] = static_cast<std::uint8_t>(m[i] | (1u << j));
    }
  }
  return m;
}

constexpr std::uint8_t apply(const Matrix& m, std::uint8_t x) {
  std::uint8_t y = 0;
  for (int i = 0; i < 8; ++i) {
    if (std::popcount(static_cast<unsigned>(m[i] & x)) & 1) y = static_cast<std::uint8_t>(y | (1u << i));
  }
  return y;
}

constexpr std::uint8_t gf_mul_scalar(std::uint8_t a, std::uint8_t b) {
  unsigned r = 0;
  unsigned x = a;
  for (int i = 0; i < 8; ++i) {
    if ((b >> i) & 1) r ^= x;
    x <<= 1;
    if (x & 0x100) x ^= 0x1F5;
  }
  return static_cast<std::uint8_t>(r);
}

// x -> x^(2^n), a linear map over GF(2).
constexpr Matrix power_of_two_map(int n) {
  std::array<std::uint8_t, 8> columns{};
  for (int j = 0; j < 8; ++j) {
    std::uint8_t v = static_cast<std::uint8_t>(1u << j);
    for (int k = 0; k < n; ++k) v = gf_mul_scalar(v, v);
    columns[j] = v;
  }
  return from_columns(columns);
}

constexpr Matrix make_affine() {
  Matrix m{};
  for (int i = 0; i < 8; ++i) m[i] = static_cast<std::uint8_t>((0xA7u << i) | (0xA7u >> (8 - i)));
  return m;
}

constexpr Matrix kA = make_affine();
constexpr std::uint8_t kC = 0xD3;
constexpr Matrix kSquare = power_of_two_map(1);
constexpr Matrix kFourth = power_of_two_map(2);
constexpr Matrix kSixteenth = power_of_two_map(4);

// out = M * in (+ C), on planes.
template <class W, const Matrix& M, std::uint8_t C = 0>
LUMETRA_SM4_INLINE void linear(const W in[8], W out[8]) {
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    W acc = 0;
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
      if ((M[i] >> j) & 1) acc ^= in[j];
    }
    out[i] = ((C >> i) & 1) ? static_cast<W>(~acc) : acc;
  }
}

// out = a * b in GF(2^8) modulo x^8 + x^7 + x^6 + x^5 + x^4 + x^2 + 1.
template <class W>
LUMETRA_SM4_INLINE void gf_mul(const W a[8], const W b[8], W out[8]) {
  W c[15] = {};
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) c[i + j] ^= a[i] & b[j];
  }
  // x^i = x^(i-8) * x^8 = x^(i-1) + x^(i-2) + x^(i-3) + x^(i-4) + x^(i-6) + x^(i-8).
#pragma GCC unroll 7
  for (int i = 14; i >= 8; --i) {
    c[i - 1] ^= c[i];
    c[i - 2] ^= c[i];
    c[i - 3] ^= c[i];
    c[i - 4] ^= c[i];
    c[i - 6] ^= c[i];
    c[i - 8] ^= c[i];
  }
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) out[i] = c[i];
}

// The S-box on every byte of the planes |x|, in place.
template <class W>
LUMETRA_SM4_INLINE void sbox(W x[8]) {
  W a[8], x2[8], x3[8], x12[8], x15[8], t[8];
  linear<W, kA, kC>(x, a);
  linear<W, kSquare>(a, x2);
  gf_mul(x2, a, x3);
  linear<W, kFourth>(x3, x12);
  gf_mul(x12, x3, x15);
  linear<W, kSixteenth>(x15, t);  // x^240
  gf_mul(t, x12, a);              // x^252
  gf_mul(a, x2, t);               // x^254
  linear<W, kA, kC>(t, x);
}

static_assert([] {
  // The algebraic form against the first row of the S-box.
  constexpr std::uint8_t first[8] = {0xD6, 0x90, 0xE9, 0xFE, 0xCC, 0xE1, 0x3D, 0xB7};
  for (int v = 0; v < 8; ++v) {
    std::uint8_t a = static_cast<std::uint8_t>(apply(kA, static_cast<std::uint8_t>(v)) ^ kC);
    std::uint8_t inv = a == 0 ? 0 : 1;
    for (int k = 0; k < 254 && a != 0; ++k) inv = gf_mul_scalar(inv, a);
    if (static_cast<std::uint8_t>(apply(kA, inv) ^ kC) != first[v]) return false;
  }
  return true;
}());

// Rotation of every 64-bit plane of a word by |r| bits to the left, as a word
// rotation: r = 8q + s moves byte k + q to byte k and bit j - s to bit j.
template <int R>
LUMETRA_SM4_INLINE void rotl_word(const u64 in[8], u64 out[8]) {
  constexpr int q = R / 8;
  constexpr int s = R % 8;
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) {
    out[j] = j >= s ? std::rotr(in[j - s], 16 * q) : std::rotr(in[j - s + 8], 16 * ((q + 1) % 4));
  }
}

using Planes = u64[8];

// The 32 round keys as planes: every bit of round key byte k spread over the
// sixteen bits of group k.
struct KeyPlanes {
  u64 p[32][8];
};

void make_key_planes(const u32 rk[32], KeyPlanes& kp) {
  for (int r = 0; r < 32; ++r) {
    for (int j = 0; j < 8; ++j) {
      u64 v = 0;
      for (int k = 0; k < 4; ++k) {
        const u64 bit = (rk[r] >> (8 * (3 - k) + j)) & 1;
        v |= (0 - bit) & (u64{0xFFFF} << (16 * k));
      }
      kp.p[r][j] = v;
    }
  }
}

// Transposes an 8x8 bit matrix held as eight bytes: bit b of byte j of the
// result is bit j of byte b of |x|.
LUMETRA_SM4_INLINE u64 transpose8(u64 x) {
  u64 t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAu;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCu;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0u;
  x ^= t ^ (t << 28);
  return x;
}

// Sixteen blocks at |in| into planes X[i][j].
void to_planes(const std::uint8_t* in, u64 x[4][8]) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 8; ++j) x[i][j] = 0;
    for (int k = 0; k < 4; ++k) {
      u64 lo = 0, hi = 0;
      for (int b = 0; b < 8; ++b) {
        lo |= u64{in[16 * b + 4 * i + k]} << (8 * b);
        hi |= u64{in[16 * (b + 8) + 4 * i + k]} << (8 * b);
      }
      lo = transpose8(lo);
      hi = transpose8(hi);
      for (int j = 0; j < 8; ++j) {
        const u64 group = ((lo >> (8 * j)) & 0xFF) | (((hi >> (8 * j)) & 0xFF) << 8);
        x[i][j] |= group << (16 * k);
      }
    }
  }
}

// Planes back to sixteen blocks, word |order[i]| of the planes as word i.
void from_planes(const u64 x[4][8], const int order[4], std::uint8_t* out) {
  for (int i = 0; i < 4; ++i) {
    const u64* w = x[order[i]];
    for (int k = 0; k < 4; ++k) {
      u64 lo = 0, hi = 0;
      for (int j = 0; j < 8; ++j) {
        lo |= ((w[j] >> (16 * k)) & 0xFF) << (8 * j);
        hi |= ((w[j] >> (16 * k + 8)) & 0xFF) << (8 * j);
      }
      lo = transpose8(lo);
      hi = transpose8(hi);
      for (int b = 0; b < 8; ++b) {
        out[16 * b + 4 * i + k] = static_cast<std::uint8_t>(lo >> (8 * b));
        out[16 * (b + 8) + 4 * i + k] = static_cast<std::uint8_t>(hi >> (8 * b));
      }
    }
  }
}

// Round r: X[r % 4] ^= L(S(X[r+1] ^ X[r+2] ^ X[r+3] ^ rk[r])), indices mod 4.
template <int R>
LUMETRA_SM4_INLINE void round(u64 x[4][8], const KeyPlanes& kp) {
  u64 t[8], u[8], v[8];
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) t[j] = x[(R + 1) % 4][j] ^ x[(R + 2) % 4][j] ^ x[(R + 3) % 4][j] ^ kp.p[R][j];
  sbox(t);
  // L(b) = b ^ (b <<< 2) ^ (b <<< 10) ^ (b <<< 18) ^ (b <<< 24); with
  // u = b <<< 2, the middle terms are u <<< 8 and u <<< 16.
  rotl_word<2>(t, u);
  rotl_word<24>(t, v);
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) {
    x[R % 4][j] ^= t[j] ^ u[j] ^ std::rotr(u[j], 16) ^ std::rotr(u[j], 32) ^ v[j];
  }
}

template <int... R>
LUMETRA_SM4_INLINE void rounds(u64 x[4][8], const KeyPlanes& kp, std::integer_sequence<int, R...>) {
  (round<R>(x, kp), ...);
}

// Sixteen blocks from |in| to |out| (which may be the same).
void sixteen(const KeyPlanes& kp, const std::uint8_t* in, std::uint8_t* out) {
  u64 x[4][8];
  to_planes(in, x);
  rounds(x, kp, std::make_integer_sequence<int, 32>{});
  // After the rounds X[0..3] hold X32..X35; the output is X35, X34, X33, X32.
  static constexpr int kOrder[4] = {3, 2, 1, 0};
  from_planes(x, kOrder, out);
  wipe(x, sizeof(x));
}

}  // namespace

u32 tau_portable(u32 a) {
  // One word: plane j bit k is bit j of byte k (k = 0 the most significant).
  u32 p[8];
  for (int j = 0; j < 8; ++j) {
    p[j] = 0;
    for (int k = 0; k < 4; ++k) p[j] |= ((a >> (8 * (3 - k) + j)) & 1u) << k;
  }
  sbox(p);
  u32 out = 0;
  for (int j = 0; j < 8; ++j) {
    for (int k = 0; k < 4; ++k) out |= static_cast<u32>((p[j] >> k) & 1u) << (8 * (3 - k) + j);
  }
  wipe(p, sizeof(p));
  return out;
}

void blocks_portable(const u32 rk[32], const std::uint8_t* in, std::uint8_t* out,
                     std::size_t count) {
  if (count == 0) return;
  KeyPlanes kp;
  make_key_planes(rk, kp);
  constexpr std::size_t kBatch = kPortableParallel * 16;
  for (; count >= kPortableParallel; count -= kPortableParallel) {
    sixteen(kp, in, out);
    in += kBatch;
    out += kBatch;
  }
  if (count > 0) {
    std::uint8_t buffer[kBatch] = {};
    std::memcpy(buffer, in, count * 16);
    sixteen(kp, buffer, buffer);
    std::memcpy(out, buffer, count * 16);
    wipe(buffer, sizeof(buffer));
  }
  wipe(&kp, sizeof(kp));
}

void ctr_portable(const u32 rk[32], std::uint8_t counter[16], int width, const std::uint8_t* in,
                  std::uint8_t* out, std::size_t count) {
  if (count == 0) return;
  KeyPlanes kp;
  make_key_planes(rk, kp);
  Counter c = load_counter(counter);
  constexpr std::size_t kBatch = kPortableParallel * 16;
  std::uint8_t stream[kBatch];
  while (count > 0) {
    const std::size_t n = count < kPortableParallel ? count : kPortableParallel;
    for (std::size_t b = 0; b < kPortableParallel; ++b) store_counter(counter_add(c, b, width), stream + 16 * b);
    sixteen(kp, stream, stream);
    for (std::size_t i = 0; i < n * 16; ++i) out[i] = static_cast<std::uint8_t>(in[i] ^ stream[i]);
    c = counter_add(c, n, width);
    in += n * 16;
    out += n * 16;
    count -= n;
  }
  store_counter(c, counter);
  wipe(stream, sizeof(stream));
  wipe(&kp, sizeof(kp));
  wipe(&c, sizeof(c));
}

}  // namespace lumetra::sm4_detail
