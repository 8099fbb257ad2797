// The MulxAdx backend of the Montgomery arithmetic in field.h: products by
// MULX (which leaves the flags alone) and the sums of a row as two carry
// chains, ADCX for the low halves and ADOX for the high halves, so that both
// run interleaved without saving a flag. Same results as Portable, same
// contract: no branch and no memory index depends on the values.
//
// Include this header only from translation units compiled with -mbmi2 -madx
// (src/Lumetra/CMakeLists.txt sets them per file), and run what it produces
// only when use_mulx() (paths.h) is true.
#pragma once

#if !defined(__BMI2__) || !defined(__ADX__)
#error "field_mulx.h needs -mbmi2 -madx"
#endif

#include <immintrin.h>

#include "Lumetra/ecc/field.h"

namespace lumetra::ecc {

struct MulxAdx {};

namespace field_detail {

using u64x = unsigned long long;

inline Limb mulx(Limb a, Limb b, Limb* hi) {
  u64x h;
  const Limb lo = _mulx_u64(a, b, &h);
  *hi = h;
  return lo;
}

// One row of a product: t[0..L-1] += x·y[0..L-1], returning the limb above
// (the value fits in L + 1 limbs: t + x·y < 2^(64(L+1))). The low halves go
// into t[j] on the CF chain (ADCX) and the high halves into t[j+1] on the OF
// chain (ADOX).
template <std::size_t L>
inline Limb mulx_row(Limb* t, Limb x, const Limb* y) {
  if constexpr (L == 4) {
    // Written out: the compiler does not keep two flag chains apart.
    Limb t0 = t[0], t1 = t[1], t2 = t[2], t3 = t[3];
    Limb lo;
    Limb hi;
    __asm__(
        "xorl %k[lo], %k[lo]\n\t"  // clears CF and OF
        "mulxq 0(%[y]), %[lo], %[hi]\n\t"
        "adcxq %[lo], %[t0]\n\t"
        "adoxq %[hi], %[t1]\n\t"
        "mulxq 8(%[y]), %[lo], %[hi]\n\t"
        "adcxq %[lo], %[t1]\n\t"
        "adoxq %[hi], %[t2]\n\t"
        "mulxq 16(%[y]), %[lo], %[hi]\n\t"
        "adcxq %[lo], %[t2]\n\t"
        "adoxq %[hi], %[t3]\n\t"
        "mulxq 24(%[y]), %[lo], %[hi]\n\t"
        "adcxq %[lo], %[t3]\n\t"
        // Both carries are owed to the limb above, the last high half.
        "movl $0, %k[lo]\n\t"
        "adcxq %[lo], %[hi]\n\t"
        "adoxq %[lo], %[hi]\n\t"
        : [t0] "+&r"(t0), [t1] "+&r"(t1), [t2] "+&r"(t2), [t3] "+&r"(t3), [lo] "=&r"(lo),
          [hi] "=&r"(hi)
        : [y] "r"(y), "d"(x)
        : "cc", "memory");
    t[0] = t0;
    t[1] = t1;
    t[2] = t2;
    t[3] = t3;
    return hi;
  } else if constexpr (L == 8) {
    // Too many limbs to hold in registers with the operands: each limb is
    // loaded, added into and stored back, which MOV does without touching
    // the flags, so both chains still run unbroken.
    Limb lo;
    Limb hi;
    Limb s;
#define LUMETRA_MULX_STEP(J, J1)                                                          \
  "mulxq " #J "*8(%[y]), %[lo], %[hi]\n\t"                                              \
  "movq " #J "*8(%[t]), %[s]\n\t"                                                       \
  "adcxq %[lo], %[s]\n\t"                                                               \
  "movq %[s], " #J "*8(%[t])\n\t"                                                       \
  "movq " #J1 "*8(%[t]), %[s]\n\t"                                                      \
  "adoxq %[hi], %[s]\n\t"                                                               \
  "movq %[s], " #J1 "*8(%[t])\n\t"
    __asm__(
        "xorl %k[lo], %k[lo]\n\t"  // clears CF and OF
        LUMETRA_MULX_STEP(0, 1) LUMETRA_MULX_STEP(1, 2) LUMETRA_MULX_STEP(2, 3)
        LUMETRA_MULX_STEP(3, 4) LUMETRA_MULX_STEP(4, 5) LUMETRA_MULX_STEP(5, 6)
        LUMETRA_MULX_STEP(6, 7)
        "mulxq 56(%[y]), %[lo], %[hi]\n\t"
        "movq 56(%[t]), %[s]\n\t"
        "adcxq %[lo], %[s]\n\t"
        "movq %[s], 56(%[t])\n\t"
        // Both carries are owed to the limb above, the last high half.
        "movl $0, %k[lo]\n\t"
        "adcxq %[lo], %[hi]\n\t"
        "adoxq %[lo], %[hi]\n\t"
        : [lo] "=&r"(lo), [hi] "=&r"(hi), [s] "=&r"(s)
        : [t] "r"(t), [y] "r"(y), "d"(x)
        : "cc", "memory");
#undef LUMETRA_MULX_STEP
    return hi;
  } else {
    static_assert(L == 4 || L == 8, "rows of 4 limbs (SM2) or 8 (ECC512) only");
    return 0;
  }
}

// s = a + b + c, the carry out returned.
inline unsigned char addc(unsigned char c, Limb a, Limb b, Limb* s) {
  u64x out;
  c = _addcarryx_u64(c, a, b, &out);
  *s = out;
  return c;
}

}  // namespace field_detail

// r = a·b·R^-1 mod m, as MontMul<Portable, N>::mul (inputs below m, r may
// alias a or b; a may be anything below R when b < m).
template <std::size_t N>
struct MontMul<MulxAdx, N> {
  static void mul(Elem<N>& r, const Elem<N>& a, const Elem<N>& b, const Modulus<N>& M) {
    if (M.m0inv == 1) {
      mul_impl<true>(r, a, b, M);
    } else {
      mul_impl<false>(r, a, b, M);
    }
  }

  // r = a²·R^-1 mod m. A squaring of its own (cross products once, doubled,
  // then a separate reduction) measured slower here than the product rows
  // above (bench/bench_ecc_field.cpp), so it is the product a·a.
  static void sqr(Elem<N>& r, const Elem<N>& a, const Modulus<N>& M) { mul(r, a, a, M); }

  // The CIOS loop of MontMul<Portable, N>::mul_impl, a row at a time.
  template <bool kQisT0>
  static void mul_impl(Elem<N>& r, const Elem<N>& a, const Elem<N>& b, const Modulus<N>& M) {
    Limb t[N + 1] = {};
    for (std::size_t i = 0; i < N; ++i) {
      // t += a·b[i]
      Limb h = field_detail::mulx_row<N>(t, b.v[i], a.v);
      Limb top;
      const unsigned char c1 = field_detail::addc(0, t[N], h, &top);
      // t = (t + q·m) / 2^64, q making the low limb vanish.
      const Limb q = kQisT0 ? t[0] : t[0] * M.m0inv;
      h = field_detail::mulx_row<N>(t, q, M.m.v);
      const unsigned char c2 = field_detail::addc(0, top, h, &top);
      for (std::size_t j = 0; j + 1 < N; ++j) t[j] = t[j + 1];
      t[N - 1] = top;
      t[N] = static_cast<Limb>(c1) + c2;
    }
    Elem<N> low;
    for (std::size_t i = 0; i < N; ++i) low.v[i] = t[i];
    Elem<N> reduced;
    const Limb borrow = sub_raw(reduced, low, M.m);
    const Limb keep_low = mask_if_zero(t[N]) & (0 - borrow);
    select(r, keep_low, low, reduced);
  }
};

}  // namespace lumetra::ecc
