// Helpers shared by the encryption, key exchange and point check tests: the
// two curves as test parameters (the library's facade for what each curve is,
// and the curve's own entry points that these tests exercise), and the
// example curve of the published encryption and key agreement examples.
#pragma once

#include <array>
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

// One curve: its entry points and facade (support/curve_doors.h).
using Curve = CurveDoors;
inline const Curve& kSm2 = kSm2Doors;
inline const Curve& kEcc512 = kEcc512Doors;

// The curve of the other parameter.
inline const Curve& other_curve(const Curve& c) { return other_doors(c); }

class WithGroups : public WithCurveGroups<Curve> {
 protected:
  const Curve& curve() const { return GetParam(); }
  const EC_GROUP* group() const { return GetParam().group(); }
  KeyPair new_key() const { return random_key(*curve().facade); }
};

// The example curve of the published encryption and key agreement examples
// (tests/data/example_curve_domain.vec), under a profile that differs from the
// SM2 one only in its domain. It is built into the SM2 slot for the object's
// lifetime; both slots are empty before and after.
class ExampleCurve {
 public:
  ExampleCurve() {
    const Domain d = file_domain("example_curve_domain.vec");
    const Bytes* fields[] = {&d.p, &d.a, &d.b, &d.gx, &d.gy, &d.n};
    for (std::size_t i = 0; i < texts_.size(); ++i) texts_[i] = to_hex(*fields[i]);
    domain_ = {texts_[0].c_str(), texts_[1].c_str(), texts_[2].c_str(),    texts_[3].c_str(),
               texts_[4].c_str(), texts_[5].c_str(), static_cast<int>(d.h)};
    profile_ = lumetra::curve::kSm2Profile;
    profile_.domain = &domain_;
    CurveRegistry_ReleaseAll();
    built_ = lumetra::curve::init_group(profile_) == 0 && profile_.group() != nullptr;
  }
  ~ExampleCurve() { CurveRegistry_ReleaseAll(); }
  ExampleCurve(const ExampleCurve&) = delete;
  ExampleCurve& operator=(const ExampleCurve&) = delete;

  bool built() const { return built_; }
  const lumetra::curve::CurveProfile& profile() const { return profile_; }
  const EC_GROUP* group() const { return profile_.group(); }

 private:
  std::array<std::string, 6> texts_;
  CurveDomain domain_{};
  lumetra::curve::CurveProfile profile_{};
  bool built_ = false;
};

}  // namespace pke_test
