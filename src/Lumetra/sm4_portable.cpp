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
// left by i (output bit i = parity(row_i & x)). The inversion is done in an
// isomorphic tower field GF((2^4)^2) = GF(16)[y] / (y^2 + y + lambda), GF(16)
// modulo x^4 + x + 1, where it costs three GF(16) multiplications and one
// GF(16) inversion: for a = h y + l,
//   d = lambda h^2 + h l + l^2,  a^-1 = (h d^-1) y + (h + l) d^-1.
// The change of basis into and out of the tower field is folded into the two
// affine maps. All the constants are derived below at compile time from the
// definitions and checked against the x^254 form of the inverse.
#include <array>
#include <bit>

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
  unsigned y = 0;
  for (int i = 0; i < 8; ++i) y |= (std::popcount(static_cast<unsigned>(m[i] & x)) & 1u) << i;
  return static_cast<std::uint8_t>(y);
}

constexpr Matrix product(const Matrix& a, const Matrix& b) {
  std::array<std::uint8_t, 8> columns{};
  for (int j = 0; j < 8; ++j) columns[j] = apply(a, apply(b, static_cast<std::uint8_t>(1u << j)));
  return from_columns(columns);
}

constexpr Matrix inverse(const Matrix& m) {
  std::array<std::uint8_t, 8> columns{};
  for (unsigned x = 0; x < 256; ++x) {
    const std::uint8_t y = apply(m, static_cast<std::uint8_t>(x));
    for (int j = 0; j < 8; ++j) {
      if (y == (1u << j)) columns[j] = static_cast<std::uint8_t>(x);
    }
  }
  return from_columns(columns);
}

// GF(2^8) of the standard: multiplication modulo 0x1F5.
constexpr std::uint8_t gf256_mul(std::uint8_t a, std::uint8_t b) {
  unsigned r = 0;
  unsigned x = a;
  for (int i = 0; i < 8; ++i) {
    if ((b >> i) & 1) r ^= x;
    x <<= 1;
    if (x & 0x100) x ^= 0x1F5;
  }
  return static_cast<std::uint8_t>(r);
}

// GF(16) modulo x^4 + x + 1.
constexpr unsigned gf16_mul_scalar(unsigned a, unsigned b) {
  unsigned r = 0;
  for (int i = 0; i < 4; ++i) {
    if ((b >> i) & 1) r ^= a;
    a <<= 1;
    if (a & 0x10) a ^= 0x13;
  }
  return r;
}

// The smallest lambda for which y^2 + y + lambda has no root in GF(16).
constexpr unsigned find_lambda() {
  for (unsigned l = 1; l < 16; ++l) {
    bool root = false;
    for (unsigned y = 0; y < 16; ++y) root = root || (gf16_mul_scalar(y, y) ^ y ^ l) == 0;
    if (!root) return l;
  }
  return 0;
}
constexpr unsigned kLambda = find_lambda();

// The tower field: byte (h << 4) | l is h y + l.
constexpr std::uint8_t tower_mul(std::uint8_t a, std::uint8_t b) {
  const unsigned ah = a >> 4, al = a & 15u, bh = b >> 4, bl = b & 15u;
  const unsigned hh = gf16_mul_scalar(ah, bh);  // y^2 = y + lambda
  const unsigned h = hh ^ gf16_mul_scalar(ah, bl) ^ gf16_mul_scalar(al, bh);
  const unsigned l = gf16_mul_scalar(hh, kLambda) ^ gf16_mul_scalar(al, bl);
  return static_cast<std::uint8_t>((h << 4) | l);
}

// M maps the standard's field onto the tower field: x^j to beta^j, beta a root
// in the tower field of x^8 + x^7 + x^6 + x^5 + x^4 + x^2 + 1.
constexpr Matrix make_basis_change() {
  for (unsigned beta = 2; beta < 256; ++beta) {
    std::uint8_t powers[9] = {1};
    for (int k = 1; k < 9; ++k)
      powers[k] = tower_mul(powers[k - 1], static_cast<std::uint8_t>(beta));
    if ((powers[8] ^ powers[7] ^ powers[6] ^ powers[5] ^ powers[4] ^ powers[2] ^ powers[0]) == 0) {
      std::array<std::uint8_t, 8> columns{};
      for (int j = 0; j < 8; ++j) columns[j] = powers[j];
      return from_columns(columns);
    }
  }
  return {};
}

constexpr Matrix make_affine() {
  Matrix m{};
  for (int i = 0; i < 8; ++i) m[i] = static_cast<std::uint8_t>((0xA7u << i) | (0xA7u >> (8 - i)));
  return m;
}

constexpr Matrix kA = make_affine();
constexpr std::uint8_t kC = 0xD3;
constexpr Matrix kM = make_basis_change();
constexpr Matrix kIn = product(kM, kA);            // x -> tower form of A x + c ...
constexpr std::uint8_t kInC = apply(kM, kC);       // ... with this constant
constexpr Matrix kOut = product(kA, inverse(kM));  // tower inverse -> A inv + c
constexpr std::uint8_t kOutC = kC;

// (h, l) -> lambda h^2 + l^2 in GF(16), linear over GF(2): four rows over the
// eight bits of a tower element.
constexpr std::array<std::uint8_t, 4> make_norm_rows() {
  std::array<std::uint8_t, 4> rows{};
  for (int j = 0; j < 8; ++j) {
    const unsigned h = j >= 4 ? 1u << (j - 4) : 0, l = j < 4 ? 1u << j : 0;
    const unsigned v = gf16_mul_scalar(kLambda, gf16_mul_scalar(h, h)) ^ gf16_mul_scalar(l, l);
    for (int i = 0; i < 4; ++i) {
      if ((v >> i) & 1) rows[i] = static_cast<std::uint8_t>(rows[i] | (1u << j));
    }
  }
  return rows;
}
constexpr std::array<std::uint8_t, 4> kNorm = make_norm_rows();

// Inversion in GF(16) (0 to 0) in algebraic normal form: for output bit i, a
// 16-bit mask of the monomials (bit S: the product of the input bits in S).
constexpr std::array<std::uint16_t, 4> make_inverse_anf() {
  unsigned inv[16] = {};
  for (unsigned a = 1; a < 16; ++a) {
    for (unsigned b = 1; b < 16; ++b) {
      if (gf16_mul_scalar(a, b) == 1) inv[a] = b;
    }
  }
  std::array<std::uint16_t, 4> anf{};
  for (int i = 0; i < 4; ++i) {
    unsigned c[16];
    for (unsigned x = 0; x < 16; ++x) c[x] = (inv[x] >> i) & 1;
    for (int v = 0; v < 4; ++v) {  // Moebius transform
      for (unsigned x = 0; x < 16; ++x) {
        if ((x >> v) & 1) c[x] ^= c[x ^ (1u << v)];
      }
    }
    for (unsigned x = 0; x < 16; ++x) anf[i] = static_cast<std::uint16_t>(anf[i] | (c[x] << x));
  }
  return anf;
}
constexpr std::array<std::uint16_t, 4> kInverseAnf = make_inverse_anf();

// The S-box by the x^254 form, and by the tower field as the planes do it.
constexpr std::uint8_t sbox_by_power(std::uint8_t x) {
  const std::uint8_t a = static_cast<std::uint8_t>(apply(kA, x) ^ kC);
  // a^254 = a^-1 (0 for 0): a^2, a^3, a^12, a^15, a^240, a^252, a^254.
  const auto pow2 = [](std::uint8_t v, int n) {
    for (int k = 0; k < n; ++k) v = gf256_mul(v, v);
    return v;
  };
  const std::uint8_t a2 = gf256_mul(a, a);
  const std::uint8_t a3 = gf256_mul(a2, a);
  const std::uint8_t a12 = pow2(a3, 2);
  const std::uint8_t a15 = gf256_mul(a12, a3);
  const std::uint8_t inv = gf256_mul(gf256_mul(pow2(a15, 4), a12), a2);
  return static_cast<std::uint8_t>(apply(kA, inv) ^ kC);
}

constexpr std::uint8_t sbox_by_tower(std::uint8_t x) {
  const std::uint8_t t = static_cast<std::uint8_t>(apply(kIn, x) ^ kInC);
  const unsigned h = t >> 4, l = t & 15u;
  unsigned d = gf16_mul_scalar(h, l);
  for (int i = 0; i < 4; ++i) d ^= (std::popcount(static_cast<unsigned>(kNorm[i] & t)) & 1u) << i;
  unsigned e = 0;
  for (int i = 0; i < 4; ++i) {
    unsigned bit = 0;
    for (unsigned m = 0; m < 16; ++m) {
      if (((kInverseAnf[i] >> m) & 1) && (d & m) == m) bit ^= 1;
    }
    e |= bit << i;
  }
  const std::uint8_t r =
      static_cast<std::uint8_t>((gf16_mul_scalar(h, e) << 4) | gf16_mul_scalar(h ^ l, e));
  return static_cast<std::uint8_t>(apply(kOut, r) ^ kOutC);
}

static_assert(kLambda != 0 && kM[0] != 0);
static_assert([] {
  for (unsigned x = 0; x < 256; ++x) {
    if (sbox_by_tower(static_cast<std::uint8_t>(x)) != sbox_by_power(static_cast<std::uint8_t>(x)))
      return false;
  }
  return true;
}());
static_assert([] {
  // Against the first row of the standard's S-box.
  constexpr std::uint8_t first[8] = {0xD6, 0x90, 0xE9, 0xFE, 0xCC, 0xE1, 0x3D, 0xB7};
  for (unsigned v = 0; v < 8; ++v) {
    if (sbox_by_power(static_cast<std::uint8_t>(v)) != first[v]) return false;
  }
  return true;
}());

// out = M * in (+ C) on planes, for N output bits.
template <class W, std::size_t N, const std::array<std::uint8_t, N>& M, std::uint8_t C = 0>
LUMETRA_SM4_INLINE void linear(const W in[8], W out[N]) {
#pragma GCC unroll 8
  for (std::size_t i = 0; i < N; ++i) {
    W acc = 0;
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
      if ((M[i] >> j) & 1) acc ^= in[j];
    }
    out[i] = ((C >> i) & 1) ? static_cast<W>(~acc) : acc;
  }
}

// out = a * b in GF(16) modulo x^4 + x + 1 (x^4 = x + 1, x^5 = x^2 + x,
// x^6 = x^3 + x^2).
template <class W>
LUMETRA_SM4_INLINE void gf16_mul(const W a[4], const W b[4], W out[4]) {
  W c[7] = {};
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) c[i + j] ^= a[i] & b[j];
  }
  out[0] = c[0] ^ c[4];
  out[1] = c[1] ^ c[4] ^ c[5];
  out[2] = c[2] ^ c[5] ^ c[6];
  out[3] = c[3] ^ c[6];
}

// Inversion in GF(16) by its algebraic normal form.
template <class W>
LUMETRA_SM4_INLINE void gf16_inverse(const W a[4], W out[4]) {
  W m[16];
  m[0] = static_cast<W>(~W{0});
#pragma GCC unroll 16
  for (unsigned s = 1; s < 16; ++s) {
    const unsigned low = static_cast<unsigned>(std::countr_zero(s));
    m[s] = (s & (s - 1)) == 0 ? a[low] : m[s & (s - 1)] & a[low];
  }
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    W acc = 0;
#pragma GCC unroll 16
    for (unsigned s = 0; s < 16; ++s) {
      if ((kInverseAnf[i] >> s) & 1) acc ^= m[s];
    }
    out[i] = acc;
  }
}

// The S-box on every byte of the planes |x|, in place.
template <class W>
LUMETRA_SM4_INLINE void sbox(W x[8]) {
  W t[8];
  linear<W, 8, kIn, kInC>(x, t);
  const W* l = t;
  const W* h = t + 4;
  W d[4], p[4], e[4], r[8];
  linear<W, 4, kNorm>(t, d);
  gf16_mul(h, l, p);
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) d[i] ^= p[i];
  gf16_inverse(d, e);
  W s[4];
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) s[i] = h[i] ^ l[i];
  gf16_mul(s, e, r);      // low half: (h + l) d^-1
  gf16_mul(h, e, r + 4);  // high half: h d^-1
  linear<W, 8, kOut, kOutC>(r, x);
}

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

// One round with the key planes |k|: X[S] ^= L(S(X[S+1] ^ X[S+2] ^ X[S+3] ^ rk)),
// indices mod 4 (S is the round number mod 4).
template <int S>
LUMETRA_SM4_INLINE void round(u64 x[4][8], const u64 k[8]) {
  u64 t[8], u[8], v[8];
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j)
    t[j] = x[(S + 1) % 4][j] ^ x[(S + 2) % 4][j] ^ x[(S + 3) % 4][j] ^ k[j];
  sbox(t);
  // L(b) = b ^ (b <<< 2) ^ (b <<< 10) ^ (b <<< 18) ^ (b <<< 24); with
  // u = b <<< 2, the middle terms are u <<< 8 and u <<< 16.
  rotl_word<2>(t, u);
  rotl_word<24>(t, v);
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) {
    x[S % 4][j] ^= t[j] ^ u[j] ^ std::rotr(u[j], 16) ^ std::rotr(u[j], 32) ^ v[j];
  }
}

// The 32 rounds, four at a time so that the roles of the words are fixed in
// each of the four (and the code is four rounds long, not thirty-two).
void rounds(u64 x[4][8], const KeyPlanes& kp) {
  for (int r = 0; r < 32; r += 4) {
    round<0>(x, kp.p[r]);
    round<1>(x, kp.p[r + 1]);
    round<2>(x, kp.p[r + 2]);
    round<3>(x, kp.p[r + 3]);
  }
}

// Sixteen blocks from |in| to |out| (which may be the same).
void sixteen(const KeyPlanes& kp, const std::uint8_t* in, std::uint8_t* out) {
  u64 x[4][8];
  to_planes(in, x);
  rounds(x, kp);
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
    for (std::size_t b = 0; b < kPortableParallel; ++b)
      store_counter(counter_add(c, b, width), stream + 16 * b);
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
