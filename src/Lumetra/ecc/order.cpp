// Arithmetic modulo the group order n (ops.h), on the active path.
#include "Lumetra/ecc/field_apply.h"
#include "Lumetra/ecc/ops.h"
#include "Lumetra/ecc/paths.h"

namespace lumetra::ecc {
namespace {

// Reads the path once per call, so a switch by force_path takes effect from the next operation and
// never splits one between backends. The pointers go through unchecked, b included, which is null
// for the one-operand operations.
void order_apply(CurveId curve, OrderOp op, const std::uint8_t* a, const std::uint8_t* b,
                 std::uint8_t* r) {
  if (use_mulx()) {
    order_apply_mulx(curve, op, a, b, r);
  } else {
    order_apply_portable(curve, op, a, b, r);
  }
}

}  // namespace

void order_add(CurveId curve, const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* r) {
  order_apply(curve, OrderOp::Add, a, b, r);
}

void order_sub(CurveId curve, const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* r) {
  order_apply(curve, OrderOp::Sub, a, b, r);
}

void order_mul(CurveId curve, const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* r) {
  order_apply(curve, OrderOp::Mul, a, b, r);
}

// There is no second operand, so b goes down as null; a backend must not read b for Inv or Reduce.
void order_inv(CurveId curve, const std::uint8_t* a, std::uint8_t* r) {
  order_apply(curve, OrderOp::Inv, a, nullptr, r);
}

void order_reduce(CurveId curve, const std::uint8_t* a, std::uint8_t* r) {
  order_apply(curve, OrderOp::Reduce, a, nullptr, r);
}

// Same dispatch as order_apply, but the caller also names the modulus through mod.
void field_apply(CurveId curve, Modulo mod, FieldOp op, const std::uint8_t* a,
                 const std::uint8_t* b, std::uint8_t* r) {
  if (use_mulx()) {
    field_apply_mulx(curve, mod, op, a, b, r);
  } else {
    field_apply_portable(curve, mod, op, a, b, r);
  }
}

// The path is tested once and count is handed to the backend whole, so a chain stays on one
// backend even if another thread forces the path meanwhile.
void field_chain(CurveId curve, Modulo mod, FieldOp op, const std::uint8_t* a,
                 const std::uint8_t* b, std::uint8_t* r, std::size_t count) {
  if (use_mulx()) {
    field_chain_mulx(curve, mod, op, a, b, r, count);
  } else {
    field_chain_portable(curve, mod, op, a, b, r, count);
  }
}

}  // namespace lumetra::ecc
