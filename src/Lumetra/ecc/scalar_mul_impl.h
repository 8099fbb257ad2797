// The bodies of ScalarMul (scalar_mul.h). Included only by the translation
// units that instantiate them for one backend.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Lumetra/ecc/scalar_mul.h"

namespace lumetra::ecc {
namespace detail {

// Bits [pos, pos + count) of k (count < 64, pos may be negative: bits below 0
// are 0, and so are bits above the top). The positions are public; only the
// values read depend on k.
template <std::size_t N>
inline Limb bits_at(const Elem<N>& k, long pos, unsigned count) {
  Limb shifted_in = 0;
  unsigned shift = 0;
  if (pos < 0) {
    shift = static_cast<unsigned>(-pos);
    pos = 0;
  }
  const std::size_t limb = static_cast<std::size_t>(pos) / 64;
  const unsigned offset = static_cast<unsigned>(pos) % 64;
  Limb v = 0;
  if (limb < N) v = k.v[limb] >> offset;
  if (offset != 0 && limb + 1 < N) v |= k.v[limb + 1] << (64 - offset);
  shifted_in = v << shift;
  return shifted_in & ((Limb{1} << count) - 1);
}

// The signed digit of window i of k for windows of w bits: the w bits at
// w·i, plus the bit below them, minus 2^w times their top bit. The digits
// sum to k (Σ d_i·2^(w·i)) and lie in [-2^(w-1), 2^(w-1)]. Returned as its
// magnitude and a mask that is all ones when it is negative; no branch.
template <std::size_t N>
inline void signed_digit(const Elem<N>& k, std::size_t i, unsigned w, Limb& magnitude,
                         Limb& negative) {
  const Limb v = bits_at(k, static_cast<long>(w * i) - 1, w + 1);
  const Limb top = v >> w;
  // d = (v >> 1) + (v & 1) - top·2^w, as a two's-complement 64-bit value.
  const Limb d = (v >> 1) + (v & 1) - (top << w);
  negative = 0 - (d >> 63);
  magnitude = (d ^ negative) - negative;
}

// k mod n for any 8·N-byte k: 2^(64N) < 3n (checked when the curve data is
// built), so two conditional subtractions suffice. Constant time.
template <std::size_t N>
inline void reduce_scalar(Elem<N>& k, const Modulus<N>& n) {
  for (int round = 0; round < 2; ++round) {
    Elem<N> t;
    const Limb borrow = sub_raw(t, k, n.m);
    select(k, 0 - borrow, k, t);
  }
}

// y = mask ? -y : y (mod p).
template <std::size_t N>
inline void negate_if(Elem<N>& y, Limb mask, const Modulus<N>& p) {
  Elem<N> neg;
  mod_neg(neg, y, p);
  select(y, mask, neg, y);
}

// Writes the affine coordinates of p as bytes and returns true, or returns
// false when p is infinity (the bytes are then zeros: the inverse of Z = 0
// is 0). No branch on p: the caller decides what to do with the answer, which
// for a scalar below n and a point of order n says only whether k ≡ 0.
template <class B, std::size_t N>
inline bool write_affine(const Jacobian<N>& p, const Modulus<N>& M, std::uint8_t* x,
                         std::uint8_t* y) {
  const Limb infinite = is_zero(p.z);
  Affine<N> a;
  PointOps<B, N>::to_affine(a, p, M);
  Elem<N> plain;
  from_mont<B>(plain, a.x, M);
  to_bytes(x, plain);
  from_mont<B>(plain, a.y, M);
  to_bytes(y, plain);
  return static_cast<bool>(~infinite & 1);
}

// A coordinate below p in Montgomery form; false when it is not below p.
template <class B, std::size_t N>
inline bool read_coordinate(Elem<N>& r, const std::uint8_t* in, const Modulus<N>& M) {
  Elem<N> plain;
  from_bytes(plain, in);
  if (!less_than(plain, M.m)) return false;
  to_mont<B>(r, plain, M);
  return true;
}

// The width of the signed window of [k]P with a secret k, and of the wNAF
// of the public t in [s]G + [t]P.
inline constexpr unsigned kPointWindow = 5;
inline constexpr unsigned kNafWindow = 5;

}  // namespace detail

template <class B, std::size_t N>
bool ScalarMul<B, N>::mul_base(const CurveData<N>& c, const std::uint8_t* k_bytes, std::uint8_t* x,
                               std::uint8_t* y) {
  using Ops = PointOps<B, N>;
  Elem<N> k;
  from_bytes(k, k_bytes);
  detail::reduce_scalar(k, c.n);
  // [k]G = Σ_i [d_i·2^(6i)]G: one addition of a table entry per window. Every
  // entry of the window's row is read and the digit's one kept by a mask, so
  // the memory touched does not depend on k.
  Jacobian<N> acc{};
  for (std::size_t w = 0; w < CurveData<N>::kWindows; ++w) {
    Limb magnitude, negative;
    detail::signed_digit(k, w, kBaseWindow, magnitude, negative);
    Affine<N> entry{};
    const Affine<N>* row = &c.base_table[w * kBaseEntries];
    for (std::size_t j = 0; j < kBaseEntries; ++j) {
      const Limb take = mask_if_zero(magnitude ^ (j + 1));
      select(entry.x, take, row[j].x, entry.x);
      select(entry.y, take, row[j].y, entry.y);
    }
    detail::negate_if(entry.y, negative, c.p);
    Ops::madd_ct(acc, acc, entry, mask_if_zero(magnitude), c.p);
  }
  const bool finite = detail::write_affine<B>(acc, c.p, x, y);
  volatile Limb* wipe = k.v;
  for (std::size_t i = 0; i < N; ++i) wipe[i] = 0;
  return finite;
}

template <class B, std::size_t N>
bool ScalarMul<B, N>::mul_point(const CurveData<N>& c, const std::uint8_t* k_bytes,
                                const std::uint8_t* px, const std::uint8_t* py, std::uint8_t* x,
                                std::uint8_t* y) {
  using Ops = PointOps<B, N>;
  constexpr unsigned w = detail::kPointWindow;
  constexpr std::size_t entries = std::size_t{1} << (w - 1);
  constexpr std::size_t windows = signed_windows(N, w);
  Jacobian<N> p;
  if (!detail::read_coordinate<B>(p.x, px, c.p) || !detail::read_coordinate<B>(p.y, py, c.p)) {
    return false;
  }
  p.z = c.p.one;
  Elem<N> k;
  from_bytes(k, k_bytes);
  detail::reduce_scalar(k, c.n);

  // table[j - 1] = [j]P for j = 1 … 16, by the constant-time addition so that
  // its making depends on P no more than the rest.
  Jacobian<N> table[entries];
  table[0] = p;
  for (std::size_t j = 1; j < entries; ++j) {
    if ((j + 1) % 2 == 0) {
      Ops::dbl(table[j], table[(j + 1) / 2 - 1], c.p);
    } else {
      Ops::add_ct(table[j], table[j - 1], p, c.p);
    }
  }
  const auto lookup = [&](Jacobian<N>& out, std::size_t window) {
    Limb magnitude, negative;
    detail::signed_digit(k, window, w, magnitude, negative);
    out = Jacobian<N>{};  // digit 0: Z = 0, the point at infinity
    for (std::size_t j = 0; j < entries; ++j) {
      select_point(out, mask_if_zero(magnitude ^ (j + 1)), table[j], out);
    }
    detail::negate_if(out.y, negative, c.p);
  };

  // Left to right: acc = 2^5·acc + [d_i]P.
  Jacobian<N> acc;
  lookup(acc, windows - 1);
  for (std::size_t i = windows - 1; i-- > 0;) {
    for (unsigned d = 0; d < w; ++d) Ops::dbl(acc, acc, c.p);
    Jacobian<N> entry;
    lookup(entry, i);
    Ops::add_ct(acc, acc, entry, c.p);
  }
  const bool finite = detail::write_affine<B>(acc, c.p, x, y);
  volatile Limb* wipe = k.v;
  for (std::size_t i = 0; i < N; ++i) wipe[i] = 0;
  return finite;
}

template <class B, std::size_t N>
bool ScalarMul<B, N>::mul_double(const CurveData<N>& c, const std::uint8_t* s_bytes,
                                 const std::uint8_t* t_bytes, const std::uint8_t* px,
                                 const std::uint8_t* py, std::uint8_t* x, std::uint8_t* y) {
  using Ops = PointOps<B, N>;
  constexpr unsigned w = detail::kNafWindow;
  constexpr std::size_t odd = std::size_t{1} << (w - 2);  // P, 3P, …, 15P
  Jacobian<N> p;
  if (!detail::read_coordinate<B>(p.x, px, c.p) || !detail::read_coordinate<B>(p.y, py, c.p)) {
    return false;
  }
  p.z = c.p.one;
  Elem<N> s, t;
  from_bytes(s, s_bytes);
  from_bytes(t, t_bytes);

  // The width-5 NAF of t: digits odd in [-15, 15] or zero, at most one
  // non-zero digit in any five consecutive ones; 64N + 1 digits at most.
  constexpr std::size_t digits = 64 * N + 1;
  signed char naf[digits] = {};
  {
    // One limb more than t, so that adding back a negative digit cannot carry out.
    Limb r[N + 1];
    for (std::size_t l = 0; l < N; ++l) r[l] = t.v[l];
    r[N] = 0;
    const auto nonzero = [&r] {
      Limb acc = 0;
      for (std::size_t l = 0; l <= N; ++l) acc |= r[l];
      return acc != 0;
    };
    for (std::size_t i = 0; nonzero(); ++i) {
      if (r[0] & 1) {
        // d = r mods 2^w; r -= d leaves r divisible by 2^w.
        long d = static_cast<long>(r[0] & ((Limb{1} << w) - 1));
        if (d >= (1L << (w - 1))) d -= (1L << w);
        naf[i] = static_cast<signed char>(d);
        if (d > 0) {
          Limb borrow = static_cast<Limb>(d);
          for (std::size_t l = 0; l <= N && borrow; ++l) {
            const Limb before = r[l];
            r[l] = before - borrow;
            borrow = before < borrow;
          }
        } else {
          Limb carry = static_cast<Limb>(-d);
          for (std::size_t l = 0; l <= N && carry; ++l) {
            r[l] += carry;
            carry = r[l] < carry;
          }
        }
      }
      for (std::size_t l = 0; l < N; ++l) r[l] = (r[l] >> 1) | (r[l + 1] << 63);
      r[N] >>= 1;
    }
  }

  Jacobian<N> table[odd];
  table[0] = p;
  Jacobian<N> twice;
  Ops::dbl(twice, p, c.p);
  for (std::size_t j = 1; j < odd; ++j) Ops::add_vt(table[j], table[j - 1], twice, c.p);

  Jacobian<N> acc{};
  for (std::size_t i = digits; i-- > 0;) {
    if (!is_zero(acc.z)) Ops::dbl(acc, acc, c.p);
    const int d = naf[i];
    if (d > 0) {
      Ops::add_vt(acc, acc, table[(d - 1) / 2], c.p);
    } else if (d < 0) {
      Jacobian<N> neg = table[(-d - 1) / 2];
      mod_neg(neg.y, neg.y, c.p);
      Ops::add_vt(acc, acc, neg, c.p);
    }
  }

  // [s]G from the table of [k]G, read directly: s is public.
  for (std::size_t win = 0; win < CurveData<N>::kWindows; ++win) {
    Limb magnitude, negative;
    detail::signed_digit(s, win, kBaseWindow, magnitude, negative);
    if (magnitude == 0) continue;
    Affine<N> entry = c.base_table[win * kBaseEntries + magnitude - 1];
    if (negative) mod_neg(entry.y, entry.y, c.p);
    Ops::madd_vt(acc, acc, entry, c.p);
  }
  return detail::write_affine<B>(acc, c.p, x, y);
}

template <class B, std::size_t N>
bool ScalarMul<B, N>::on_curve(const CurveData<N>& c, const std::uint8_t* x_bytes,
                               const std::uint8_t* y_bytes) {
  Elem<N> x, y;
  if (!detail::read_coordinate<B>(x, x_bytes, c.p) ||
      !detail::read_coordinate<B>(y, y_bytes, c.p)) {
    return false;
  }
  // y^2 = x^3 - 3x + b
  Elem<N> lhs, rhs, t;
  mont_sqr<B>(lhs, y, c.p);
  mont_sqr<B>(t, x, c.p);
  mont_mul<B>(rhs, t, x, c.p);
  mod_add(t, x, x, c.p);
  mod_add(t, t, x, c.p);
  mod_sub(rhs, rhs, t, c.p);
  mod_add(rhs, rhs, c.b, c.p);
  return equal(lhs, rhs) != 0;
}

}  // namespace lumetra::ecc
