#include "Lumetra/ecc/moduli.h"

#include "Lumetra/curve/registry.h"
#include "Lumetra/ecc/ops.h"

namespace lumetra::ecc {

const CurveModuli<4>& sm2_moduli() {
  static const CurveModuli<4> moduli{make_modulus<4>(SM2_CURVE.p), make_modulus<4>(SM2_CURVE.n)};
  return moduli;
}

const CurveModuli<8>& gmecc512_moduli() {
  static const CurveModuli<8> moduli{make_modulus<8>(GMECC512_CURVE.p),
                                     make_modulus<8>(GMECC512_CURVE.n)};
  return moduli;
}

// width() lives here until the point operations define it beside the rest of
// ops.h; whichever lands second drops its copy.
std::size_t width(CurveId curve) { return curve == CurveId::Sm2 ? 32 : 64; }

}  // namespace lumetra::ecc
