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

// One curve: the library's facade for what the curve is (name, widths,
// digests, the longest DER signature), and the curve's own entry points,
// which these tests exercise.
struct Curve {
  const lumetra::Curve* facade;
  int (*init_group)();
  ResultCode (*sign)(const std::uint8_t*, std::size_t, const std::uint8_t*, std::uint8_t*);
  ResultCode (*verify)(const std::uint8_t*, std::size_t, const std::uint8_t*, std::size_t,
                       const std::uint8_t*, const std::uint8_t*);
  int (*keygen)(std::uint8_t*, std::size_t*, std::uint8_t*, std::size_t*, std::uint8_t*,
                std::size_t*);
  int (*encode_der)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, int*);
  int (*decode_der)(const std::uint8_t*, int, std::uint8_t*, int*, std::uint8_t*, int*);
  ResultCode (*octets_to_point)(std::size_t, BN_CTX*, const std::uint8_t*, EC_POINT*);
  // Z with the curve's identity digest: out, pub, id, id length, pub length.
  ResultCode (*compute_z)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::size_t,
                          std::size_t);
  ResultCode (*compute_zm)(const std::uint8_t*, std::size_t, const std::uint8_t*,
                           const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t*);
  EVP_PKEY* (*public_key_from_xy)(const std::uint8_t*, const std::uint8_t*);

  std::size_t width() const { return facade->width(); }
  std::size_t digest_length() const { return facade->id_digest_length(); }
  ZyFinalType id_digest() const { return facade->id_digest(); }
  const EC_GROUP* group() const { return group_of(*facade); }
  // The domain from outside the library (OpenSSL's SM2 group, the published
  // ECC512 texts).
  Domain domain() const { return published_domain(*facade); }
};

// GMECC512_ComputeZ with the identity digest (ZY512), the one the signature
// path uses; the key agreement's ZY256 form is tested on its own.
inline ResultCode ecc512_compute_z(std::uint8_t* out, const std::uint8_t* pub,
                                   const std::uint8_t* id, std::size_t idLength,
                                   std::size_t pubLength) {
  return GMECC512_ComputeZ(out, pub, id, idLength, pubLength, lumetra::Curve::ecc512().id_digest());
}

// Z over the public-key octets with the curve's identity digest.
inline ResultCode compute_z(const Curve& c, std::uint8_t* out, const Bytes& pub, const Bytes& id) {
  return c.compute_z(out, pub.data(), id.data(), id.size(), pub.size());
}

inline const Curve kSm2{&lumetra::Curve::sm2(),
                        SM2_InitGroup,
                        SM2_Sign,
                        SM2_Verify,
                        SM2_GenerateKeyPair,
                        SM2_EncodeSignatureDER,
                        SM2_DecodeSignatureDER,
                        SM2_OctetsToPoint,
                        SM2_ComputeZ,
                        SM2_ComputeZM,
                        SM2_PublicKeyFromXY};
inline const Curve kEcc512{&lumetra::Curve::ecc512(),
                           GMECC512_InitGroup,
                           GMECC512_Sign,
                           GMECC512_Verify,
                           GMECC512_GenerateKeyPair,
                           GMECC512_EncodeSignatureDER,
                           GMECC512_DecodeSignatureDER,
                           GMECC512_OctetsToPoint,
                           ecc512_compute_z,
                           GMECC512_ComputeZM,
                           GMECC512_PublicKeyFromXY};

inline void PrintTo(const Curve& c, std::ostream* os) { *os << c.facade->label(); }
inline std::string curve_name(const ::testing::TestParamInfo<Curve>& info) {
  return std::string(info.param.facade->label());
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
  Bn n = bn(c.domain().n);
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
