// The point operations on the MULX/ADX field arithmetic. Built with -mbmi2
// -madx; ops.cpp calls into it only when use_mulx() is true.
#include "Lumetra/ecc/field_mulx.h"
#include "Lumetra/ecc/scalar_mul_impl.h"

namespace lumetra::ecc {

template struct ScalarMul<MulxAdx, 4>;
template struct ScalarMul<MulxAdx, 8>;

}  // namespace lumetra::ecc
