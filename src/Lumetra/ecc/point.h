// Point arithmetic on a short Weierstrass curve y^2 = x^3 - 3x + b over the
// field of a Modulus<N>, in Jacobian coordinates: (X, Y, Z) stands for the
// affine point (X/Z^2, Y/Z^3), and Z = 0 is the point at infinity. Every
// coordinate is a field element in Montgomery form. None of the formulas uses
// b, so they also give the group law of any curve with a = -3 through the
// points given.
//
// Two kinds of addition:
//  - add_ct / madd_ct take the doubling (P == Q), opposite points (the result
//    is then infinity) and the point at infinity as either input without a
//    branch or a memory index that depends on the points: every case is
//    computed and the right one selected with masks. For secret scalars.
//  - add_vt / madd_vt branch on those cases. For public inputs only.
//
// The templates take the field's backend (see field.h): instantiate them once
// per backend, in a translation unit compiled for it.
#pragma once

#include <cstddef>

#include "Lumetra/ecc/field.h"

namespace lumetra::ecc {

template <std::size_t N>
struct Jacobian {
  Elem<N> x, y, z;
};

template <std::size_t N>
struct Affine {
  Elem<N> x, y;
};

// r = mask ? a : b for points (mask all ones or all zeros).
template <std::size_t N>
inline void select_point(Jacobian<N>& r, Limb mask, const Jacobian<N>& a, const Jacobian<N>& b) {
  select(r.x, mask, a.x, b.x);
  select(r.y, mask, a.y, b.y);
  select(r.z, mask, a.z, b.z);
}

template <class B, std::size_t N>
struct PointOps {
  using E = Elem<N>;
  using J = Jacobian<N>;
  using A = Affine<N>;

  static void mul(E& r, const E& a, const E& b, const Modulus<N>& M) { mont_mul<B>(r, a, b, M); }
  static void sqr(E& r, const E& a, const Modulus<N>& M) { mont_sqr<B>(r, a, M); }
  static void add(E& r, const E& a, const E& b, const Modulus<N>& M) { mod_add(r, a, b, M); }
  static void sub(E& r, const E& a, const E& b, const Modulus<N>& M) { mod_sub(r, a, b, M); }

  // r = 2p with a = -3 (3M + 5S):
  //   delta = Z^2, gamma = Y^2, beta = X·gamma, alpha = 3(X - delta)(X + delta)
  //   X3 = alpha^2 - 8·beta
  //   Z3 = (Y + Z)^2 - gamma - delta
  //   Y3 = alpha·(4·beta - X3) - 8·gamma^2
  // Infinity (Z = 0) gives Z3 = 2YZ = 0, and so does a point with Y = 0.
  // r may alias p.
  static void dbl(J& r, const J& p, const Modulus<N>& M) {
    E delta, gamma, beta, alpha, t0, t1;
    sqr(delta, p.z, M);
    sqr(gamma, p.y, M);
    mul(beta, p.x, gamma, M);
    sub(t0, p.x, delta, M);
    add(t1, p.x, delta, M);
    mul(alpha, t0, t1, M);
    add(t0, alpha, alpha, M);
    add(alpha, t0, alpha, M);  // alpha = 3(X - delta)(X + delta)
    E z3;
    add(t0, p.y, p.z, M);
    sqr(t1, t0, M);
    sub(t1, t1, gamma, M);
    sub(z3, t1, delta, M);  // Z3 = (Y + Z)^2 - gamma - delta
    add(beta, beta, beta, M);
    add(beta, beta, beta, M);  // beta = 4·beta
    E x3;
    sqr(x3, alpha, M);
    add(t0, beta, beta, M);
    sub(x3, x3, t0, M);  // X3 = alpha^2 - 8·beta
    sub(t0, beta, x3, M);
    mul(t1, alpha, t0, M);  // alpha·(4·beta - X3)
    sqr(t0, gamma, M);
    add(t0, t0, t0, M);
    add(t0, t0, t0, M);
    add(t0, t0, t0, M);  // 8·gamma^2
    sub(r.y, t1, t0, M);
    r.x = x3;
    r.z = z3;
  }

  // r = 2q for an affine q (1M + 5S), with a = -3:
  //   XX = X^2, YY = Y^2, S = 2((X + YY)^2 - XX - YY^2), M = 3·XX - 3
  //   X3 = M^2 - 2S, Y3 = M·(S - X3) - 8·YY^2, Z3 = 2Y
  static void dbl_affine(J& r, const A& q, const Modulus<N>& M) {
    E xx, yy, yyyy, s, m, t;
    sqr(xx, q.x, M);
    sqr(yy, q.y, M);
    sqr(yyyy, yy, M);
    add(t, q.x, yy, M);
    sqr(s, t, M);
    sub(s, s, xx, M);
    sub(s, s, yyyy, M);
    add(s, s, s, M);
    add(m, xx, xx, M);
    add(m, m, xx, M);
    add(t, M.one, M.one, M);
    add(t, t, M.one, M);
    sub(m, m, t, M);  // M = 3·XX + a
    sqr(r.x, m, M);
    add(t, s, s, M);
    sub(r.x, r.x, t, M);
    sub(t, s, r.x, M);
    mul(r.y, m, t, M);
    add(yyyy, yyyy, yyyy, M);
    add(yyyy, yyyy, yyyy, M);
    add(yyyy, yyyy, yyyy, M);
    sub(r.y, r.y, yyyy, M);
    add(r.z, q.y, q.y, M);
  }

  // The general sum of two points in Jacobian coordinates (11M + 5S):
  //   U1 = X1·Z2^2, U2 = X2·Z1^2, S1 = Y1·Z2^3, S2 = Y2·Z1^3
  //   H = U2 - U1, I = (2H)^2, J = H·I, rr = 2(S2 - S1), V = U1·I
  //   X3 = rr^2 - J - 2V, Y3 = rr·(V - X3) - 2·S1·J, Z3 = 2·Z1·Z2·H
  // Correct when neither input is infinity and p != q; for p == -q it gives
  // Z3 = 0 (infinity). h_zero and r_zero tell whether H and rr vanished:
  // both together mean p == q, which needs the doubling instead.
  static void add_core(J& r, const J& p, const J& q, Limb& h_zero, Limb& r_zero,
                       const Modulus<N>& M) {
    E z1z1, z2z2, u1, u2, s1, s2, h, i, j, rr, v, t;
    sqr(z1z1, p.z, M);
    sqr(z2z2, q.z, M);
    mul(u1, p.x, z2z2, M);
    mul(u2, q.x, z1z1, M);
    mul(t, q.z, z2z2, M);
    mul(s1, p.y, t, M);
    mul(t, p.z, z1z1, M);
    mul(s2, q.y, t, M);
    sub(h, u2, u1, M);
    sub(rr, s2, s1, M);
    h_zero = is_zero(h);
    r_zero = is_zero(rr);
    add(rr, rr, rr, M);
    add(t, h, h, M);
    sqr(i, t, M);
    mul(j, h, i, M);
    mul(v, u1, i, M);
    E x3, y3, z3;
    sqr(x3, rr, M);
    sub(x3, x3, j, M);
    sub(x3, x3, v, M);
    sub(x3, x3, v, M);
    sub(t, v, x3, M);
    mul(y3, rr, t, M);
    mul(t, s1, j, M);
    add(t, t, t, M);
    sub(y3, y3, t, M);
    mul(t, p.z, q.z, M);
    add(t, t, t, M);
    mul(z3, t, h, M);
    r.x = x3;
    r.y = y3;
    r.z = z3;
  }

  // The sum of a Jacobian point and an affine one (7M + 4S):
  //   U2 = X2·Z1^2, S2 = Y2·Z1^3, H = U2 - X1, HH = H^2, I = 4·HH, J = H·I
  //   rr = 2(S2 - Y1), V = X1·I
  //   X3 = rr^2 - J - 2V, Y3 = rr·(V - X3) - 2·Y1·J, Z3 = (Z1 + H)^2 - Z1^2 - HH
  // With the same cases as add_core.
  static void madd_core(J& r, const J& p, const A& q, Limb& h_zero, Limb& r_zero,
                        const Modulus<N>& M) {
    E z1z1, u2, s2, h, hh, i, j, rr, v, t;
    sqr(z1z1, p.z, M);
    mul(u2, q.x, z1z1, M);
    mul(t, p.z, z1z1, M);
    mul(s2, q.y, t, M);
    sub(h, u2, p.x, M);
    sub(rr, s2, p.y, M);
    h_zero = is_zero(h);
    r_zero = is_zero(rr);
    add(rr, rr, rr, M);
    sqr(hh, h, M);
    add(i, hh, hh, M);
    add(i, i, i, M);
    mul(j, h, i, M);
    mul(v, p.x, i, M);
    E x3, y3, z3;
    sqr(x3, rr, M);
    sub(x3, x3, j, M);
    sub(x3, x3, v, M);
    sub(x3, x3, v, M);
    sub(t, v, x3, M);
    mul(y3, rr, t, M);
    mul(t, p.y, j, M);
    add(t, t, t, M);
    sub(y3, y3, t, M);
    add(t, p.z, h, M);
    sqr(z3, t, M);
    sub(z3, z3, z1z1, M);
    sub(z3, z3, hh, M);
    r.x = x3;
    r.y = y3;
    r.z = z3;
  }

  // r = p + q for any p, q (constant time). r may alias p or q.
  static void add_ct(J& r, const J& p, const J& q, const Modulus<N>& M) {
    Limb h_zero, r_zero;
    J sum, twice;
    add_core(sum, p, q, h_zero, r_zero, M);
    dbl(twice, p, M);
    const Limb p_inf = is_zero(p.z);
    const Limb q_inf = is_zero(q.z);
    select_point(sum, h_zero & r_zero, twice, sum);
    select_point(sum, p_inf, q, sum);
    select_point(r, q_inf, p, sum);
  }

  // r = p + q for q affine, or for q the point at infinity when q_inf is all
  // ones (constant time). r may alias p.
  static void madd_ct(J& r, const J& p, const A& q, Limb q_inf, const Modulus<N>& M) {
    Limb h_zero, r_zero;
    J sum, twice;
    madd_core(sum, p, q, h_zero, r_zero, M);
    dbl_affine(twice, q, M);  // p == q here when it is used
    J lifted;
    lifted.x = q.x;
    lifted.y = q.y;
    lifted.z = M.one;
    const Limb p_inf = is_zero(p.z);
    select_point(sum, h_zero & r_zero, twice, sum);
    select_point(sum, p_inf, lifted, sum);
    select_point(r, q_inf, p, sum);
  }

  // r = p + q, branching on the cases (public points only). r may alias p or q.
  static void add_vt(J& r, const J& p, const J& q, const Modulus<N>& M) {
    if (is_zero(p.z)) {
      r = q;
      return;
    }
    if (is_zero(q.z)) {
      r = p;
      return;
    }
    Limb h_zero, r_zero;
    J sum;
    add_core(sum, p, q, h_zero, r_zero, M);
    sum_or_double_vt(r, sum, p, h_zero, r_zero, M);
  }

  // r = p + q for q affine (public points only). r may alias p.
  static void madd_vt(J& r, const J& p, const A& q, const Modulus<N>& M) {
    if (is_zero(p.z)) {
      r.x = q.x;
      r.y = q.y;
      r.z = M.one;
      return;
    }
    Limb h_zero, r_zero;
    J sum;
    madd_core(sum, p, q, h_zero, r_zero, M);
    sum_or_double_vt(r, sum, p, h_zero, r_zero, M);
  }

  // The end of a public addition: the formulas' sum, unless they met p == q
  // (H = 0 and R = 0), where the result is the doubling of p. p == -q leaves
  // the sum's Z3 = 0, the point at infinity. r may alias p.
  static void sum_or_double_vt(J& r, const J& sum, const J& p, Limb h_zero, Limb r_zero,
                               const Modulus<N>& M) {
    if (h_zero && r_zero) {
      dbl(r, p, M);
    } else {
      r = sum;
    }
  }

  // The affine coordinates of p (not infinity), still in Montgomery form:
  // x = X/Z^2, y = Y/Z^3, with one inversion.
  static void to_affine(A& r, const J& p, const Modulus<N>& M) {
    E zinv, zinv2, t;
    mont_inv<B>(zinv, p.z, M);
    sqr(zinv2, zinv, M);
    mul(r.x, p.x, zinv2, M);
    mul(t, zinv2, zinv, M);
    mul(r.y, p.y, t, M);
  }
};

}  // namespace lumetra::ecc
