// OpenSSL's error queue across the library's entry points, on both curves: a
// refused input is answered by the result code alone and leaves no entry in
// the queue, and no call removes an entry the caller had before it. Each row
// puts a marker entry into the queue, makes one call (most with an input the
// call refuses, a few that succeed although OpenSSL fails inside them) and
// then finds the marker alone.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "lib/cert_support.h"

namespace cert_test {
namespace {

// A marker entry is raised under ERR_LIB_USER with this reason before each call under test, and
// only_the_marker() later recognises it by that library and reason pair. The fixture builds keys,
// a request and certificates for one curve, the table rows feed them to that curve's entry points,
// and the check empties the queue, so the marker has to be raised again before the next call. Two
// plain tests at the end repeat the pattern for functions that take no curve table.
constexpr int kMarkerReason = 77;

// The entry points of one curve (support/curve_doors.h).
using Api = CurveDoors;

// What the rows work with: a key pair, the same key off the curve, an x with
// no point above it, and a signed request, root and user certificate.
struct Material {
  // `key` signs both certificates; `other` signs the request and is the subject key of the user
  // certificate.
  KeyPair key, other;
  Bytes off_xy;      // x || (y with its last bit changed)
  Bytes rootless_x;  // an x for which x^3 + ax + b has no square root
  Bytes csr, root, user;
};

// Order matters here: the user certificate needs the signed request and the finished root, and the
// root needs its own request signed with the same key.
Material make_material(const Api& api) {
  const CurveApi& c = api;
  Material m;
  m.key = make_key(c);
  m.other = make_key(c);
  m.off_xy = m.key.xy();
  // For one x only y and p - y lie on the curve, so flipping the lowest bit of y leaves it,
  // barring the two values (p - 1)/2 and (p + 1)/2, which are each other's negatives.
  m.off_xy.back() ^= 0x01;
  const EC_GROUP* group = c.facade->group();
  BnCtx ctx(BN_CTX_new());
  Point p(EC_POINT_new(group));
  Bn x(BN_new());
  // Tries x = 1, 2, 3 and so on. About half of all x values have no point, so the loop ends after
  // a few steps.
  for (BN_ULONG v = 1;; ++v) {
    BN_set_word(x.get(), v);
    // A failed lookup is the wanted result here, but it queues OpenSSL errors. The mark and the
    // pop drop them again; without that the empty-queue assertion in SetUp() would fail.
    ERR_set_mark();
    const bool has_root =
        EC_POINT_set_compressed_coordinates(group, p.get(), x.get(), 0, ctx.get()) == 1;
    ERR_pop_to_mark();
    if (!has_root) break;
  }
  m.rootless_x = bn_bytes(x.get(), c.width());
  m.csr = sign_csr(c, create_csr(c, m.other, default_subject()), m.other);
  const Bytes root_csr = sign_csr(c, create_csr(c, m.key, Subject().cn("Root")), m.key);
  m.root = sign_cert(c, create_root(c, root_csr, 30, {0x01}), m.key);
  // Issued for `other`'s key and signed by `key`, which is why the certificate check rows pass
  // key.x and key.y.
  m.user = sign_cert(c, create_user(c, m.csr, m.root, 30, {0x02}, 0), m.key);
  return m;
}

struct Row {
  // Shown through SCOPED_TRACE, so a failure in the shared loop names its row.
  const char* name;
  // Makes the call and checks its answer.
  std::function<void(const Api&, const Material&)> call;
};

// Many of the entry points take an int length, while Bytes gives a size_t.
int length_of(const Bytes& b) { return static_cast<int>(b.size()); }

// The table is built on first use and shared by both curve instances. Rows capture nothing and
// take all sizes from the Api they are given, so a new row must not assume a 32-byte coordinate.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      // Points.
      {"compressed x without a root",
       [](const Api& a, const Material& m) {
         // 0x02 announces a compressed point with even y, so a 32-byte x makes 33 octets. The form
         // is right and only the missing root can refuse it.
         const Bytes octets = concat({{0x02}, m.rootless_x});
         BnCtx ctx(BN_CTX_new());
         Point p(EC_POINT_new(a.facade->group()));
         EXPECT_EQ(a.octets_to_point(octets.size(), ctx.get(), octets.data(), p.get()), RC_FAILED);
       }},
      {"point check off the curve",
       [](const Api& a, const Material& m) {
         EXPECT_FALSE(a.check_point(concat({{0x04}, m.off_xy}).data()));
       }},
      // Encryption.
      {"encryption to a key off the curve",
       [](const Api& a, const Material& m) {
         const Bytes msg = {1, 2, 3};
         // Larger than the output needs, so a short buffer cannot be what is refused: at width 32
         // this is 3 + 1 + 128 + 32 = 164 bytes, while C1, a 32-byte hash and the message take 65
         // + 32 + 3 = 100.
         Bytes out(msg.size() + 1 + 4 * a.width() + 32);
         std::size_t len = out.size();
         EXPECT_EQ(a.encrypt(msg.data(), msg.size(), m.off_xy.data(), m.off_xy.data() + a.width(),
                             out.data(), &len),
                   RC_BAD_ARGUMENT);
       }},
      {"decryption of a C1 off the curve",
       [](const Api& a, const Material& m) {
         // The 40 bytes after C1 have room for a 32-byte hash and 8 bytes of message, so the input
         // is not simply cut off after the point.
         const Bytes cipher = concat({{0x04}, m.off_xy, Bytes(40, 0x11)});
         Bytes out(cipher.size());
         std::size_t len = out.size();
         EXPECT_EQ(a.decrypt(cipher.data(), cipher.size(), m.key.d.data(), out.data(), &len),
                   RC_FAILED);
       }},
      // Signatures.
      {"verification with a key off the curve",
       [](const Api& a, const Material& m) {
         const Bytes e(32, 0x42);
         // r = 1 and s = 2, each padded to the full width. Both are in the valid range and their
         // sum is not 0 modulo the order, so the range checks pass and the key is what remains to
         // be refused.
         const Bytes sig =
             concat({Bytes(a.width() - 1, 0), {0x01}, Bytes(a.width() - 1, 0), {0x02}});
         // Any refusal code will do here; the row is about the queue, not about which code is
         // returned.
         EXPECT_NE(a.verify(e.data(), e.size(), sig.data(), sig.size(), m.off_xy.data(),
                            m.off_xy.data() + a.width()),
                   RC_OK);
       }},
      {"DER signature that does not parse",
       [](const Api& a, const Material&) {
         const Bytes der = nested_garbage();
         Bytes r(a.width()), s(a.width());
         int rl = 0, sl = 0;
         EXPECT_EQ(a.decode_signature_der(der.data(), length_of(der), r.data(), &rl, s.data(), &sl),
                   -2);
       }},
      {"DER signature with bytes after it",
       [](const Api& a, const Material&) {
         // The outer length of 6 is used up by two integers of 3 bytes each, so a complete
         // signature with r = 1 and s = 1 comes first and the last four bytes are the surplus.
         const Bytes der = from_hex("3006020101020101DEADBEEF");
         Bytes r(a.width()), s(a.width());
         int rl = 0, sl = 0;
         EXPECT_EQ(a.decode_signature_der(der.data(), length_of(der), r.data(), &rl, s.data(), &sl),
                   -2);
       }},
      // Key agreement.
      {"key agreement with a static peer key off the curve",
       [](const Api& a, const Material& m) {
         // Only the peer's static point is off the curve. The peer's temporary point is valid, and
         // one key pair serves for both of the own private keys.
         const Bytes own = m.key.point(), peer = concat({{0x04}, m.off_xy}),
                     peer_temp = m.other.point(), z(32, 0x5A);
         Bytes key(64), c2(32), c3(32);
         EXPECT_EQ(a.key_exchange(m.key.d.data(), own.data(), true, m.key.d.data(), peer.data(),
                                  peer_temp.data(), z.data(), z.data(), key.data(), c2.data(),
                                  c3.data(), 16),
                   RC_FAILED);
       }},
      // Requests.
      {"request with a subject value its attribute cannot hold",
       [](const Api& a, const Material& m) {
         // Made without the country, which the builder leaves out.
         const Bytes with = create_csr(a, m.key, Subject().c("CHN").cn("x"));
         const Bytes without = create_csr(a, m.key, Subject().cn("x"));
         // A country name holds exactly two letters, so "CHN" is refused by OpenSSL inside the
         // builder. Comparing whole encodings shows that the call still succeeds and that nothing
         // of the country is left in the request.
         EXPECT_EQ(with, without);
       }},
      {"request that does not parse",
       [](const Api& a, const Material&) {
         const Bytes der = nested_garbage();
         EXPECT_EQ(a.verify_csr(der.data(), length_of(der)), RC_FAILED);
       }},
      {"request with bytes after it",
       [](const Api& a, const Material& m) {
         // The request is complete and signed, so the single added byte is all that sets it apart
         // from a good one.
         const Bytes der = concat({m.csr, {0x00}});
         EXPECT_EQ(a.verify_csr(der.data(), length_of(der)), RC_FAILED);
       }},
      {"signing a request that does not parse",
       [](const Api& a, const Material& m) {
         const Bytes der = nested_garbage();
         Bytes out(kPage);
         int len = kPage;
         EXPECT_EQ(a.sign_csr(out.data(), &len, der.data(), length_of(der), m.key.d.data(),
                              length_of(m.key.d)),
                   RC_FAILED);
       }},
      // Certificates: the builders also succeed with OpenSSL failing inside
      // (the 512-bit curve's key is not one OpenSSL can read, a request
      // without extensions has no extensionRequest to look up).
      {"root certificate from a request",
       [](const Api& a, const Material& m) {
         Bytes out(kPage);
         int len = kPage;
         EXPECT_EQ(
             a.create_root_cert(m.csr.data(), length_of(m.csr), 30, nullptr, 0, out.data(), &len),
             0);
       }},
      {"user certificate from a request",
       [](const Api& a, const Material& m) {
         Bytes out(kPage);
         int len = kPage;
         EXPECT_EQ(a.create_user_cert(30, m.csr.data(), length_of(m.csr), m.root.data(),
                                      length_of(m.root), nullptr, 0, 1, out.data(), &len),
                   0);
       }},
      {"root certificate from a request whose key has x + p",
       [](const Api& a, const Material&) {
         // Adding p to x names the same point modulo p, but the sum must still fit in the
         // coordinate width, so only very small x values qualify: at 32 bytes, x < 2^256 - p.
         const AliasedPoint alias = aliased_points(a.facade->group(), a.width()).front();
         Bytes csr = create_csr(a, alias.key, default_subject());
         const Bytes canonical = alias.key.point(), written = alias.point();
         // The key is patched inside the finished DER. The replacement must be as long as the
         // canonical point, or the surrounding DER lengths would no longer match.
         const auto at = std::search(csr.begin(), csr.end(), canonical.begin(), canonical.end());
         // Guards the copy below, which would otherwise write past the end. A failed ASSERT leaves
         // only this lambda, so the queue check and the remaining rows still run.
         ASSERT_NE(at, csr.end());
         std::copy(written.begin(), written.end(), at);
         Bytes out(kPage);
         int len = kPage;
         EXPECT_EQ(a.create_root_cert(csr.data(), length_of(csr), 30, nullptr, 0, out.data(), &len),
                   RC_FAILED);
       }},
      {"root certificate from bytes that do not parse",
       [](const Api& a, const Material&) {
         const Bytes der = nested_garbage();
         Bytes out(kPage);
         int len = kPage;
         EXPECT_EQ(a.create_root_cert(der.data(), length_of(der), 30, nullptr, 0, out.data(), &len),
                   RC_FAILED);
       }},
      {"user certificate under a root that does not parse",
       [](const Api& a, const Material& m) {
         const Bytes der = nested_garbage();
         Bytes out(kPage);
         int len = kPage;
         // The request is the good one from the fixture, so the refusal comes from the root bytes.
         EXPECT_EQ(a.create_user_cert(30, m.csr.data(), length_of(m.csr), der.data(),
                                      length_of(der), nullptr, 0, 0, out.data(), &len),
                   RC_FAILED);
       }},
      {"certificate check of bytes that do not parse",
       [](const Api& a, const Material& m) {
         const Bytes der = nested_garbage();
         EXPECT_EQ(a.verify_cert(der.data(), length_of(der), m.key.x.data(), m.key.y.data()),
                   RC_FAILED);
       }},
      {"certificate check of a certificate with bytes after it",
       [](const Api& a, const Material& m) {
         const Bytes der = concat({m.user, {0x00}});
         EXPECT_EQ(a.verify_cert(der.data(), length_of(der), m.key.x.data(), m.key.y.data()),
                   RC_FAILED);
       }},
      {"certificate signing with bytes that do not parse",
       [](const Api& a, const Material& m) {
         const Bytes der = nested_garbage();
         Bytes out(kPage);
         int len = kPage;
         EXPECT_EQ(a.sign_cert(der.data(), length_of(der), m.key.x.data(), m.key.y.data(),
                               m.key.d.data(), length_of(m.key.d), out.data(), &len),
                   RC_FAILED);
       }},
  };
  return table;
}

// The marker alone in the queue, then an empty queue.
::testing::AssertionResult only_the_marker() {
  // ERR_get_error() takes the oldest entry out and ERR_peek_error() then shows the next. With the
  // queue "marker, X" the result is "left behind"; with "X, marker", or X alone, it is "before the
  // caller's"; an empty queue gives 0 and means the marker was removed.
  const unsigned long first = ERR_get_error();
  const unsigned long second = ERR_peek_error();
  // Runs before any return, so a row that fails does not pass its entries on to the next one.
  ERR_clear_error();
  if (first == 0) return ::testing::AssertionFailure() << "the caller's entry was removed";
  if (ERR_GET_LIB(first) != ERR_LIB_USER || ERR_GET_REASON(first) != kMarkerReason) {
    char text[256];
    ERR_error_string_n(first, text, sizeof text);
    return ::testing::AssertionFailure() << "an entry before the caller's: " << text;
  }
  if (second != 0) {
    char text[256];
    ERR_error_string_n(second, text, sizeof text);
    return ::testing::AssertionFailure() << "an entry left behind: " << text;
  }
  return ::testing::AssertionSuccess();
}

class ErrorQueue : public ::testing::TestWithParam<const Api*> {
 protected:
  void SetUp() override {
    ERR_clear_error();
    scope_ = std::make_unique<CurveScope>();
    material_ = make_material(*GetParam());
    // Leftovers from the setup would otherwise be blamed on the first row.
    ASSERT_EQ(ERR_peek_error(), 0u) << "making the material left an entry";
  }
  // The queue belongs to the thread and outlives the test, so entries from a failed SetUp() would
  // reach the next one.
  void TearDown() override { ERR_clear_error(); }

  // Declared before material_, so it is destroyed after it.
  std::unique_ptr<CurveScope> scope_;
  Material material_;
};

TEST_P(ErrorQueue, RefusalsLeaveTheCallersEntriesAndAddNone) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    // Raised anew for each row, because only_the_marker() empties the queue whatever it finds.
    ERR_raise_data(ERR_LIB_USER, kMarkerReason, "entry of the caller");
    row.call(*GetParam(), material_);
    // EXPECT rather than ASSERT, so one bad row does not hide the ones after it.
    EXPECT_TRUE(only_the_marker());
  }
}

INSTANTIATE_TEST_SUITE_P(Curves, ErrorQueue, ::testing::Values(&kSm2Doors, &kEcc512Doors),
                         [](const ::testing::TestParamInfo<const Api*>& p) {
                           // The curve name becomes part of the test name, so it must be unique
                           // and hold only letters, digits and underscores.
                           return std::string(p.param->facade->name());
                         });

// The functions that do not depend on a curve.
TEST(ErrorQueueExtensions, RefusedExtensionAndRequestWithoutExtensions) {
  ERR_clear_error();
  Cert cert(X509_new());
  Req req(X509_REQ_new());
  ERR_raise_data(ERR_LIB_USER, kMarkerReason, "entry of the caller");
  // CA takes a boolean, and "maybe" is not one, so OpenSSL fails while building the extension.
  EXPECT_EQ(AddCertExtension(cert.get(), cert.get(), NID_basic_constraints, "CA:maybe"), -1);
  EXPECT_TRUE(only_the_marker());
  ERR_raise_data(ERR_LIB_USER, kMarkerReason, "entry of the caller");
  // An empty request has nothing to copy, which counts as success (1), yet the queue must still
  // hold the marker alone.
  EXPECT_EQ(CopyRequestExtensions(req.get(), cert.get()), 1);
  EXPECT_TRUE(only_the_marker());
}

TEST(ErrorQueueKeyFiles, RefusedObjects) {
  ERR_clear_error();
  CurveScope scope;
  const std::string file = testing::TempDir() + "lumetra-error-queue-never-written";
  const Bytes garbage = nested_garbage();
  Bytes zero(32, 0x00);
  struct Case {
    const char* name;
    // Points at the locals above, which outlive the loop.
    const Bytes* data;
    int type;
  };
  for (const Case& c :
       {Case{"certificate that does not parse", &garbage, 2}, Case{"private key 0", &zero, 0}}) {
    SCOPED_TRACE(c.name);
    ERR_raise_data(ERR_LIB_USER, kMarkerReason, "entry of the caller");
    EXPECT_EQ(OpenSSL_SM2WriteKeyFile(c.data->data(), static_cast<int>(c.data->size()), c.type,
                                      file.c_str(), 0, ""),
              -1);
    EXPECT_TRUE(only_the_marker());
  }
}

}  // namespace
}  // namespace cert_test
