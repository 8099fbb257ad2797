// Helpers for the curve-engine, identity digest and signature tests: the two
// curves as one test parameter, and an OpenSSL-side evaluation of the
// signature equation.
#pragma once

#include <ostream>
#include <string>

#include "Lumetra/curve/profile.h"
#include "test_support.h"

namespace sign_test {

using namespace lumetra_test;

// One curve: its entry points and facade (support/curve_doors.h).
using Curve = CurveDoors;
inline const Curve& kSm2 = kSm2Doors;
inline const Curve& kEcc512 = kEcc512Doors;

// The domain from outside the library (OpenSSL's SM2 group, the published
// ECC512 texts).
inline Domain domain(const Curve& c) { return published_domain(*c.facade); }

// Z over the public-key octets with the curve's identity digest.
inline ResultCode compute_z(const Curve& c, std::uint8_t* out, const Bytes& pub, const Bytes& id) {
  return c.compute_z(out, pub.data(), id.data(), id.size(), pub.size());
}

inline KeyPair key_from_scalar(const Curve& c, const BIGNUM* d) {
  return lumetra_test::key_from_scalar(*c.facade, d);
}

inline KeyPair random_key(const Curve& c) { return lumetra_test::random_key(*c.facade); }

// The curve order n - |minus| as w bytes, from the published domain.
inline Bytes order_minus(const Curve& c, unsigned long minus) {
  return lumetra_test::order_minus(*c.facade, minus);
}

// The verification equation of GB/T 32918.2 evaluated with OpenSSL's own
// arithmetic: x of [s]G + [(r + s) mod n]P, plus e, modulo n, equals r. A
// consistency check, not an oracle: it restates the equation the code under
// test implements (with OpenSSL's arithmetic instead of ours), so it catches
// faults in our arithmetic and byte forms but not a misreading of the
// equation itself. On the SM2 curve the published example and OpenSSL's own
// SM2 signatures are the oracles.
inline bool signature_equation_consistent(const Curve& c, const Bytes& e, const Bytes& sig,
                                          const Bytes& x, const Bytes& y) {
  const EC_GROUP* g = c.group();
  const std::size_t w = c.width();
  BnCtx ctx(BN_CTX_new());
  Bn n = bn(domain(c).n);
  Bn r = bn(Bytes(sig.begin(), sig.begin() + static_cast<long>(w)));
  Bn s = bn(Bytes(sig.begin() + static_cast<long>(w), sig.end()));
  Bn t(BN_new()), x1(BN_new()), v(BN_new());
  Point p(EC_POINT_new(g)), sum(EC_POINT_new(g));
  EXPECT_EQ(EC_POINT_set_affine_coordinates(g, p.get(), bn(x).get(), bn(y).get(), ctx.get()), 1);
  EXPECT_EQ(BN_mod_add(t.get(), r.get(), s.get(), n.get(), ctx.get()), 1);
  EXPECT_EQ(EC_POINT_mul(g, sum.get(), s.get(), p.get(), t.get(), ctx.get()), 1);
  EXPECT_EQ(EC_POINT_get_affine_coordinates(g, sum.get(), x1.get(), nullptr, ctx.get()), 1);
  EXPECT_EQ(BN_mod_add(v.get(), bn(e).get(), x1.get(), n.get(), ctx.get()), 1);
  return BN_cmp(v.get(), r.get()) == 0;
}

class WithGroups : public WithCurveGroups<Curve> {
 protected:
  const Curve& curve() const { return GetParam(); }
};

}  // namespace sign_test
