// Montgomery arithmetic modulo an odd N-limb modulus: the field of a curve
// (N = 4 for SM2, 8 for ECC512) and the order of its group use the same code.
// Elements are N little-endian 64-bit limbs holding a value below the modulus,
// in Montgomery form a·R mod m with R = 2^(64·N). Every function here runs in
// time independent of the values it is given (no branch and no memory index
// depends on them); only the modulus, which is public, may shape the work.
//
// The backend tag chooses how products are formed: Portable uses unsigned
// __int128 and builds everywhere; MulxAdx (field_mulx.h) uses the BMI2 and
// ADX instructions. Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lumetra::ecc {

using Limb = std::uint64_t;
using Wide = unsigned __int128;

template <std::size_t N>
struct Elem {
  Limb v[N];
};

// A modulus m with the constants its Montgomery arithmetic needs.
template <std::size_t N>
struct Modulus {
  Elem<N> m;          // the modulus (odd, top limb non-zero)
  Limb m0inv;         // -m^-1 mod 2^64
  Elem<N> one;        // R mod m: 1 in Montgomery form
  Elem<N> r2;         // R^2 mod m: converts into Montgomery form
  Elem<N> m_minus_2;  // the exponent of inversion by Fermat's little theorem (m prime)
};

// All-ones when |x| is zero, else zero.
inline Limb mask_if_zero(Limb x) {
  // (x | -x) has its top bit set exactly when x != 0.
  return ((x | (0 - x)) >> 63) - 1;
}

// r = mask ? a : b, limb by limb (mask all ones or all zeros).
template <std::size_t N>
inline void select(Elem<N>& r, Limb mask, const Elem<N>& a, const Elem<N>& b) {
  for (std::size_t i = 0; i < N; ++i) r.v[i] = (a.v[i] & mask) | (b.v[i] & ~mask);
}

// r = a + b with the carry out returned (0 or 1).
template <std::size_t N>
inline Limb add_raw(Elem<N>& r, const Elem<N>& a, const Elem<N>& b) {
  Limb carry = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const Wide t = static_cast<Wide>(a.v[i]) + b.v[i] + carry;
    r.v[i] = static_cast<Limb>(t);
    carry = static_cast<Limb>(t >> 64);
  }
  return carry;
}

// r = a - b with the borrow out returned (0 or 1).
template <std::size_t N>
inline Limb sub_raw(Elem<N>& r, const Elem<N>& a, const Elem<N>& b) {
  Limb borrow = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const Wide t = static_cast<Wide>(a.v[i]) - b.v[i] - borrow;
    r.v[i] = static_cast<Limb>(t);
    borrow = static_cast<Limb>(t >> 64) & 1;
  }
  return borrow;
}

// r = (a + b) mod m for a, b < m.
template <std::size_t N>
inline void mod_add(Elem<N>& r, const Elem<N>& a, const Elem<N>& b, const Modulus<N>& M) {
  Elem<N> sum;
  Elem<N> reduced;
  const Limb carry = add_raw(sum, a, b);
  const Limb borrow = sub_raw(reduced, sum, M.m);
  // The sum is at least m when it carried out or the subtraction did not borrow.
  const Limb keep_sum = mask_if_zero(carry) & (0 - borrow);
  select(r, keep_sum, sum, reduced);
}

// r = (a - b) mod m for a, b < m.
template <std::size_t N>
inline void mod_sub(Elem<N>& r, const Elem<N>& a, const Elem<N>& b, const Modulus<N>& M) {
  Elem<N> diff;
  const Limb borrow = sub_raw(diff, a, b);
  Elem<N> addend;
  const Limb mask = 0 - borrow;
  for (std::size_t i = 0; i < N; ++i) addend.v[i] = M.m.v[i] & mask;
  add_raw(r, diff, addend);
}

// r = -a mod m for a < m.
template <std::size_t N>
inline void mod_neg(Elem<N>& r, const Elem<N>& a, const Modulus<N>& M) {
  const Elem<N> zero{};
  mod_sub(r, zero, a, M);
}

// All-ones when a == 0, else zero.
template <std::size_t N>
inline Limb is_zero(const Elem<N>& a) {
  Limb acc = 0;
  for (std::size_t i = 0; i < N; ++i) acc |= a.v[i];
  return mask_if_zero(acc);
}

// All-ones when a == b, else zero.
template <std::size_t N>
inline Limb equal(const Elem<N>& a, const Elem<N>& b) {
  Limb acc = 0;
  for (std::size_t i = 0; i < N; ++i) acc |= a.v[i] ^ b.v[i];
  return mask_if_zero(acc);
}

// How a backend is used. A backend is a tag type B with a specialisation
// MontMul<B, N> providing
//   static void mul(Elem<N>& r, const Elem<N>& a, const Elem<N>& b, const Modulus<N>& M);
//   static void sqr(Elem<N>& r, const Elem<N>& a, const Modulus<N>& M);
// and everything else here (mont_mul, mont_sqr, mont_inv, to_mont, ...) is
// written over it, so that code templated on <class Backend, std::size_t N>
// is instantiated once per backend, each in its own translation unit:
// Portable (this header) anywhere; MulxAdx (field_mulx.h) only in files built
// with -mbmi2 -madx, and run only when use_mulx() (paths.h) says the processor
// has both. Code compiled for BMI2/ADX must not be reached on a processor
// without them, so nothing inline from field_mulx.h may leak into a file
// built without those flags.
struct Portable {};

template <class Backend, std::size_t N>
struct MontMul;

// r = a·b·R^-1 mod m (coarsely integrated operand scanning). Inputs below m
// give an output below m; r may alias a or b. An a anywhere below R with
// b < m still gives an output below m (the final subtraction covers t < 2m).
template <std::size_t N>
struct MontMul<Portable, N> {
  static void mul(Elem<N>& r, const Elem<N>& a, const Elem<N>& b, const Modulus<N>& M) {
    if (M.m0inv == 1) {
      mul_impl<true>(r, a, b, M);
    } else {
      mul_impl<false>(r, a, b, M);
    }
  }

  // r = a²·R^-1 mod m. A squaring of its own (cross products once, doubled,
  // then a separate reduction) measured slower here than this loop
  // (bench/bench_ecc_field.cpp), so it is the product a·a. r may alias a.
  static void sqr(Elem<N>& r, const Elem<N>& a, const Modulus<N>& M) { mul(r, a, a, M); }

  // The CIOS loop. kQisT0: the modulus has -m^-1 mod 2^64 = 1 (the SM2
  // prime), so the quotient limb is t[0] itself and its multiplication is
  // skipped.
  template <bool kQisT0>
  static void mul_impl(Elem<N>& r, const Elem<N>& a, const Elem<N>& b, const Modulus<N>& M) {
    Limb t[N + 2] = {};
#pragma GCC unroll 8
    for (std::size_t i = 0; i < N; ++i) {
      // t += a·b[i]
      Limb carry = 0;
#pragma GCC unroll 8
      for (std::size_t j = 0; j < N; ++j) {
        const Wide p = static_cast<Wide>(a.v[j]) * b.v[i] + t[j] + carry;
        t[j] = static_cast<Limb>(p);
        carry = static_cast<Limb>(p >> 64);
      }
      Wide top = static_cast<Wide>(t[N]) + carry;
      t[N] = static_cast<Limb>(top);
      t[N + 1] = static_cast<Limb>(top >> 64);
      // t = (t + q·m) / 2^64 with q chosen so that the low limb vanishes.
      const Limb q = kQisT0 ? t[0] : t[0] * M.m0inv;
      Wide p = static_cast<Wide>(q) * M.m.v[0] + t[0];
      carry = static_cast<Limb>(p >> 64);
#pragma GCC unroll 8
      for (std::size_t j = 1; j < N; ++j) {
        p = static_cast<Wide>(q) * M.m.v[j] + t[j] + carry;
        t[j - 1] = static_cast<Limb>(p);
        carry = static_cast<Limb>(p >> 64);
      }
      top = static_cast<Wide>(t[N]) + carry;
      t[N - 1] = static_cast<Limb>(top);
      t[N] = t[N + 1] + static_cast<Limb>(top >> 64);
    }
    // t < 2m: subtract m once unless that borrows past the extra limb.
    Elem<N> low;
    for (std::size_t i = 0; i < N; ++i) low.v[i] = t[i];
    Elem<N> reduced;
    const Limb borrow = sub_raw(reduced, low, M.m);
    const Limb keep_low = mask_if_zero(t[N]) & (0 - borrow);
    select(r, keep_low, low, reduced);
  }
};

template <class Backend, std::size_t N>
inline void mont_mul(Elem<N>& r, const Elem<N>& a, const Elem<N>& b, const Modulus<N>& M) {
  MontMul<Backend, N>::mul(r, a, b, M);
}

template <class Backend, std::size_t N>
inline void mont_sqr(Elem<N>& r, const Elem<N>& a, const Modulus<N>& M) {
  MontMul<Backend, N>::sqr(r, a, M);
}

// r = a^e, a and r in Montgomery form, e a plain (public) exponent.
// Left-to-right square and multiply over every bit of the public exponent,
// with the multiplication always done and its result selected. The plain
// reference that mont_pow_public is checked against.
template <class Backend, std::size_t N>
inline void mont_pow(Elem<N>& r, const Elem<N>& a, const Elem<N>& e, const Modulus<N>& M) {
  Elem<N> acc = M.one;
  Elem<N> t;
  for (std::size_t i = N; i-- > 0;) {
    for (int bit = 63; bit >= 0; --bit) {
      mont_sqr<Backend>(acc, acc, M);
      mont_mul<Backend>(t, acc, a, M);
      const Limb take = 0 - ((e.v[i] >> bit) & 1);
      select(acc, take, t, acc);
    }
  }
  r = acc;
}

// r = a^e as mont_pow, by sliding windows of up to five bits over the public
// exponent: one squaring a bit and one multiplication by an odd power a^1 ...
// a^31 a window. Which power is taken and when depends on e only, never on a,
// so the time and the memory addresses are independent of a.
template <class Backend, std::size_t N>
inline void mont_pow_public(Elem<N>& r, const Elem<N>& a, const Elem<N>& e, const Modulus<N>& M) {
  constexpr int kWindow = 5;
  Elem<N> odd[1 << (kWindow - 1)];  // odd[i] = a^(2i+1)
  Elem<N> a2;
  mont_sqr<Backend>(a2, a, M);
  odd[0] = a;
  for (std::size_t i = 1; i < (1u << (kWindow - 1)); ++i)
    mont_mul<Backend>(odd[i], odd[i - 1], a2, M);

  const auto bit = [&e](int i) { return static_cast<int>((e.v[i / 64] >> (i % 64)) & 1); };
  int i = static_cast<int>(64 * N) - 1;
  while (i >= 0 && bit(i) == 0) --i;
  Elem<N> acc = M.one;
  bool started = false;
  while (i >= 0) {
    if (bit(i) == 0) {
      mont_sqr<Backend>(acc, acc, M);
      --i;
      continue;
    }
    // The window e[i..low], at most kWindow bits, ending in a one.
    int low = i - kWindow + 1 < 0 ? 0 : i - kWindow + 1;
    while (bit(low) == 0) ++low;
    unsigned value = 0;
    for (int k = i; k >= low; --k) value = (value << 1) | static_cast<unsigned>(bit(k));
    if (started) {
      for (int k = i; k >= low; --k) mont_sqr<Backend>(acc, acc, M);
      mont_mul<Backend>(acc, acc, odd[value >> 1], M);
    } else {
      acc = odd[value >> 1];
      started = true;
    }
    i = low - 1;
  }
  r = acc;
}

// r = a^-1 for a in Montgomery form (m prime); 0 maps to 0.
template <class Backend, std::size_t N>
inline void mont_inv(Elem<N>& r, const Elem<N>& a, const Modulus<N>& M) {
  mont_pow_public<Backend>(r, a, M.m_minus_2, M);
}

template <class Backend, std::size_t N>
inline void to_mont(Elem<N>& r, const Elem<N>& a, const Modulus<N>& M) {
  mont_mul<Backend>(r, a, M.r2, M);
}

template <class Backend, std::size_t N>
inline void from_mont(Elem<N>& r, const Elem<N>& a, const Modulus<N>& M) {
  Elem<N> one{};
  one.v[0] = 1;
  mont_mul<Backend>(r, a, one, M);
}

// Big-endian 8·N bytes <-> limbs (no reduction).
template <std::size_t N>
inline void from_bytes(Elem<N>& r, const std::uint8_t* in) {
  for (std::size_t i = 0; i < N; ++i) {
    Limb limb = 0;
    for (std::size_t j = 0; j < 8; ++j) limb = (limb << 8) | in[(N - 1 - i) * 8 + j];
    r.v[i] = limb;
  }
}

template <std::size_t N>
inline void to_bytes(std::uint8_t* out, const Elem<N>& a) {
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = 0; j < 8; ++j) {
      out[(N - 1 - i) * 8 + j] = static_cast<std::uint8_t>(a.v[i] >> (56 - 8 * j));
    }
  }
}

// All-ones when a < m.
template <std::size_t N>
inline Limb less_than(const Elem<N>& a, const Elem<N>& m) {
  Elem<N> scratch;
  return 0 - sub_raw(scratch, a, m);
}

// r = a mod m for any a below R = 2^(64N): as many conditional subtractions
// of m as the quotient can reach, which the public top limb of m bounds
// (a/m < 2^64 / m_top). One for both moduli of both curves.
template <std::size_t N>
inline void reduce_below_r(Elem<N>& r, const Elem<N>& a, const Modulus<N>& M) {
  const Limb rounds = ~Limb{0} / M.m.v[N - 1];
  Elem<N> acc = a;
  for (Limb k = 0; k < rounds; ++k) {
    Elem<N> reduced;
    const Limb borrow = sub_raw(reduced, acc, M.m);
    select(acc, 0 - borrow, acc, reduced);
  }
  r = acc;
}

// The constants of the odd modulus given as 16·N hex digits (public data, so
// the work here may depend on it). Defined in field.cpp for N = 4 and 8.
template <std::size_t N>
Modulus<N> make_modulus(std::string_view hex);

}  // namespace lumetra::ecc
