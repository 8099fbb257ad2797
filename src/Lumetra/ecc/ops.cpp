// The curve operations of ops.h: each picks its curve's data and the
// arithmetic path, and calls the one implementation (scalar_mul.h).
#include "Lumetra/ecc/ops.h"

#include "Lumetra/ecc/curve_data.h"
#include "Lumetra/ecc/scalar_mul.h"

namespace lumetra::ecc {

bool mul_base(CurveId curve, const std::uint8_t* k, std::uint8_t* x, std::uint8_t* y) {
  if (curve == CurveId::Sm2) return ScalarMul<Portable, 4>::mul_base(sm2_data(), k, x, y);
  return ScalarMul<Portable, 8>::mul_base(ecc512_data(), k, x, y);
}

bool mul_point(CurveId curve, const std::uint8_t* k, const std::uint8_t* px,
               const std::uint8_t* py, std::uint8_t* x, std::uint8_t* y) {
  if (curve == CurveId::Sm2) {
    return ScalarMul<Portable, 4>::mul_point(sm2_data(), k, px, py, x, y);
  }
  return ScalarMul<Portable, 8>::mul_point(ecc512_data(), k, px, py, x, y);
}

bool mul_double(CurveId curve, const std::uint8_t* s, const std::uint8_t* t,
                const std::uint8_t* px, const std::uint8_t* py, std::uint8_t* x, std::uint8_t* y) {
  if (curve == CurveId::Sm2) {
    return ScalarMul<Portable, 4>::mul_double(sm2_data(), s, t, px, py, x, y);
  }
  return ScalarMul<Portable, 8>::mul_double(ecc512_data(), s, t, px, py, x, y);
}

bool on_curve(CurveId curve, const std::uint8_t* x, const std::uint8_t* y) {
  if (curve == CurveId::Sm2) return ScalarMul<Portable, 4>::on_curve(sm2_data(), x, y);
  return ScalarMul<Portable, 8>::on_curve(ecc512_data(), x, y);
}

}  // namespace lumetra::ecc
