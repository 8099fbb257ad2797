// Helpers shared by the encryption, key exchange and point check tests: the
// two curves as test parameters and the expectations taken from their
// published layout.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "Lumetra/curve/profile.h"
#include "test_support.h"

namespace pke_test {

using namespace lumetra_test;

inline Bytes slice(const Bytes& b, std::size_t from, std::size_t length) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
               b.begin() + static_cast<std::ptrdiff_t>(from + length));
}

// The two curves, and what the tests expect of each from the published
// layout (not from the library's own profile).
struct Curve {
  const char* name;
  const lumetra::curve::CurveProfile* profile;
  const CurveDomain* domain;
  std::size_t width;          // 32 / 64
  std::size_t overhead;       // C1 + C3: 97 / 161
  CurveSlot slot;
};

inline const Curve kSm2{"SM2", &lumetra::curve::kSm2Profile, &SM2_CURVE, 32, 97, CurveSlot::Sm2};
inline const Curve kEcc512{"ECC512", &lumetra::curve::kGmEcc512Profile, &GMECC512_CURVE, 64, 161,
                           CurveSlot::GmEcc512};

inline void PrintTo(const Curve& c, std::ostream* os) { *os << c.name; }

inline std::string curve_name(const ::testing::TestParamInfo<Curve>& info) {
  return info.param.name;
}

class WithGroups : public WithCurveGroups<Curve> {
 protected:
  const Curve& curve() const { return GetParam(); }
  const EC_GROUP* group() const { return CurveRegistry::Group(GetParam().slot); }
  KeyPair new_key() const { return random_key(group(), curve().width); }
};

}  // namespace pke_test
