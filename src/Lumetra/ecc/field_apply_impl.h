// The bodies of field_apply.h's functions for one backend, included by the
// one translation unit of each backend (field_portable.cpp, field_mulx.cpp).
#pragma once

#include <openssl/crypto.h>

#include "Lumetra/ecc/field.h"
#include "Lumetra/ecc/field_apply.h"
#include "Lumetra/ecc/moduli.h"

namespace lumetra::ecc::field_apply_detail {

// Turns the Montgomery arithmetic of one backend into calls on big-endian byte strings. Each call
// loads its operands into a Wiped on the stack, computes on limbs and stores the result as its
// last step, so the output buffer may overlap an input. apply runs the field.h functions on
// operands as they stand, chain repeats one of them between a single pair of conversions, and
// order adds the conversions that keep the caller's values plain. The macro at the end defines the
// public functions, choosing curve and modulus, with N deduced from the modulus type.
template <std::size_t N>
struct Wiped {
  Elem<N> a{};
  Elem<N> b{};
  Elem<N> r{};
  // OPENSSL_cleanse rather than memset, because a compiler may drop a plain store to an object
  // that is about to die. It covers all three elements, including operands that order overwrites
  // in place.
  ~Wiped() { OPENSSL_cleanse(this, sizeof(*this)); }
};

// No conversion into or out of Montgomery form is added, so a caller chaining operations must
// track the factors of R itself.
template <class Backend, std::size_t N>
void apply(const Modulus<N>& M, FieldOp op, const std::uint8_t* a, const std::uint8_t* b,
           std::uint8_t* r) {
  Wiped<N> w;
  from_bytes(w.a, a);
  // For the other operations b is never dereferenced and w.b stays zero.
  if (op == FieldOp::Mul || op == FieldOp::Add || op == FieldOp::Sub) from_bytes(w.b, b);
  switch (op) {
    case FieldOp::Mul:
      mont_mul<Backend>(w.r, w.a, w.b, M);
      break;
    case FieldOp::Sqr:
      mont_sqr<Backend>(w.r, w.a, M);
      break;
    case FieldOp::Add:
      mod_add(w.r, w.a, w.b, M);
      break;
    case FieldOp::Sub:
      mod_sub(w.r, w.a, w.b, M);
      break;
    case FieldOp::Neg:
      mod_neg(w.r, w.a, M);
      break;
    case FieldOp::Inv:
      mont_inv<Backend>(w.r, w.a, M);
      break;
    case FieldOp::ToMont:
      to_mont<Backend>(w.r, w.a, M);
      break;
    case FieldOp::FromMont:
      from_mont<Backend>(w.r, w.a, M);
      break;
    case FieldOp::InvPlain:
      // Takes the same exponent m - 2 as mont_inv, so the two differ only in how they walk its
      // bits.
      mont_pow<Backend>(w.r, w.a, M.m_minus_2, M);
      break;
    case FieldOp::Reduce:
      reduce_below_r(w.r, w.a, M);
      break;
  }
  to_bytes(r, w.r);
}

// Computes a·(b·R^-1)^count for Mul: two steps give a·b²·R^-2. A count of zero returns a
// unchanged.
template <class Backend, std::size_t N>
void chain(const Modulus<N>& M, FieldOp op, const std::uint8_t* a, const std::uint8_t* b,
           std::uint8_t* r, std::size_t count) {
  Wiped<N> w;
  from_bytes(w.r, a);
  // Unlike in apply, b is read whatever the operation, so it must point to 8·N readable bytes even
  // for Sqr.
  from_bytes(w.b, b);
  if (op == FieldOp::Sqr) {
    // Working in place is allowed because the product is built in locals before r is written.
    for (std::size_t i = 0; i < count; ++i) mont_sqr<Backend>(w.r, w.r, M);
  } else if (op == FieldOp::Inv) {
    for (std::size_t i = 0; i < count; ++i) mont_inv<Backend>(w.r, w.r, M);
  } else {
    for (std::size_t i = 0; i < count; ++i) mont_mul<Backend>(w.r, w.r, w.b, M);
  }
  to_bytes(r, w.r);
}

// The order functions: a and b as ops.h takes them, results below n.
template <class Backend, std::size_t N>
void order(const Modulus<N>& M, OrderOp op, const std::uint8_t* a, const std::uint8_t* b,
           std::uint8_t* r) {
  Wiped<N> w;
  from_bytes(w.a, a);
  if (op != OrderOp::Inv && op != OrderOp::Reduce) from_bytes(w.b, b);
  switch (op) {
    case OrderOp::Add:
      // Either summand may be any w-byte value: reduce both first.
      reduce_below_r(w.a, w.a, M);
      reduce_below_r(w.b, w.b, M);
      // mod_add subtracts m at most once, which is enough only for summands below m: n + 1 and n +
      // 2 are first reduced to 1 and 2, giving 3.
      mod_add(w.r, w.a, w.b, M);
      break;
    case OrderOp::Sub:
      // Nothing is reduced here, unlike Add: mod_sub adds m back at most once, so both operands
      // must already be below n. For example, 2 - 5 gives n - 3.
      mod_sub(w.r, w.a, w.b, M);
      break;
    case OrderOp::Mul:
      // (a·R)·b·R^-1 = a·b
      to_mont<Backend>(w.a, w.a, M);
      // b stays plain, so the one factor R in w.a cancels and no from_mont is needed: 3 and 5 give
      // 3R·5·R^-1 = 15.
      mont_mul<Backend>(w.r, w.a, w.b, M);
      break;
    case OrderOp::Inv:
      to_mont<Backend>(w.a, w.a, M);
      // Inverts a·R to a^-1·R, still in Montgomery form; from_mont then removes the R. Zero passes
      // through all three steps as zero.
      mont_inv<Backend>(w.r, w.a, M);
      from_mont<Backend>(w.r, w.r, M);
      break;
    case OrderOp::Reduce:
      // The number of subtractions comes from the top limb of n alone: a top limb of 2^63 or more
      // gives one round.
      reduce_below_r(w.r, w.a, M);
      break;
  }
  to_bytes(r, w.r);
}

// Returns a reference into |moduli|, not a copy, so the result must not outlive that object.
template <std::size_t N>
const Modulus<N>& pick(const CurveModuli<N>& moduli, Modulo mod) {
  return mod == Modulo::P ? moduli.p : moduli.n;
}

}  // namespace lumetra::ecc::field_apply_detail

// Defines the field_apply.h functions of one backend: SUFFIX is portable or
// mulx, BACKEND the tag.
#define LUMETRA_FIELD_APPLY_DEFINE(SUFFIX, BACKEND)                                       \
  namespace lumetra::ecc {                                                                \
  void field_apply_##SUFFIX(CurveId curve, Modulo mod, FieldOp op, const std::uint8_t* a, \
                            const std::uint8_t* b, std::uint8_t* r) {                     \
    namespace d = field_apply_detail;                                                     \
    if (curve == CurveId::Sm2) {                                                          \
      d::apply<BACKEND>(d::pick(sm2_moduli(), mod), op, a, b, r);                         \
    } else {                                                                              \
      d::apply<BACKEND>(d::pick(gmecc512_moduli(), mod), op, a, b, r);                    \
    }                                                                                     \
  }                                                                                       \
  void field_chain_##SUFFIX(CurveId curve, Modulo mod, FieldOp op, const std::uint8_t* a, \
                            const std::uint8_t* b, std::uint8_t* r, std::size_t count) {  \
    namespace d = field_apply_detail;                                                     \
    if (curve == CurveId::Sm2) {                                                          \
      d::chain<BACKEND>(d::pick(sm2_moduli(), mod), op, a, b, r, count);                  \
    } else {                                                                              \
      d::chain<BACKEND>(d::pick(gmecc512_moduli(), mod), op, a, b, r, count);             \
    }                                                                                     \
  }                                                                                       \
  void order_apply_##SUFFIX(CurveId curve, OrderOp op, const std::uint8_t* a,             \
                            const std::uint8_t* b, std::uint8_t* r) {                     \
    namespace d = field_apply_detail;                                                     \
    if (curve == CurveId::Sm2) {                                                          \
      d::order<BACKEND>(sm2_moduli().n, op, a, b, r);                                     \
    } else {                                                                              \
      d::order<BACKEND>(gmecc512_moduli().n, op, a, b, r);                                \
    }                                                                                     \
  }                                                                                       \
  }
