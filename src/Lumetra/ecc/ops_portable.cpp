// The point operations on the portable field arithmetic.
#include "Lumetra/ecc/scalar_mul_impl.h"

namespace lumetra::ecc {

template struct ScalarMul<Portable, 4>;
template struct ScalarMul<Portable, 8>;

}  // namespace lumetra::ecc
