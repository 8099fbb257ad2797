// The field and order arithmetic of one backend as byte-level calls, for the
// order functions of ops.h and for what checks and measures the backends
// against each other and against a big-number reference. Internal to the
// library.
//
// Values are big-endian w-byte strings (w = width(curve)). Each operation is
// the raw Montgomery function of field.h applied to its operands as they are,
// so its exact value is, with R = 2^(8w) and m the chosen modulus:
//   Mul      a·b·R^-1 mod m        Sqr      a²·R^-1 mod m
//   Add      (a + b) mod m         Sub      (a - b) mod m
//   Neg      -a mod m              Inv      R²·a^-1 mod m (0 for 0)
//   ToMont   a·R mod m             FromMont a·R^-1 mod m
//   InvPlain the same as Inv by square-and-multiply over every exponent bit
//            (the reference the windowed inversion is checked against)
//   Reduce   a mod m for any w-byte a
// Operands other than Reduce's must be below m; b is read only by Mul, Add
// and Sub. All run in time independent of the operands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Lumetra/ecc/ops.h"

namespace lumetra::ecc {

enum class Modulo { P, N };  // the field prime, the group order
enum class FieldOp { Mul, Sqr, Add, Sub, Neg, Inv, ToMont, FromMont, InvPlain, Reduce };

// The operations of ops.h's order_* (inputs as order_* takes them).
enum class OrderOp { Add, Sub, Mul, Inv, Reduce };

void field_apply_portable(CurveId curve, Modulo mod, FieldOp op, const std::uint8_t* a,
                          const std::uint8_t* b, std::uint8_t* r);
void order_apply_portable(CurveId curve, OrderOp op, const std::uint8_t* a, const std::uint8_t* b,
                          std::uint8_t* r);
// r = the result of |count| Mul (or Sqr) steps r ← op(r, b) from r = a, for
// measuring one operation without the byte conversions.
void field_chain_portable(CurveId curve, Modulo mod, FieldOp op, const std::uint8_t* a,
                          const std::uint8_t* b, std::uint8_t* r, std::size_t count);

// The same on the MulxAdx backend; call only when mulx_supported() (paths.h).
void field_apply_mulx(CurveId curve, Modulo mod, FieldOp op, const std::uint8_t* a,
                      const std::uint8_t* b, std::uint8_t* r);
void order_apply_mulx(CurveId curve, OrderOp op, const std::uint8_t* a, const std::uint8_t* b,
                      std::uint8_t* r);
void field_chain_mulx(CurveId curve, Modulo mod, FieldOp op, const std::uint8_t* a,
                      const std::uint8_t* b, std::uint8_t* r, std::size_t count);

// On the active path (use_mulx()).
void field_apply(CurveId curve, Modulo mod, FieldOp op, const std::uint8_t* a,
                 const std::uint8_t* b, std::uint8_t* r);
void field_chain(CurveId curve, Modulo mod, FieldOp op, const std::uint8_t* a,
                 const std::uint8_t* b, std::uint8_t* r, std::size_t count);

}  // namespace lumetra::ecc
