// The MulxAdx backend of the Montgomery arithmetic in field.h: products by
// MULX (which leaves the flags alone) and the sums of a row as two carry
// chains, ADCX for the low halves and ADOX for the high halves, so that both
// run interleaved without saving a flag. Same results as Portable, same
// contract: no branch and no memory index depends on the values. The 4-limb
// multiplication is written in assembly; the 8-limb one is the portable loop
// built for BMI2 (see mul_impl).
//
// Include this header only from translation units compiled with -mbmi2 -madx
// (src/Lumetra/CMakeLists.txt sets them per file), and run what it produces
// only when use_mulx() (paths.h) is true.
#pragma once

#if !defined(__BMI2__) || !defined(__ADX__)
#error "field_mulx.h needs -mbmi2 -madx"
#endif

#include "Lumetra/ecc/field.h"

namespace lumetra::ecc {

struct MulxAdx {};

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
  // then a separate reduction) measured slower here than the multiplication
  // (bench/bench_ecc_field.cpp), so it is the product a·a.
  static void sqr(Elem<N>& r, const Elem<N>& a, const Modulus<N>& M) { mul(r, a, a, M); }

  // The four rounds of the 4-limb loop in registers: t is six registers
  // r0..r5, and each round, whose low limb ends at zero, moves the roles up
  // one register instead of shifting t (round i has t_j in r[(i + j) mod 6]).
  template <bool kQisT0>
  static void mul4(Elem<N>& r, const Elem<N>& a, const Elem<N>& b, const Modulus<N>& M) {
    Limb r0 = 0, r1 = 0, r2 = 0, r3 = 0, r4 = 0, r5 = 0;
    Limb lo;
    Limb hi;
    if constexpr (kQisT0) {
      __asm__(
          "movq 0(%[b]), %%rdx\n\t"
          "xorl %k[lo], %k[lo]\n\t"
          "mulxq 0(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r0]\n\t"
          "adoxq %[hi], %[r1]\n\t"
          "mulxq 8(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r1]\n\t"
          "adoxq %[hi], %[r2]\n\t"
          "mulxq 16(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r2]\n\t"
          "adoxq %[hi], %[r3]\n\t"
          "mulxq 24(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r3]\n\t"
          "adoxq %[hi], %[r4]\n\t"
          "movl $0, %k[lo]\n\t"
          "adcxq %[lo], %[r4]\n\t"
          "adoxq %[lo], %[r5]\n\t"
          "adcxq %[lo], %[r5]\n\t"
          "movq %[r0], %%rdx\n\t"
          "xorl %k[lo], %k[lo]\n\t"
          "mulxq 0(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r0]\n\t"
          "adoxq %[hi], %[r1]\n\t"
          "mulxq 8(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r1]\n\t"
          "adoxq %[hi], %[r2]\n\t"
          "mulxq 16(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r2]\n\t"
          "adoxq %[hi], %[r3]\n\t"
          "mulxq 24(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r3]\n\t"
          "adoxq %[hi], %[r4]\n\t"
          "movl $0, %k[lo]\n\t"
          "adcxq %[lo], %[r4]\n\t"
          "adoxq %[lo], %[r5]\n\t"
          "adcxq %[lo], %[r5]\n\t"
          "movq 8(%[b]), %%rdx\n\t"
          "xorl %k[lo], %k[lo]\n\t"
          "mulxq 0(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r1]\n\t"
          "adoxq %[hi], %[r2]\n\t"
          "mulxq 8(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r2]\n\t"
          "adoxq %[hi], %[r3]\n\t"
          "mulxq 16(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r3]\n\t"
          "adoxq %[hi], %[r4]\n\t"
          "mulxq 24(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r4]\n\t"
          "adoxq %[hi], %[r5]\n\t"
          "movl $0, %k[lo]\n\t"
          "adcxq %[lo], %[r5]\n\t"
          "adoxq %[lo], %[r0]\n\t"
          "adcxq %[lo], %[r0]\n\t"
          "movq %[r1], %%rdx\n\t"
          "xorl %k[lo], %k[lo]\n\t"
          "mulxq 0(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r1]\n\t"
          "adoxq %[hi], %[r2]\n\t"
          "mulxq 8(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r2]\n\t"
          "adoxq %[hi], %[r3]\n\t"
          "mulxq 16(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r3]\n\t"
          "adoxq %[hi], %[r4]\n\t"
          "mulxq 24(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r4]\n\t"
          "adoxq %[hi], %[r5]\n\t"
          "movl $0, %k[lo]\n\t"
          "adcxq %[lo], %[r5]\n\t"
          "adoxq %[lo], %[r0]\n\t"
          "adcxq %[lo], %[r0]\n\t"
          "movq 16(%[b]), %%rdx\n\t"
          "xorl %k[lo], %k[lo]\n\t"
          "mulxq 0(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r2]\n\t"
          "adoxq %[hi], %[r3]\n\t"
          "mulxq 8(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r3]\n\t"
          "adoxq %[hi], %[r4]\n\t"
          "mulxq 16(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r4]\n\t"
          "adoxq %[hi], %[r5]\n\t"
          "mulxq 24(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r5]\n\t"
          "adoxq %[hi], %[r0]\n\t"
          "movl $0, %k[lo]\n\t"
          "adcxq %[lo], %[r0]\n\t"
          "adoxq %[lo], %[r1]\n\t"
          "adcxq %[lo], %[r1]\n\t"
          "movq %[r2], %%rdx\n\t"
          "xorl %k[lo], %k[lo]\n\t"
          "mulxq 0(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r2]\n\t"
          "adoxq %[hi], %[r3]\n\t"
          "mulxq 8(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r3]\n\t"
          "adoxq %[hi], %[r4]\n\t"
          "mulxq 16(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r4]\n\t"
          "adoxq %[hi], %[r5]\n\t"
          "mulxq 24(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r5]\n\t"
          "adoxq %[hi], %[r0]\n\t"
          "movl $0, %k[lo]\n\t"
          "adcxq %[lo], %[r0]\n\t"
          "adoxq %[lo], %[r1]\n\t"
          "adcxq %[lo], %[r1]\n\t"
          "movq 24(%[b]), %%rdx\n\t"
          "xorl %k[lo], %k[lo]\n\t"
          "mulxq 0(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r3]\n\t"
          "adoxq %[hi], %[r4]\n\t"
          "mulxq 8(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r4]\n\t"
          "adoxq %[hi], %[r5]\n\t"
          "mulxq 16(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r5]\n\t"
          "adoxq %[hi], %[r0]\n\t"
          "mulxq 24(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r0]\n\t"
          "adoxq %[hi], %[r1]\n\t"
          "movl $0, %k[lo]\n\t"
          "adcxq %[lo], %[r1]\n\t"
          "adoxq %[lo], %[r2]\n\t"
          "adcxq %[lo], %[r2]\n\t"
          "movq %[r3], %%rdx\n\t"
          "xorl %k[lo], %k[lo]\n\t"
          "mulxq 0(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r3]\n\t"
          "adoxq %[hi], %[r4]\n\t"
          "mulxq 8(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r4]\n\t"
          "adoxq %[hi], %[r5]\n\t"
          "mulxq 16(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r5]\n\t"
          "adoxq %[hi], %[r0]\n\t"
          "mulxq 24(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r0]\n\t"
          "adoxq %[hi], %[r1]\n\t"
          "movl $0, %k[lo]\n\t"
          "adcxq %[lo], %[r1]\n\t"
          "adoxq %[lo], %[r2]\n\t"
          "adcxq %[lo], %[r2]\n\t"
          : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [r4] "+&r"(r4),
            [r5] "+&r"(r5), [lo] "=&r"(lo), [hi] "=&r"(hi)
          : [a] "r"(a.v), [b] "r"(b.v), [m] "r"(M.m.v)
          : "rdx", "cc", "memory");
    } else {
      __asm__(
          "movq 0(%[b]), %%rdx\n\t"
          "xorl %k[lo], %k[lo]\n\t"
          "mulxq 0(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r0]\n\t"
          "adoxq %[hi], %[r1]\n\t"
          "mulxq 8(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r1]\n\t"
          "adoxq %[hi], %[r2]\n\t"
          "mulxq 16(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r2]\n\t"
          "adoxq %[hi], %[r3]\n\t"
          "mulxq 24(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r3]\n\t"
          "adoxq %[hi], %[r4]\n\t"
          "movl $0, %k[lo]\n\t"
          "adcxq %[lo], %[r4]\n\t"
          "adoxq %[lo], %[r5]\n\t"
          "adcxq %[lo], %[r5]\n\t"
          "movq %[r0], %%rdx\n\t"
          "imulq %[m0inv], %%rdx\n\t"
          "xorl %k[lo], %k[lo]\n\t"
          "mulxq 0(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r0]\n\t"
          "adoxq %[hi], %[r1]\n\t"
          "mulxq 8(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r1]\n\t"
          "adoxq %[hi], %[r2]\n\t"
          "mulxq 16(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r2]\n\t"
          "adoxq %[hi], %[r3]\n\t"
          "mulxq 24(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r3]\n\t"
          "adoxq %[hi], %[r4]\n\t"
          "movl $0, %k[lo]\n\t"
          "adcxq %[lo], %[r4]\n\t"
          "adoxq %[lo], %[r5]\n\t"
          "adcxq %[lo], %[r5]\n\t"
          "movq 8(%[b]), %%rdx\n\t"
          "xorl %k[lo], %k[lo]\n\t"
          "mulxq 0(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r1]\n\t"
          "adoxq %[hi], %[r2]\n\t"
          "mulxq 8(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r2]\n\t"
          "adoxq %[hi], %[r3]\n\t"
          "mulxq 16(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r3]\n\t"
          "adoxq %[hi], %[r4]\n\t"
          "mulxq 24(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r4]\n\t"
          "adoxq %[hi], %[r5]\n\t"
          "movl $0, %k[lo]\n\t"
          "adcxq %[lo], %[r5]\n\t"
          "adoxq %[lo], %[r0]\n\t"
          "adcxq %[lo], %[r0]\n\t"
          "movq %[r1], %%rdx\n\t"
          "imulq %[m0inv], %%rdx\n\t"
          "xorl %k[lo], %k[lo]\n\t"
          "mulxq 0(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r1]\n\t"
          "adoxq %[hi], %[r2]\n\t"
          "mulxq 8(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r2]\n\t"
          "adoxq %[hi], %[r3]\n\t"
          "mulxq 16(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r3]\n\t"
          "adoxq %[hi], %[r4]\n\t"
          "mulxq 24(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r4]\n\t"
          "adoxq %[hi], %[r5]\n\t"
          "movl $0, %k[lo]\n\t"
          "adcxq %[lo], %[r5]\n\t"
          "adoxq %[lo], %[r0]\n\t"
          "adcxq %[lo], %[r0]\n\t"
          "movq 16(%[b]), %%rdx\n\t"
          "xorl %k[lo], %k[lo]\n\t"
          "mulxq 0(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r2]\n\t"
          "adoxq %[hi], %[r3]\n\t"
          "mulxq 8(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r3]\n\t"
          "adoxq %[hi], %[r4]\n\t"
          "mulxq 16(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r4]\n\t"
          "adoxq %[hi], %[r5]\n\t"
          "mulxq 24(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r5]\n\t"
          "adoxq %[hi], %[r0]\n\t"
          "movl $0, %k[lo]\n\t"
          "adcxq %[lo], %[r0]\n\t"
          "adoxq %[lo], %[r1]\n\t"
          "adcxq %[lo], %[r1]\n\t"
          "movq %[r2], %%rdx\n\t"
          "imulq %[m0inv], %%rdx\n\t"
          "xorl %k[lo], %k[lo]\n\t"
          "mulxq 0(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r2]\n\t"
          "adoxq %[hi], %[r3]\n\t"
          "mulxq 8(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r3]\n\t"
          "adoxq %[hi], %[r4]\n\t"
          "mulxq 16(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r4]\n\t"
          "adoxq %[hi], %[r5]\n\t"
          "mulxq 24(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r5]\n\t"
          "adoxq %[hi], %[r0]\n\t"
          "movl $0, %k[lo]\n\t"
          "adcxq %[lo], %[r0]\n\t"
          "adoxq %[lo], %[r1]\n\t"
          "adcxq %[lo], %[r1]\n\t"
          "movq 24(%[b]), %%rdx\n\t"
          "xorl %k[lo], %k[lo]\n\t"
          "mulxq 0(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r3]\n\t"
          "adoxq %[hi], %[r4]\n\t"
          "mulxq 8(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r4]\n\t"
          "adoxq %[hi], %[r5]\n\t"
          "mulxq 16(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r5]\n\t"
          "adoxq %[hi], %[r0]\n\t"
          "mulxq 24(%[a]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r0]\n\t"
          "adoxq %[hi], %[r1]\n\t"
          "movl $0, %k[lo]\n\t"
          "adcxq %[lo], %[r1]\n\t"
          "adoxq %[lo], %[r2]\n\t"
          "adcxq %[lo], %[r2]\n\t"
          "movq %[r3], %%rdx\n\t"
          "imulq %[m0inv], %%rdx\n\t"
          "xorl %k[lo], %k[lo]\n\t"
          "mulxq 0(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r3]\n\t"
          "adoxq %[hi], %[r4]\n\t"
          "mulxq 8(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r4]\n\t"
          "adoxq %[hi], %[r5]\n\t"
          "mulxq 16(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r5]\n\t"
          "adoxq %[hi], %[r0]\n\t"
          "mulxq 24(%[m]), %[lo], %[hi]\n\t"
          "adcxq %[lo], %[r0]\n\t"
          "adoxq %[hi], %[r1]\n\t"
          "movl $0, %k[lo]\n\t"
          "adcxq %[lo], %[r1]\n\t"
          "adoxq %[lo], %[r2]\n\t"
          "adcxq %[lo], %[r2]\n\t"
          : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [r4] "+&r"(r4),
            [r5] "+&r"(r5), [lo] "=&r"(lo), [hi] "=&r"(hi)
          : [a] "r"(a.v), [b] "r"(b.v), [m] "r"(M.m.v), [m0inv] "m"(M.m0inv)
          : "rdx", "cc", "memory");
    }
    // After four rounds t is r4, r5, r0, r1 with r2 on top; t < 2m.
    Elem<N> low{{r4, r5, r0, r1}};
    Elem<N> reduced;
    const Limb borrow = sub_raw(reduced, low, M.m);
    const Limb keep_low = mask_if_zero(r2) & (0 - borrow);
    select(r, keep_low, low, reduced);
  }

  // Four limbs (SM2): the block of assembly above. Eight (ECC512): the
  // portable loop, which this file's flags let the compiler build with MULX;
  // rows of ADCX/ADOX with the eight limbs loaded and stored around each
  // addition measured slower than it (bench/bench_ecc_field.cpp).
  template <bool kQisT0>
  static void mul_impl(Elem<N>& r, const Elem<N>& a, const Elem<N>& b, const Modulus<N>& M) {
    if constexpr (N == 4) {
      mul4<kQisT0>(r, a, b, M);
    } else {
      MontMul<Portable, N>::template mul_impl<kQisT0>(r, a, b, M);
    }
  }
};

}  // namespace lumetra::ecc
