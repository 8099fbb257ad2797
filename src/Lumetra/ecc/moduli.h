// The field prime p and the group order n of each curve as Montgomery moduli,
// built once per process from the curve's domain text. Internal to the
// library.
#pragma once

#include <cstddef>

#include "Lumetra/ecc/field.h"

namespace lumetra::ecc {

template <std::size_t N>
struct CurveModuli {
  Modulus<N> p;
  Modulus<N> n;
};

const CurveModuli<4>& sm2_moduli();
const CurveModuli<8>& gmecc512_moduli();

}  // namespace lumetra::ecc
