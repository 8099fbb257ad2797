// The curve operations of ops.h: each picks its curve's data and the
// arithmetic path, and calls the one implementation (scalar_mul.h).
#include "Lumetra/ecc/ops.h"

#include "Lumetra/ecc/curve_data.h"
#include "Lumetra/ecc/paths.h"
#include "Lumetra/ecc/scalar_mul.h"

namespace lumetra::ecc {
namespace {

// The implementation for the curve's limb count on the active path.
template <std::size_t N, class F>
bool on_path(F&& f) {
  if (use_mulx()) return f(ScalarMul<MulxAdx, N>{});
  return f(ScalarMul<Portable, N>{});
}

}  // namespace

bool mul_base(CurveId curve, const std::uint8_t* k, std::uint8_t* x, std::uint8_t* y) {
  if (curve == CurveId::Sm2) {
    return on_path<4>([&](auto s) { return s.mul_base(sm2_data(), k, x, y); });
  }
  return on_path<8>([&](auto s) { return s.mul_base(ecc512_data(), k, x, y); });
}

bool mul_point(CurveId curve, const std::uint8_t* k, const std::uint8_t* px, const std::uint8_t* py,
               std::uint8_t* x, std::uint8_t* y) {
  if (curve == CurveId::Sm2) {
    return on_path<4>([&](auto s) { return s.mul_point(sm2_data(), k, px, py, x, y); });
  }
  return on_path<8>([&](auto s) { return s.mul_point(ecc512_data(), k, px, py, x, y); });
}

bool mul_double(CurveId curve, const std::uint8_t* s, const std::uint8_t* t, const std::uint8_t* px,
                const std::uint8_t* py, std::uint8_t* x, std::uint8_t* y) {
  if (curve == CurveId::Sm2) {
    return on_path<4>([&](auto m) { return m.mul_double(sm2_data(), s, t, px, py, x, y); });
  }
  return on_path<8>([&](auto m) { return m.mul_double(ecc512_data(), s, t, px, py, x, y); });
}

bool on_curve(CurveId curve, const std::uint8_t* x, const std::uint8_t* y) {
  if (curve == CurveId::Sm2) {
    return on_path<4>([&](auto s) { return s.on_curve(sm2_data(), x, y); });
  }
  return on_path<8>([&](auto s) { return s.on_curve(ecc512_data(), x, y); });
}

}  // namespace lumetra::ecc
