#include "Lumetra/curve/profile.h"
#include "Lumetra/curve_types.h"

namespace lumetra::curve {

const CurveProfile kSm2Profile = {
    "SM2", CurveSlot::Sm2,  &SM2_CURVE,        32, ZY_FINAL_SM3, ZY_FINAL_SM3, 16,
    72,    SM2SIGN_DATA_it, ecc::CurveId::Sm2,
};

const CurveProfile kGmEcc512Profile = {
    "ECC512", CurveSlot::GmEcc512,  &GMECC512_CURVE,        64, ZY_FINAL_512, ZY_FINAL_256, -1,
    137,      GMECC512SIGN_DATA_it, ecc::CurveId::GmEcc512,
};

// The one place where a profile meets the curve of our own arithmetic: the
// constants there are those of SM2_CURVE and GMECC512_CURVE.
const ecc::CurveId* CurveProfile::own_arithmetic() const {
  const CurveDomain* own = ecc_curve == ecc::CurveId::Sm2 ? &SM2_CURVE : &GMECC512_CURVE;
  return domain == own ? &ecc_curve : nullptr;
}

}  // namespace lumetra::curve
