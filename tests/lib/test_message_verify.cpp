// MessageVerifier: a message signature checked over e = H(Z || M) streamed in
// pieces, and the diagnosis of the identity a failing signature verifies
// with, on both curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Lumetra/curve.h"
#include "Lumetra/message_verify.h"
#include "lib/cert_support.h"

namespace cert_test {
namespace {

using lumetra::MessageVerifier;
using Identity = lumetra::signed_object::Identity;
using Kind = Identity::Kind;

// Passes pointer and length, so the identity is taken by its length and not up to a terminating
// NUL.
Identity given(const std::string& text) {
  return Identity::of(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Each test runs once per CurveApi in the suite's parameters, with a new key pair each time.
// sign() plays the signer through the one-shot curve calls, and check() plays the receiver through
// MessageVerifier, so the two sides reach e by different calls.
class MessageVerifyTest : public testing::TestWithParam<const CurveApi*> {
 protected:
  // The scope comes first: the key is made through the API while the scope is already held, and
  // the fixture keeps it for the whole test body.
  void SetUp() override {
    scope_ = std::make_unique<CurveScope>();
    key_ = make_key(api());
  }
  const CurveApi& api() const { return *GetParam(); }
  const lumetra::Curve& curve() const { return *api().facade; }

  // r || s over e = H(Z || M) with |identity| (Default, Empty or Given).
  Bytes sign(const Identity& identity, const std::string& message) const {
    const Bytes point = key_.point();
    const auto* m = reinterpret_cast<const std::uint8_t*>(message.data());
    // The length goes in as the buffer's size and is passed by pointer, so the signing below uses
    // the value the digest call leaves there.
    Bytes e(curve().id_digest_length());
    std::size_t length = e.size();
    // A Default signer hashes the bytes of kDistId spelled out, which pins what the verifier must
    // take Identity::standard() to mean. For Empty this string is set too but not used.
    const std::string id = identity.kind == Kind::Given
                               ? std::string(identity.bytes.begin(), identity.bytes.end())
                               : kDistId;
    const ResultCode rc =
        identity.kind == Kind::Empty
            ? curve().compute_zm_empty_identity(point.data(), m, message.size(), e.data(), &length)
            : curve().compute_zm(reinterpret_cast<const std::uint8_t*>(id.data()), id.size(),
                                 point.data(), m, message.size(), e.data(), &length);
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_EQ(rc, RC_OK);
    Bytes rs(curve().signature_length());
    EXPECT_EQ(curve().sign(e.data(), length, key_.d.data(), rs.data()), RC_OK);
    return rs;
  }

  // The verifier's outcome over |message| fed in pieces of |piece| bytes.
  MessageVerifier::Outcome check(const Identity& asked, const Bytes& rs, const std::string& message,
                                 bool diagnose, std::size_t piece = 7) const {
    MessageVerifier verifier;
    EXPECT_EQ(verifier.begin(curve(), asked, key_.xy().data(), diagnose), RC_OK);
    const auto* m = reinterpret_cast<const std::uint8_t*>(message.data());
    // The last piece may be short: the 54-byte message below goes in as seven pieces of 7 and one
    // of 5. The piece size must not be zero, or the loop would not advance.
    for (std::size_t at = 0; at < message.size(); at += piece) {
      verifier.update(m + at, std::min(piece, message.size() - at));
    }
    return verifier.finish(rs.data(), rs.size());
  }

  // Declared before key_, so it is destroyed after it.
  std::unique_ptr<CurveScope> scope_;
  KeyPair key_;
};

TEST_P(MessageVerifyTest, TellsWhichIdentityAFailingSignatureVerifiesWith) {
  const std::string message = "a message fed to the verifier in pieces of seven bytes";
  struct Case {
    const char* name;
    Identity signer;
    Identity asked;
    ResultCode rc;
    bool other;  // the diagnosis names another identity
    Kind with;
  };
  // Only the default and the empty identity are expected as a diagnosis: a signature by ALICE
  // checked as BOB fails with no other identity named. Asking for the default by its bytes gives
  // the same Z as asking for the standard identity, so that row verifies. Where the fifth column
  // is false, the last one is a filler that is not compared.
  const std::vector<Case> cases = {
      {"default, asked default", Identity::standard(), Identity::standard(), RC_OK, false,
       Kind::Default},
      {"default, asked by its bytes", Identity::standard(), given(kDistId), RC_OK, false,
       Kind::Default},
      {"default, asked empty", Identity::standard(), Identity::empty(), RC_VERIFY_MISMATCH, true,
       Kind::Default},
      {"default, asked ALICE", Identity::standard(), given("ALICE"), RC_VERIFY_MISMATCH, true,
       Kind::Default},
      {"empty, asked default", Identity::empty(), Identity::standard(), RC_VERIFY_MISMATCH, true,
       Kind::Empty},
      {"empty, asked by the default's bytes", Identity::empty(), given(kDistId), RC_VERIFY_MISMATCH,
       true, Kind::Empty},
      {"empty, asked ALICE", Identity::empty(), given("ALICE"), RC_VERIFY_MISMATCH, true,
       Kind::Empty},
      {"ALICE, asked ALICE", given("ALICE"), given("ALICE"), RC_OK, false, Kind::Default},
      {"ALICE, asked default", given("ALICE"), Identity::standard(), RC_VERIFY_MISMATCH, false,
       Kind::Default},
      {"ALICE, asked BOB", given("ALICE"), given("BOB"), RC_VERIFY_MISMATCH, false, Kind::Default},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One signature serves both checks, so the two outcomes differ only by the diagnosis flag and
    // the piece size.
    const Bytes rs = sign(c.signer, message);
    const MessageVerifier::Outcome outcome = check(c.asked, rs, message, true);
    EXPECT_EQ(outcome.rc, c.rc);
    EXPECT_EQ(outcome.other_identity, c.other);
    if (c.other) {
      EXPECT_EQ(outcome.verifies_with, c.with);
    }
    // Without the diagnosis the answer is the same and names nothing else.
    const MessageVerifier::Outcome plain = check(c.asked, rs, message, false, 1000);
    // Pieces of 1000 bytes take the whole message in one update, so this also shows that the
    // result does not depend on how the message is cut.
    EXPECT_EQ(plain.rc, c.rc);
    EXPECT_FALSE(plain.other_identity);
  }
}

TEST_P(MessageVerifyTest, RefusesWhatZCannotTakeAndUseWithoutBegin) {
  MessageVerifier verifier;
  const Bytes rs(curve().signature_length(), 1);
  // The signature has the right length here, so the missing begin is what gets refused.
  EXPECT_EQ(verifier.finish(rs.data(), rs.size()).rc, RC_BAD_ARGUMENT);
  // A given identity of no bytes is an error and does not stand for Identity::empty(), which
  // begins without trouble in the test above.
  EXPECT_EQ(verifier.begin(curve(), Identity::of(nullptr, 0), key_.xy().data(), true),
            RC_BAD_ARGUMENT);
  // One byte past the limit, the smallest length that has to be refused.
  const std::string too_long(lumetra::signed_object::max_identity_length() + 1, 'i');
  EXPECT_EQ(verifier.begin(curve(), given(too_long), key_.xy().data(), true), RC_BAD_ARGUMENT);
  EXPECT_EQ(verifier.begin(curve(), Identity::standard(), nullptr, true), RC_BAD_ARGUMENT);
  // A signature of the wrong length is malformed for every identity.
  ASSERT_EQ(verifier.begin(curve(), Identity::standard(), key_.xy().data(), true), RC_OK);
  // The refused calls above leave the object usable, since the begin just before this succeeds. No
  // update is made, so the message is empty.
  const MessageVerifier::Outcome short_sig = verifier.finish(rs.data(), rs.size() - 1);
  EXPECT_EQ(short_sig.rc, RC_BAD_ARGUMENT);
  // The diagnosis was asked for, yet a malformed signature names no identity.
  EXPECT_FALSE(short_sig.other_identity);
}

INSTANTIATE_TEST_SUITE_P(Curves, MessageVerifyTest, testing::Values(&kSm2Api, &kGmEcc512Api),
                         ApiName);

}  // namespace
}  // namespace cert_test
