// The curve domains and the registry: what a built group holds (against
// OpenSSL's own SM2 group and the published ECC512 texts, not our own domain
// table), the builders' early return, the release order's effect, and the
// explicit parameters in OpenSSL's encodings of keys on these groups.
#include <openssl/x509.h>

#include <algorithm>

#include "sign_support.h"

namespace sign_test {
namespace {

class Registry : public ::testing::TestWithParam<Curve> {
 protected:
  void TearDown() override { CurveRegistry_ReleaseAll(); }
  int init() const { return GetParam().init_group(); }
};

// A group built by OpenSSL alone from outside facts: its own SM2 group, and
// for ECC512 a prime-field group made here from the published texts.
Group independent_group(const Curve& c) {
  if (c.facade == &lumetra::Curve::sm2()) return Group(EC_GROUP_new_by_curve_name(NID_sm2));
  const Domain d = domain(c);
  BnCtx ctx(BN_CTX_new());
  Group g(EC_GROUP_new_curve_GFp(bn(d.p).get(), bn(d.a).get(), bn(d.b).get(), ctx.get()));
  if (g == nullptr) return g;
  Point gen(EC_POINT_new(g.get()));
  Bn h(BN_new());
  EXPECT_EQ(BN_set_word(h.get(), d.h), 1);
  EXPECT_EQ(EC_POINT_set_affine_coordinates(g.get(), gen.get(), bn(d.gx).get(), bn(d.gy).get(),
                                            ctx.get()),
            1);
  EXPECT_EQ(EC_GROUP_set_generator(g.get(), gen.get(), bn(d.n).get(), h.get()), 1);
  return g;
}

TEST_P(Registry, BuiltGroupHoldsThePublishedDomain) {
  const Curve& c = GetParam();
  ASSERT_EQ(c.group(), nullptr);
  ASSERT_EQ(init(), 0);
  const EC_GROUP* g = c.group();
  ASSERT_NE(g, nullptr);

  // Field, coefficients, generator, order and cofactor, all at once.
  BnCtx ctx(BN_CTX_new());
  const Group independent = independent_group(c);
  ASSERT_NE(independent, nullptr);
  EXPECT_EQ(EC_GROUP_cmp(g, independent.get(), ctx.get()), 0);

  // And one by one, so that a difference shows where it is.
  const Domain d = domain(c);
  Bn p(BN_new()), a(BN_new()), b(BN_new());
  ASSERT_EQ(EC_GROUP_get_curve(g, p.get(), a.get(), b.get(), ctx.get()), 1);
  EXPECT_EQ(BN_cmp(p.get(), bn(d.p).get()), 0);
  EXPECT_EQ(BN_cmp(a.get(), bn(d.a).get()), 0);
  EXPECT_EQ(BN_cmp(b.get(), bn(d.b).get()), 0);
  EXPECT_EQ(BN_cmp(EC_GROUP_get0_order(g), bn(d.n).get()), 0);
  EXPECT_EQ(BN_get_word(EC_GROUP_get0_cofactor(g)), d.h);
  EXPECT_TRUE(BN_is_one(EC_GROUP_get0_cofactor(g)));
  EXPECT_EQ(EC_GROUP_get_curve_name(g), NID_undef);

  Bn gx(BN_new()), gy(BN_new());
  const EC_POINT* gen = EC_GROUP_get0_generator(g);
  ASSERT_EQ(EC_POINT_get_affine_coordinates(g, gen, gx.get(), gy.get(), ctx.get()), 1);
  EXPECT_EQ(BN_cmp(gx.get(), bn(d.gx).get()), 0);
  EXPECT_EQ(BN_cmp(gy.get(), bn(d.gy).get()), 0);
  EXPECT_EQ(EC_POINT_is_on_curve(g, gen, ctx.get()), 1);

  // [n]G is the point at infinity; [n - 1]G is -G.
  Point q(EC_POINT_new(g));
  ASSERT_EQ(EC_POINT_mul(g, q.get(), EC_GROUP_get0_order(g), nullptr, nullptr, ctx.get()), 1);
  EXPECT_EQ(EC_POINT_is_at_infinity(g, q.get()), 1);
  Bn n1 = bn(order_minus(c, 1));
  ASSERT_EQ(EC_POINT_mul(g, q.get(), n1.get(), nullptr, nullptr, ctx.get()), 1);
  ASSERT_EQ(EC_POINT_invert(g, q.get(), ctx.get()), 1);
  EXPECT_EQ(EC_POINT_cmp(g, q.get(), gen, ctx.get()), 0);

  // a = p - 3 and p = 3 (mod 4), which the point decompression relies on.
  Bn p3(BN_dup(p.get()));
  ASSERT_EQ(BN_sub_word(p3.get(), 3), 1);
  EXPECT_EQ(BN_cmp(p3.get(), a.get()), 0);
  EXPECT_EQ(BN_mod_word(p.get(), 4), 3u);
}

TEST_P(Registry, SecondInitKeepsTheGroupAndReleaseEmptiesBothSlots) {
  const Curve& c = GetParam();
  ASSERT_EQ(init(), 0);
  const EC_GROUP* first = c.group();
  ASSERT_EQ(init(), 0);
  EXPECT_EQ(c.group(), first);

  CurveRegistry_ReleaseAll();
  EXPECT_EQ(CurveRegistry::Group(CurveSlot::Sm2), nullptr);
  EXPECT_EQ(CurveRegistry::Group(CurveSlot::GmEcc512), nullptr);
  CurveRegistry_ReleaseAll();  // empty slots: nothing to do
  EXPECT_EQ(c.group(), nullptr);

  ASSERT_EQ(init(), 0);  // a released slot can be built again
  EXPECT_NE(c.group(), nullptr);
}

TEST(RegistryBoth, EachBuilderFillsOnlyItsOwnSlot) {
  ASSERT_EQ(SM2_InitGroup(), 0);
  EXPECT_NE(CurveRegistry::Group(CurveSlot::Sm2), nullptr);
  EXPECT_EQ(CurveRegistry::Group(CurveSlot::GmEcc512), nullptr);
  ASSERT_EQ(GMECC512_InitGroup(), 0);
  EXPECT_NE(CurveRegistry::Group(CurveSlot::GmEcc512), nullptr);
  CurveRegistry_ReleaseAll();
  EXPECT_EQ(CurveRegistry::Group(CurveSlot::Sm2), nullptr);
}

// A public key on either group, encoded by OpenSSL, carries the explicit
// domain parameters and no curve identifier.
TEST_P(Registry, EncodedKeyCarriesExplicitParameters) {
  const Curve& c = GetParam();
  ASSERT_EQ(init(), 0);
  const KeyPair k = random_key(c);
  Pkey pkey(c.public_key_from_xy(k.x.data(), k.y.data()));
  ASSERT_NE(pkey, nullptr);
  unsigned char* der = nullptr;
  const int len = i2d_PUBKEY(pkey.get(), &der);
  ASSERT_GT(len, 0);
  const Bytes spki(der, der + len);
  OPENSSL_free(der);

  auto contains = [&spki](const Bytes& part) {
    return std::search(spki.begin(), spki.end(), part.begin(), part.end()) != spki.end();
  };
  const Domain d = domain(c);
  EXPECT_TRUE(contains(d.p));
  EXPECT_TRUE(contains(d.b));
  EXPECT_TRUE(contains(d.n));
  // The generator and the key as uncompressed points.
  EXPECT_TRUE(contains(d.generator()));
  EXPECT_TRUE(contains(k.point()));
  // OID 1.2.156.10197.1.301 (the SM2 curve) must not stand in for the parameters.
  EXPECT_FALSE(contains(from_hex("06082A811CCF5501822D")));
}

INSTANTIATE_TEST_SUITE_P(Curves, Registry, ::testing::Values(kSm2, kEcc512), curve_name);

}  // namespace
}  // namespace sign_test
