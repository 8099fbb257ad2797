// Support for the public-key page tests: the two curves as one test
// parameter, key pairs made by the library's generator, and curve arithmetic
// done with OpenSSL on the registry's groups, independent of the library's
// own signing and agreement code.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "lib/test_support.h"
#include "page_fixture.h"

namespace page_test {

using Bytes = std::vector<std::uint8_t>;

struct CurveCase {
  const char* name;
  int keyAlgId;
  std::size_t width;  // bytes of a field element
  CurveSlot slot;
  int (*generate)(std::uint8_t*, std::size_t*, std::uint8_t*, std::size_t*, std::uint8_t*,
                  std::size_t*);
  ResultCode (*decrypt)(const std::uint8_t*, const std::uint8_t*, std::size_t, std::uint8_t*,
                        std::size_t*);
  ResultCode (*verify)(const std::uint8_t*, std::size_t, const std::uint8_t*, std::size_t,
                       const std::uint8_t*, const std::uint8_t*);
  // Z over the identity and a 04 || x || y key as the key agreement uses it (32 bytes).
  ResultCode (*agreementZ)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::size_t,
                           std::size_t);
  ResultCode (*exchange)(const std::uint8_t*, const std::uint8_t*, bool, const std::uint8_t*,
                         const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                         const std::uint8_t*, std::uint8_t*, std::uint8_t*, std::uint8_t*, int);
  int (*verifyCsr)(const std::uint8_t*, int);
  int (*verifyCert)(const std::uint8_t*, int, const std::uint8_t*, const std::uint8_t*);
};

inline ResultCode ecc512AgreementZ(std::uint8_t* out, const std::uint8_t* pub,
                                   const std::uint8_t* id, std::size_t idLength,
                                   std::size_t pubLength) {
  return GMECC512_ComputeZ(out, pub, id, idLength, pubLength, ZY_FINAL_256);
}

inline ResultCode sm2ExchangeWithLength(const std::uint8_t* a, const std::uint8_t* b, bool c,
                                        const std::uint8_t* d, const std::uint8_t* e,
                                        const std::uint8_t* f, const std::uint8_t* g,
                                        const std::uint8_t* h, std::uint8_t* key,
                                        std::uint8_t* c2, std::uint8_t* c3, int keyLength) {
  EXPECT_EQ(keyLength, 16);
  return SM2_KeyExchange(a, b, c, d, e, f, g, h, key, c2, c3);
}

inline int sm2VerifyCsr(const std::uint8_t* r, int n) { return OpenSSL_SM2VerifyCSR(r, n); }
inline int ecc512VerifyCsr(const std::uint8_t* r, int n) {
  return OpenSSL_GMECC512VerifyCSR(r, n);
}

inline const CurveCase kSm2Case{"SM2",
                                1,
                                32,
                                CurveSlot::Sm2,
                                &SM2_GenerateKeyPair,
                                &SM2_DecryptMessage,
                                &SM2_Verify,
                                &SM2_ComputeZ,
                                &sm2ExchangeWithLength,
                                &sm2VerifyCsr,
                                &OpenSSL_SM2VerifyCert};
inline const CurveCase kEcc512Case{"ECC512",
                                   2,
                                   64,
                                   CurveSlot::GmEcc512,
                                   &GMECC512_GenerateKeyPair,
                                   &GMECC512_DecryptMessage,
                                   &GMECC512_Verify,
                                   &ecc512AgreementZ,
                                   &GMECC512_KeyExchange,
                                   &ecc512VerifyCsr,
                                   &OpenSSL_GMECC512VerifyCert};

inline std::string curveName(const testing::TestParamInfo<CurveCase>& info) {
  return info.param.name;
}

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

inline KeyPair generateKeyPair(const CurveCase& curve) {
  CurveScope scope;
  KeyPair kp;
  Bytes x(curve.width), y(curve.width), d(curve.width);
  std::size_t xn = x.size(), yn = y.size(), dn = d.size();
  EXPECT_EQ(curve.generate(x.data(), &xn, y.data(), &yn, d.data(), &dn), 0);
  kp.d = d;
  kp.xy = concat(x, y);
  return kp;
}

using lumetra_test::bn;
using lumetra_test::bn_bytes;
using lumetra_test::Bn;
using lumetra_test::Free;
using lumetra_test::BnCtx;
using lumetra_test::Point;

// The digest e for which (r, s) is a valid signature under the public key
// x || y: with (x1, y1) = [s]G + [r + s]P, e = (r - x1) mod n (GB/T 32918.2,
// 6.1 B7 solved for e). Lets a test choose r and s freely, printable text
// for instance.
inline Bytes digestForSignature(const CurveCase& curve, const Bytes& r, const Bytes& s,
                                const Bytes& xy) {
  CurveScope scope;
  const EC_GROUP* group = CurveRegistry::Group(curve.slot);
  EXPECT_NE(group, nullptr);
  if (group == nullptr) return {};
  BnCtx ctx(BN_CTX_new());
  const BIGNUM* n = EC_GROUP_get0_order(group);
  Bn br = bn(r), bs = bn(s);
  Bn px = bn(Bytes(xy.begin(), xy.begin() + static_cast<std::ptrdiff_t>(curve.width)));
  Bn py = bn(Bytes(xy.begin() + static_cast<std::ptrdiff_t>(curve.width), xy.end()));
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
  return bn_bytes(e.get(), curve.width);
}

// True when the octets 04 || x || y are a point of the curve, by OpenSSL.
inline bool onCurve(const CurveCase& curve, const Bytes& octets) {
  CurveScope scope;
  const EC_GROUP* group = CurveRegistry::Group(curve.slot);
  if (group == nullptr) return false;
  BnCtx ctx(BN_CTX_new());
  Point p(EC_POINT_new(group));
  return EC_POINT_oct2point(group, p.get(), octets.data(), octets.size(), ctx.get()) == 1 &&
         EC_POINT_is_on_curve(group, p.get(), ctx.get()) == 1;
}

}  // namespace page_test
