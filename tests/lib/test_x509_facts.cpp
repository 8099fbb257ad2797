// The facts the library reads out of the requests and certificates it makes:
// names, extensions, and the key with its curve, for both curves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Lumetra/curve.h"
#include "Lumetra/signed_object.h"
#include "Lumetra/x509_facts.h"
#include "lib/cert_support.h"

namespace cert_test {
namespace {

namespace xf = lumetra::x509_facts;

// Returns a pointer into the caller's list, so the list must outlive it. An absent name gives
// null, which is why the tests assert non-null before they read a field.
const xf::Extension* find(const std::vector<xf::Extension>& list, const std::string& name) {
  for (const xf::Extension& e : list) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// The parameter is one curve's entry points, so every test below runs once per curve with a key,
// request and root made afresh in SetUp.
class X509FactsTest : public testing::TestWithParam<const CurveApi*> {
 protected:
  // The order matters: the key signs its own request, and the root is built from that request and
  // signed with the same key, which makes it self-signed. The scope comes first and, as the first
  // member declared, is destroyed last.
  void SetUp() override {
    scope_ = std::make_unique<CurveScope>();
    key_ = make_key(api());
    request_ = sign_csr(api(), create_csr(api(), key_, default_subject()), key_);
    root_ = sign_cert(api(), create_root(api(), request_, 365, from_hex("01")), key_);
  }
  const CurveApi& api() const { return *GetParam(); }
  const lumetra::Curve& curve() const { return *api().facade; }

  // A failed ASSERT here leaves only this helper; the calling test carries on.
  void expect_own_key(const xf::PublicKey& key, const KeyPair& pair) const {
    ASSERT_TRUE(key.readable);
    EXPECT_TRUE(key.algorithm.elliptic);
    EXPECT_EQ(key.algorithm.form, xf::ParameterForm::Named);
    // Both curves are expected to carry the same curve OID, whose parameters name SM2. The OID
    // alone therefore cannot tell them apart: for a 512-bit key, parameters_curve is still SM2
    // while curve must be the 512-bit one, and only then is ecc512_in_sm2_form true.
    EXPECT_EQ(key.algorithm.curve_oid, lumetra::signed_object::key_curve_oid());
    EXPECT_EQ(key.algorithm.parameters_curve, &lumetra::Curve::sm2());
    EXPECT_EQ(key.algorithm.curve, &curve());
    EXPECT_EQ(key.algorithm.ecc512_in_sm2_form, &curve() == &lumetra::Curve::ecc512());
    EXPECT_TRUE(key.point.uncompressed);
    EXPECT_TRUE(key.point.on_curve);
    ASSERT_TRUE(key.point.xy.has_value());
    EXPECT_EQ(*key.point.xy, pair.xy());
  }

  std::unique_ptr<CurveScope> scope_;
  KeyPair key_;
  Bytes request_;
  Bytes root_;
};

// Must stay in step with default_subject(), in content and in order; the issuer line of the user
// certificate is compared with it too.
constexpr char kSubjectLine[] =
    "C=CN, ST=Beijing, L=Haidian, O=Pavrel Test, OU=QA, CN=Test User, "
    "emailAddress=test@example.org";

TEST_P(X509FactsTest, Request) {
  const std::optional<xf::Request> facts = xf::request(request_.data(), request_.size());
  ASSERT_TRUE(facts.has_value());
  // The version as people name it: PKCS#10 encodes version 1 as the integer 0, just as an X.509 v3
  // certificate holds 2.
  EXPECT_EQ(facts->version, 1);
  EXPECT_EQ(facts->subject.line, kSubjectLine);
  ASSERT_EQ(facts->subject.attributes.size(), 7u);
  EXPECT_EQ(facts->subject.attributes[0].oid, "2.5.4.6");
  EXPECT_EQ(facts->subject.attributes[0].string_type, "PRINTABLESTRING");
  EXPECT_EQ(facts->subject.attributes[6].string_type, "IA5STRING");
  expect_own_key(facts->public_key, key_);
  EXPECT_TRUE(facts->attributes.empty());
  // Not the request with a byte after it, nor a certificate.
  const Bytes longer = concat({request_, Bytes{0x00}});
  EXPECT_FALSE(xf::request(longer.data(), longer.size()).has_value());
  EXPECT_FALSE(xf::request(root_.data(), root_.size()).has_value());
}

TEST_P(X509FactsTest, RootAndUserCertificates) {
  const std::optional<xf::Certificate> root = xf::certificate(root_.data(), root_.size());
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->version, 3);
  EXPECT_EQ(root->serial, "01");
  EXPECT_EQ(root->subject.line, kSubjectLine);
  EXPECT_TRUE(root->self_issued);
  expect_own_key(root->public_key, key_);
  const xf::Extension* bc = find(root->extensions, "basicConstraints");
  ASSERT_NE(bc, nullptr);
  EXPECT_EQ(bc->kind, xf::Extension::Kind::BasicConstraints);
  EXPECT_TRUE(bc->critical);
  EXPECT_TRUE(bc->ca);
  const xf::Extension* ku = find(root->extensions, "keyUsage");
  ASSERT_NE(ku, nullptr);
  // Vector equality also checks the order, which is that of the KeyUsage bits, 0
  // (digitalSignature) to 6 (cRLSign).
  EXPECT_EQ(ku->list, (std::vector<std::string>{"digitalSignature", "nonRepudiation",
                                                "keyEncipherment", "dataEncipherment",
                                                "keyAgreement", "keyCertSign", "cRLSign"}));
  // Checked first, since two absent identifiers could otherwise compare equal below.
  ASSERT_TRUE(root->subject_key_id.has_value());
  EXPECT_EQ(root->authority_key_id, root->subject_key_id);

  const KeyPair user_key = make_key(api());
  Subject subject = default_subject();
  // The changed name makes subject and issuer differ, which self_issued and the reversed name
  // match below depend on.
  subject.cn("Another User");
  const Bytes user_request = sign_csr(api(), create_csr(api(), user_key, subject), user_key);
  // Signed with key_, the root's key, while the certificate carries user_key.
  const Bytes user_der =
      sign_cert(api(), create_user(api(), user_request, root_, 30, from_hex("02"), 0), key_);
  const std::optional<xf::Certificate> user = xf::certificate(user_der.data(), user_der.size());
  ASSERT_TRUE(user.has_value());
  EXPECT_FALSE(user->self_issued);
  EXPECT_EQ(user->issuer.line, kSubjectLine);
  expect_own_key(user->public_key, user_key);
  const xf::Extension* user_bc = find(user->extensions, "basicConstraints");
  ASSERT_NE(user_bc, nullptr);
  EXPECT_FALSE(user_bc->ca);
  EXPECT_FALSE(user_bc->path_length.has_value());
  const xf::Extension* user_ku = find(user->extensions, "keyUsage");
  ASSERT_NE(user_ku, nullptr);
  EXPECT_EQ(user_ku->list, (std::vector<std::string>{"digitalSignature", "nonRepudiation"}));
  EXPECT_EQ(user->authority_key_id, root->subject_key_id);
  for (const xf::Extension& e : user->extensions) {
    // The lookup needs e.name to be an OpenSSL short name; an unknown one yields NID_undef.
    EXPECT_TRUE(lumetra::signed_object::issuer_sets_extension(OBJ_sn2nid(e.name.c_str())))
        << e.name;
  }

  // The answer has three states: true, false, or no value when an input is not a certificate, as
  // with the request below.
  EXPECT_EQ(xf::issuer_name_matches(user_der.data(), user_der.size(), root_.data(), root_.size()),
            true);
  EXPECT_EQ(xf::issuer_name_matches(root_.data(), root_.size(), user_der.data(), user_der.size()),
            false);
  EXPECT_FALSE(xf::issuer_name_matches(request_.data(), request_.size(), root_.data(), root_.size())
                   .has_value());
}

TEST_P(X509FactsTest, CompressedAndOffCurvePoints) {
  const Bytes point = key_.point();
  // The prefix is 0x02 for an even y and 0x03 for an odd one; y is big-endian, so its last byte
  // holds the parity. A y ending in 0x37 gives 0x03.
  Bytes compressed = {static_cast<std::uint8_t>(0x02 | (key_.y.back() & 1))};
  compressed.insert(compressed.end(), key_.x.begin(), key_.x.end());
  struct Case {
    const char* name;
    Bytes octets;
    bool on_curve;
  };
  // Flipping the lowest bit of y leaves the curve because an x has only the two roots y and p - y.
  // The empty case passes length 0, possibly with a null pointer.
  const std::vector<Case> cases = {
      {"uncompressed", point, true},
      {"compressed", compressed, true},
      {"changed y", flipped(point, point.size() - 1), false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const xf::Point p = xf::point_on(curve(), c.octets.data(), c.octets.size());
    EXPECT_EQ(p.octets, c.octets);
    EXPECT_EQ(p.on_curve, c.on_curve);
    EXPECT_EQ(p.xy.has_value(), c.on_curve);
    if (c.on_curve) {
      EXPECT_EQ(*p.xy, key_.xy());
    }
    // For the compressed form, full must be the 0x04, x, y encoding with y recovered from x and
    // the parity.
    if (c.on_curve && !p.uncompressed) {
      EXPECT_EQ(p.full, point);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Curves, X509FactsTest, testing::Values(&kSm2Api, &kGmEcc512Api), ApiName);

}  // namespace
}  // namespace cert_test
