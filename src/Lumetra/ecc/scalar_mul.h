// The scalar multiplications and the point check of ops.h as templates over
// the field's backend and the limb count. ops_portable.cpp and ops_mulx.cpp
// instantiate them once per backend; ops.cpp picks the curve's data and the
// backend. Byte arguments are big-endian, 8·N bytes each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Lumetra/ecc/curve_data.h"
#include "Lumetra/ecc/field.h"
#include "Lumetra/ecc/point.h"

namespace lumetra::ecc {

struct MulxAdx;  // field_mulx.h

template <class B, std::size_t N>
struct ScalarMul {
  static bool mul_base(const CurveData<N>& c, const std::uint8_t* k, std::uint8_t* x,
                       std::uint8_t* y);
  static bool mul_point(const CurveData<N>& c, const std::uint8_t* k, const std::uint8_t* px,
                        const std::uint8_t* py, std::uint8_t* x, std::uint8_t* y);
  static bool mul_double(const CurveData<N>& c, const std::uint8_t* s, const std::uint8_t* t,
                         const std::uint8_t* px, const std::uint8_t* py, std::uint8_t* x,
                         std::uint8_t* y);
  static bool on_curve(const CurveData<N>& c, const std::uint8_t* x, const std::uint8_t* y);
};

}  // namespace lumetra::ecc
