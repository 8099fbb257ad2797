// Support for the public-key page tests: the two curves as one test
// parameter (the library's curve objects), key pairs made by the library's
// generator, and curve arithmetic done with OpenSSL on the registry's groups,
// independent of the library's own signing and agreement code.
#pragma once

#include <QString>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Lumetra/curve.h"
#include "Lumetra/curve/profile.h"
#include "lib/test_support.h"
#include "page_fixture.h"

namespace lumetra {
// Test failures name the curve rather than the address of its object.
inline void PrintTo(const Curve* curve, std::ostream* os) {
  *os << (curve != nullptr ? curve->label() : std::string_view("(no curve)"));
}
}  // namespace lumetra

namespace page_test {

using Bytes = std::vector<std::uint8_t>;

// A test parameter: one of lumetra::Curve::all(). Suites over both curves are
// instantiated with testing::ValuesIn(lumetra::Curve::all()).
using CurveParam = const lumetra::Curve*;

inline std::string curveName(const testing::TestParamInfo<CurveParam>& info) {
  return std::string(info.param->label());
}

// The registry slot and the domain texts of a curve, for the checks done with
// OpenSSL.
inline CurveSlot slotOf(const lumetra::Curve& curve) { return curve.profile().slot; }
inline const CurveDomain& domainOf(const lumetra::Curve& curve) { return *curve.profile().domain; }

// The hash selector's id (1 SM3, 2 ZY512) of the curve's identity digest: the
// choice under which the hash page computes Z and ZM on that curve.
inline int hashAlgIdFor(const lumetra::Curve& curve) {
  return curve.id_digest() == ZY_FINAL_512 ? 2 : 1;
}

inline bool isSm2(const lumetra::Curve& curve) { return &curve == &lumetra::Curve::sm2(); }
inline bool isEcc512(const lumetra::Curve& curve) { return &curve == &lumetra::Curve::ecc512(); }

inline QString hexOf(const Bytes& bytes) { return QString::fromLatin1(pavrel_test::toHex(bytes)); }

inline Bytes bytesOfHex(const QString& hex) {
  const QByteArray b = QByteArray::fromHex(hex.toLatin1());
  return Bytes(b.begin(), b.end());
}

inline Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct KeyPair {
  Bytes d;   // w bytes
  Bytes xy;  // 2w bytes
  Bytes point() const { return concat(Bytes{0x04}, xy); }
  QString dHex() const { return hexOf(d); }
  QString xyHex() const { return hexOf(xy); }
};

inline KeyPair generateKeyPair(const lumetra::Curve& curve) {
  CurveScope scope;
  KeyPair kp;
  Bytes x(curve.width()), y(curve.width()), d(curve.width());
  std::size_t xn = x.size(), yn = y.size(), dn = d.size();
  EXPECT_EQ(curve.generate_key_pair(x.data(), &xn, y.data(), &yn, d.data(), &dn), 0);
  kp.d = d;
  kp.xy = concat(x, y);
  return kp;
}

using lumetra_test::bn;
using lumetra_test::Bn;
using lumetra_test::bn_bytes;
using lumetra_test::BnCtx;
using lumetra_test::Point;

// The digest e for which (r, s) is a valid signature under the public key
// x || y: with (x1, y1) = [s]G + [r + s]P, e = (r - x1) mod n (GB/T 32918.2,
// 6.1 B7 solved for e). Lets a test choose r and s freely, printable text
// for instance.
inline Bytes digestForSignature(const lumetra::Curve& curve, const Bytes& r, const Bytes& s,
                                const Bytes& xy) {
  CurveScope scope;
  const EC_GROUP* group = CurveRegistry::Group(slotOf(curve));
  EXPECT_NE(group, nullptr);
  if (group == nullptr) return {};
  BnCtx ctx(BN_CTX_new());
  const BIGNUM* n = EC_GROUP_get0_order(group);
  Bn br = bn(r), bs = bn(s);
  const auto w = static_cast<std::ptrdiff_t>(curve.width());
  Bn px = bn(Bytes(xy.begin(), xy.begin() + w));
  Bn py = bn(Bytes(xy.begin() + w, xy.end()));
  Point p(EC_POINT_new(group));
  EXPECT_EQ(EC_POINT_set_affine_coordinates(group, p.get(), px.get(), py.get(), ctx.get()), 1);
  Bn t(BN_new());
  EXPECT_EQ(BN_mod_add(t.get(), br.get(), bs.get(), n, ctx.get()), 1);
  Point q(EC_POINT_new(group));
  EXPECT_EQ(EC_POINT_mul(group, q.get(), bs.get(), p.get(), t.get(), ctx.get()), 1);
  Bn x1(BN_new());
  EXPECT_EQ(EC_POINT_get_affine_coordinates(group, q.get(), x1.get(), nullptr, ctx.get()), 1);
  Bn e(BN_new());
  EXPECT_EQ(BN_mod_sub(e.get(), br.get(), x1.get(), n, ctx.get()), 1);
  return bn_bytes(e.get(), curve.width());
}

// True when the octets 04 || x || y are a point of the curve, by OpenSSL.
inline bool onCurve(const lumetra::Curve& curve, const Bytes& octets) {
  CurveScope scope;
  const EC_GROUP* group = CurveRegistry::Group(slotOf(curve));
  if (group == nullptr) return false;
  BnCtx ctx(BN_CTX_new());
  Point p(EC_POINT_new(group));
  return EC_POINT_oct2point(group, p.get(), octets.data(), octets.size(), ctx.get()) == 1 &&
         EC_POINT_is_on_curve(group, p.get(), ctx.get()) == 1;
}

}  // namespace page_test
