// Public-key encryption C1 || C2 || C3 on both curves: round trips, sizes,
// tampering, the wrappers, a published known answer, and interoperability
// with OpenSSL's own SM2 encryption in both directions.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstring>
#include <functional>
#include <random>

#include "Lumetra/curve/affine.h"
#include "Lumetra/curve/encrypt_stream.h"
#include "Lumetra/curve/pke.h"
#include "lib/pke_support.h"

namespace {

using namespace pke_test;
using lumetra::curve::CurveProfile;

// Exercises the one-shot calls, their wrappers and the stream objects, and compares results byte
// for byte. The Encryption fixture runs each of its cases on both curves; its encrypt helper
// expects success, while its decrypt helper pre-fills the output so that a refused call can be
// shown to have written nothing. The known-answer test builds its own curve profile and fixes k,
// which makes ciphertexts repeatable. The OpenSSL tests convert between C1 || C2 || C3 and DER in
// both directions. Groups sit in a shared registry: they must be built before use, and a release
// empties the slots for whatever runs next.
constexpr std::uint8_t kSentinel = 0x5A;

// The output of mt19937 is fixed by the C++ standard, so one seed gives the same message on every
// run and a failing case can be repeated. Each byte is the low 8 bits of one 32-bit draw.
Bytes random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

class Encryption : public WithGroups {
 protected:
  Bytes encrypt(const Bytes& msg, const KeyPair& key) {
    const Curve& f = curve();
    std::size_t len = msg.size() + curve().cipher_overhead();
    Bytes out(len);
    EXPECT_EQ(f.encrypt(msg.data(), msg.size(), key.x.data(), key.y.data(), out.data(), &len),
              RC_OK);
    EXPECT_EQ(len, out.size());
    return out;
  }
  // Decrypts into a sentinel-filled buffer; on failure checks nothing was written.
  ResultCode decrypt(const Bytes& cipher, const Bytes& d, Bytes* plain) {
    const std::size_t capacity = cipher.size() + 8;
    Bytes out(capacity, kSentinel);
    std::size_t len = capacity;
    const ResultCode rc = curve().decrypt(cipher.data(), cipher.size(), d.data(), out.data(), &len);
    if (rc == RC_OK) {
      out.resize(len);
      *plain = out;
    } else {
      EXPECT_EQ(out, Bytes(capacity, kSentinel)) << "output written on failure";
    }
    return rc;
  }
};

INSTANTIATE_TEST_SUITE_P(Curves, Encryption, ::testing::Values(kSm2, kEcc512), curve_name);

TEST_P(Encryption, RoundTripOverManyLengths) {
  const KeyPair key = new_key();
  for (std::size_t len :
       {1u, 2u, 31u, 32u, 33u, 63u, 64u, 65u, 100u, 1000u, 4095u, 4096u, 4097u, 70001u}) {
    SCOPED_TRACE(len);
    const Bytes msg = random_bytes(len, static_cast<unsigned>(len));
    const Bytes cipher = encrypt(msg, key);
    ASSERT_EQ(cipher.size(), len + curve().cipher_overhead());
    EXPECT_EQ(cipher[0], 0x04);
    // C1 is [k]G: a point of the curve in the uncompressed form.
    BnCtx ctx(BN_CTX_new());
    Point c1(EC_POINT_new(group()));
    ASSERT_EQ(
        EC_POINT_oct2point(group(), c1.get(), cipher.data(), curve().point_length(), ctx.get()), 1);
    // C2 is not the message itself.
    EXPECT_NE(slice(cipher, curve().point_length(), len), msg);
    Bytes plain;
    ASSERT_EQ(decrypt(cipher, key.d, &plain), RC_OK);
    EXPECT_EQ(plain, msg);
  }
}

TEST_P(Encryption, FreshRandomnessPerCall) {
  const KeyPair key = new_key();
  const Bytes msg = {'a', 'b', 'c'};
  const Bytes a = encrypt(msg, key);
  const Bytes b = encrypt(msg, key);
  // C1 is [k]G, so a different C1 means a different k. Comparing only the whole ciphertexts would
  // not show which part had changed.
  EXPECT_NE(slice(a, 0, curve().point_length()), slice(b, 0, curve().point_length()));
  EXPECT_NE(a, b);
  Bytes pa, pb;
  ASSERT_EQ(decrypt(a, key.d, &pa), RC_OK);
  ASSERT_EQ(decrypt(b, key.d, &pb), RC_OK);
  EXPECT_EQ(pa, msg);
  EXPECT_EQ(pb, msg);
}

TEST_P(Encryption, OneByteMessage) {
  const KeyPair key = new_key();
  const Bytes cipher = encrypt({0x7F}, key);
  EXPECT_EQ(cipher.size(), 1 + curve().cipher_overhead());
  EXPECT_EQ(cipher[0], 0x04);
  Bytes plain;
  ASSERT_EQ(decrypt(cipher, key.d, &plain), RC_OK);
  EXPECT_EQ(plain, Bytes{0x7F});
}

TEST_P(Encryption, SizeQueriesAndShortCapacity) {
  const Curve& f = curve();
  const KeyPair key = new_key();
  const Bytes msg = random_bytes(10, 3);
  const std::size_t total = 10 + curve().cipher_overhead();

  std::size_t len = 0;
  ASSERT_EQ(f.encrypt(msg.data(), msg.size(), key.x.data(), key.y.data(), nullptr, &len), RC_OK);
  EXPECT_EQ(len, total);

  Bytes out(total, kSentinel);
  len = total - 1;
  EXPECT_EQ(f.encrypt(msg.data(), msg.size(), key.x.data(), key.y.data(), out.data(), &len),
            RC_NO_MEMORY);
  EXPECT_EQ(len, total);
  EXPECT_EQ(out, Bytes(total, kSentinel));

  const Bytes cipher = encrypt(msg, key);
  len = 0;
  ASSERT_EQ(f.decrypt(cipher.data(), cipher.size(), key.d.data(), nullptr, &len), RC_OK);
  EXPECT_EQ(len, 10u);
  Bytes plain(10, kSentinel);
  len = 9;
  EXPECT_EQ(f.decrypt(cipher.data(), cipher.size(), key.d.data(), plain.data(), &len),
            RC_NO_MEMORY);
  EXPECT_EQ(len, 10u);
  EXPECT_EQ(plain, Bytes(10, kSentinel));
}

TEST_P(Encryption, BadArguments) {
  const Curve& f = curve();
  const KeyPair key = new_key();
  const Bytes msg = {1, 2, 3};
  // Big enough for three bytes plus the overhead of either curve, so the refusals below come from
  // the one spoiled argument and not from the capacity.
  std::uint8_t out[512];
  std::size_t len = sizeof(out);
  EXPECT_EQ(f.encrypt(msg.data(), 0, key.x.data(), key.y.data(), out, &len), RC_BAD_ARGUMENT);
  EXPECT_EQ(f.encrypt(nullptr, 3, key.x.data(), key.y.data(), out, &len), RC_BAD_ARGUMENT);
  EXPECT_EQ(f.encrypt(msg.data(), 3, nullptr, key.y.data(), out, &len), RC_BAD_ARGUMENT);
  EXPECT_EQ(f.encrypt(msg.data(), 3, key.x.data(), nullptr, out, &len), RC_BAD_ARGUMENT);
  EXPECT_EQ(f.encrypt(msg.data(), 3, key.x.data(), key.y.data(), out, nullptr), RC_BAD_ARGUMENT);

  const Bytes cipher = encrypt(msg, key);
  EXPECT_EQ(f.decrypt(nullptr, cipher.size(), key.d.data(), out, &len), RC_BAD_ARGUMENT);
  EXPECT_EQ(f.decrypt(cipher.data(), cipher.size(), nullptr, out, &len), RC_BAD_ARGUMENT);
  EXPECT_EQ(f.decrypt(cipher.data(), cipher.size(), key.d.data(), out, nullptr), RC_BAD_ARGUMENT);
}

// A recipient key that is not a point of the curve is refused instead of
// yielding a ciphertext that no private key opens.
TEST_P(Encryption, OffCurveRecipientKeyIsRefused) {
  const KeyPair key = new_key();
  Bytes y = key.y;
  y.back() ^= 0x01;
  const Bytes msg = {1, 2, 3};
  Bytes out(3 + curve().cipher_overhead(), kSentinel);
  std::size_t len = out.size();
  EXPECT_EQ(curve().encrypt(msg.data(), 3, key.x.data(), y.data(), out.data(), &len),
            RC_BAD_ARGUMENT);
  EXPECT_EQ(out, Bytes(out.size(), kSentinel));
}

// A recipient key written with a coordinate c + p is refused, not taken for
// the key it stands for.
TEST_P(Encryption, RecipientKeyCoordinatePlusPIsRefused) {
  const std::vector<AliasedPoint> aliased = aliased_points(group(), curve().width());
  ASSERT_FALSE(aliased.empty());
  const Bytes msg = {1, 2, 3};
  for (const AliasedPoint& a : aliased) {
    SCOPED_TRACE(a.name);
    Bytes out(3 + curve().cipher_overhead(), kSentinel);
    std::size_t len = out.size();
    EXPECT_EQ(curve().encrypt(msg.data(), 3, a.x.data(), a.y.data(), out.data(), &len),
              RC_BAD_ARGUMENT);
    EXPECT_EQ(out, Bytes(out.size(), kSentinel));
    len = out.size();
    EXPECT_EQ(curve().encrypt(msg.data(), 3, a.key.x.data(), a.key.y.data(), out.data(), &len),
              RC_OK);
  }
}

// Which byte is changed and what decryption answers: the first byte of C1 is
// not examined; a changed coordinate leaves the curve; C2 and C3 are covered
// by the check digest over all 32 bytes.
struct Tamper {
  const char* name;
  // Computes the position from the coordinate width and the message length, so one table serves
  // both curves. With w = 32 and 40 message bytes the offsets are 0, 1, 64, 65, 104, 105 and 136,
  // the last one being the end of a 137-byte ciphertext.
  std::function<std::size_t(std::size_t w, std::size_t mlen)> offset;
  ResultCode expected;
};

TEST_P(Encryption, TamperedCiphertexts) {
  const KeyPair key = new_key();
  const Bytes msg = random_bytes(40, 9);
  const Bytes cipher = encrypt(msg, key);
  const std::vector<Tamper> cases = {
      {"C1 tag", [](std::size_t, std::size_t) { return std::size_t{0}; }, RC_OK},
      {"C1 x first", [](std::size_t, std::size_t) { return std::size_t{1}; }, RC_FAILED},
      {"C1 y last", [](std::size_t w, std::size_t) { return 2 * w; }, RC_FAILED},
      {"C2 first", [](std::size_t w, std::size_t) { return 1 + 2 * w; }, RC_FAILED},
      {"C2 last", [](std::size_t w, std::size_t m) { return 2 * w + m; }, RC_FAILED},
      {"C3 first", [](std::size_t w, std::size_t m) { return 1 + 2 * w + m; }, RC_FAILED},
      {"C3 last", [](std::size_t w, std::size_t m) { return 2 * w + m + 32; }, RC_FAILED},
  };
  for (const Tamper& t : cases) {
    SCOPED_TRACE(t.name);
    // The lowest bit, the highest bit and the whole byte: a comparison that looked at only part of
    // a byte would miss one of them.
    for (std::uint8_t mask : {0x01, 0x80, 0xFF}) {
      Bytes changed = cipher;
      // Each mask starts from a fresh copy, so exactly one byte differs from the valid ciphertext.
      changed[t.offset(curve().width(), msg.size())] ^= mask;
      Bytes plain;
      ASSERT_EQ(decrypt(changed, key.d, &plain), t.expected) << "mask " << int(mask);
      if (t.expected == RC_OK) {
        EXPECT_EQ(plain, msg);
      }
    }
  }
}

TEST_P(Encryption, TruncatedAndEmptyCiphertexts) {
  const KeyPair key = new_key();
  const Bytes cipher = encrypt(random_bytes(5, 4), key);
  const std::size_t overhead = curve().cipher_overhead();
  Bytes plain;
  // Shorter than C1 + C3.
  EXPECT_EQ(decrypt(slice(cipher, 0, overhead - 1), key.d, &plain), RC_BAD_ARGUMENT);
  EXPECT_EQ(decrypt({}, key.d, &plain), RC_BAD_ARGUMENT);
  // Exactly C1 + C3: a valid C1 and an empty C2 pass the size query with 0
  // but do not decrypt.
  const Bytes empty =
      concat({slice(cipher, 0, curve().point_length()), slice(cipher, cipher.size() - 32, 32)});
  std::size_t len = 99;
  ASSERT_EQ(curve().decrypt(empty.data(), empty.size(), key.d.data(), nullptr, &len), RC_OK);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(decrypt(empty, key.d, &plain), RC_BAD_ARGUMENT);
  // Dropping bytes from the end shifts C3 into C2: the check digest fails.
  EXPECT_EQ(decrypt(slice(cipher, 0, cipher.size() - 1), key.d, &plain), RC_FAILED);
}

// An invalid-curve ciphertext: C1 off the curve, with C2 and C3 made
// consistent for whatever [d]C1 OpenSSL computes from it (as an attacker who
// guesses that value would). Decryption must refuse it at C1, not let the
// check digest pass.
TEST_P(Encryption, ConsistentCiphertextWithOffCurveC1IsRefused) {
  const KeyPair key = new_key();
  const std::size_t w = curve().width();
  const CurveProfile& profile = curve().facade->profile();
  // Starts from the C1 of a real encryption, so only the changed y separates it from a valid
  // point. The one-byte message is thrown away.
  Bytes c1 = slice(encrypt({1}, key), 0, 1 + 2 * w);
  c1.back() ^= 0x01;  // y changed: off the curve

  BnCtx ctx(BN_CTX_new());
  Point p(EC_POINT_new(group())), s(EC_POINT_new(group()));
  Bn x(BN_bin2bn(c1.data() + 1, static_cast<int>(w), nullptr));
  Bn y(BN_bin2bn(c1.data() + 1 + w, static_cast<int>(w), nullptr));
  Bn d(BN_bin2bn(key.d.data(), static_cast<int>(w), nullptr));
  // EC_POINT_set_affine_coordinates would refuse this point, hence the unchecked setter. The next
  // assertion confirms that the point really is off the curve; otherwise the test would prove
  // nothing.
  ASSERT_TRUE(lumetra::curve::set_affine_unchecked(group(), p.get(), x.get(), y.get(), ctx.get()));
  ASSERT_EQ(EC_POINT_is_on_curve(group(), p.get(), ctx.get()), 0);
  // The recipient's own d gives the shared point that a decryption without a curve check would
  // reach, and C2 and C3 are built from it.
  ASSERT_EQ(EC_POINT_mul(group(), s.get(), nullptr, p.get(), d.get(), ctx.get()), 1);
  Bn x2(BN_new()), y2(BN_new());
  ASSERT_EQ(EC_POINT_get_affine_coordinates(group(), s.get(), x2.get(), y2.get(), ctx.get()), 1);
  // Both coordinates are padded to w bytes. Dropping a leading zero would change the input of the
  // key derivation and the digest, and the ciphertext would then fail for the wrong reason.
  const Bytes x2y2 = concat({bn_bytes(x2.get(), w), bn_bytes(y2.get(), w)});

  const Bytes msg = random_bytes(48, 11);
  Bytes c2(msg.size());
  ASSERT_EQ(lumetra::curve::kdf(profile.aux_digest, static_cast<int>(msg.size()), c2.data(),
                                x2y2.data(), x2y2.size()),
            RC_OK);
  // The key derivation wrote the key stream into c2; XOR with the message turns it into C2 in
  // place.
  for (std::size_t i = 0; i < msg.size(); ++i) c2[i] ^= msg[i];
  Bytes c3(32);
  // The digest runs over x2, then the message, then y2, so the two halves of x2y2 are passed
  // separately around the message.
  lumetra::curve::digest(profile.aux_digest,
                         {{x2y2.data(), w}, {msg.data(), msg.size()}, {x2y2.data() + w, w}},
                         c3.data());
  Bytes plain;
  EXPECT_EQ(decrypt(concat({c1, c2, c3}), key.d, &plain), RC_FAILED);
}

TEST_P(Encryption, WrongKeyFails) {
  const KeyPair key = new_key();
  const KeyPair other = new_key();
  const Bytes cipher = encrypt(random_bytes(64, 5), key);
  Bytes plain;
  EXPECT_EQ(decrypt(cipher, other.d, &plain), RC_FAILED);
}

// A private key is d in [1, n - 2]: the others are refused as arguments
// before any arithmetic, and both ends of the range decrypt.
TEST_P(Encryption, PrivateKeyRange) {
  const std::size_t w = curve().width();
  const Bn n = bn(published_domain(*curve().facade).n);
  auto n_plus = [&](long k) {
    Bn v(BN_dup(n.get()));
    EXPECT_EQ(k < 0 ? BN_sub_word(v.get(), static_cast<BN_ULONG>(-k))
                    : BN_add_word(v.get(), static_cast<BN_ULONG>(k)),
              1);
    return bn_bytes(v.get(), w);
  };
  const Bytes cipher = encrypt(random_bytes(40, 9), new_key());
  Bytes plain;
  for (const Bytes& d : {Bytes(w, 0x00), n_plus(-1), n_plus(0), n_plus(1), Bytes(w, 0xFF)}) {
    SCOPED_TRACE(to_hex(d));
    EXPECT_EQ(decrypt(cipher, d, &plain), RC_BAD_ARGUMENT);
  }
  const Bytes msg = random_bytes(40, 10);
  for (const Bytes& d : {concat({Bytes(w - 1, 0x00), {0x01}}), n_plus(-2)}) {
    SCOPED_TRACE(to_hex(d));
    const KeyPair key = key_from_scalar(group(), bn(d).get(), w);
    ASSERT_EQ(decrypt(encrypt(msg, key), d, &plain), RC_OK);
    EXPECT_EQ(plain, msg);
  }
}

// C1 written with a coordinate c + p is not a point of the curve as written:
// a ciphertext whose C2 and C3 are right for the point it stands for is
// refused, while the same ciphertext with the canonical C1 decrypts.
TEST_P(Encryption, C1CoordinatePlusPIsRefused) {
  const std::size_t w = curve().width();
  const CurveProfile& profile = curve().facade->profile();
  const KeyPair key = new_key();
  const std::vector<AliasedPoint> aliased = aliased_points(group(), w);
  ASSERT_FALSE(aliased.empty());
  for (const AliasedPoint& a : aliased) {
    SCOPED_TRACE(a.name);
    // C2 and C3 for C1 = the aliased point: (x2, y2) = [d]C1.
    BnCtx ctx(BN_CTX_new());
    Point c1(EC_POINT_new(group())), shared(EC_POINT_new(group()));
    ASSERT_EQ(EC_POINT_set_affine_coordinates(group(), c1.get(), bn(a.key.x).get(),
                                              bn(a.key.y).get(), ctx.get()),
              1);
    ASSERT_EQ(EC_POINT_mul(group(), shared.get(), nullptr, c1.get(), bn(key.d).get(), ctx.get()),
              1);
    Bn x2(BN_new()), y2(BN_new());
    ASSERT_EQ(EC_POINT_get_affine_coordinates(group(), shared.get(), x2.get(), y2.get(), ctx.get()),
              1);
    const Bytes x2y2 = concat({bn_bytes(x2.get(), w), bn_bytes(y2.get(), w)});
    const Bytes msg = random_bytes(33, 12);
    Bytes c2(msg.size());
    ASSERT_EQ(lumetra::curve::kdf(profile.aux_digest, static_cast<int>(msg.size()), c2.data(),
                                  x2y2.data(), x2y2.size()),
              RC_OK);
    for (std::size_t i = 0; i < msg.size(); ++i) c2[i] ^= msg[i];
    Bytes c3(32);
    lumetra::curve::digest(profile.aux_digest,
                           {{x2y2.data(), w}, {msg.data(), msg.size()}, {x2y2.data() + w, w}},
                           c3.data());

    Bytes plain;
    ASSERT_EQ(decrypt(concat({a.key.point(), c2, c3}), key.d, &plain), RC_OK);
    EXPECT_EQ(plain, msg);
    EXPECT_EQ(decrypt(concat({a.point(), c2, c3}), key.d, &plain), RC_FAILED);
  }
}

TEST_P(Encryption, CiphertextOfTheOtherCurveFails) {
  const Curve& other = other_curve(curve());
  const KeyPair otherKey = random_key(*other.facade);
  const Bytes msg = random_bytes(200, 6);
  std::size_t len = msg.size() + other.cipher_overhead();
  Bytes cipher(len);
  ASSERT_EQ(other.encrypt(msg.data(), msg.size(), otherKey.x.data(), otherKey.y.data(),
                          cipher.data(), &len),
            RC_OK);
  // Our key of the same width as the other curve's scalar is not needed: any
  // key of this curve must refuse it.
  const KeyPair key = new_key();
  Bytes plain;
  EXPECT_EQ(decrypt(cipher, key.d, &plain), RC_FAILED);
}

TEST_P(Encryption, EmptySlot) {
  const KeyPair key = new_key();
  const Bytes cipher = encrypt({1, 2, 3}, key);
  CurveRegistry_ReleaseAll();
  const Curve& f = curve();
  std::uint8_t out[256];
  std::size_t len = sizeof(out);
  EXPECT_EQ(f.encrypt(cipher.data(), 3, key.x.data(), key.y.data(), out, &len),
            RC_CURVE_NOT_LOADED);
  // Decryption answers the size query before it looks at the slot.
  len = 0;
  EXPECT_EQ(f.decrypt(cipher.data(), cipher.size(), key.d.data(), nullptr, &len), RC_OK);
  EXPECT_EQ(len, 3u);
  len = sizeof(out);
  EXPECT_EQ(f.decrypt(cipher.data(), cipher.size(), key.d.data(), out, &len), RC_CURVE_NOT_LOADED);
}

// C1 keeps its full width when x1 or y1 is below 2^(8(w-1)), and still decrypts.
TEST_P(Encryption, LeadingZeroCoordinatesInC1) {
  const KeyPair key = new_key();
  const std::size_t w = curve().width();
  int found = 0;
  for (int i = 0; i < 20000 && found < 2; ++i) {
    const Bytes msg = random_bytes(8, static_cast<unsigned>(i));
    const Bytes cipher = encrypt(msg, key);
    if (cipher[1] != 0 && cipher[1 + w] != 0) continue;
    ++found;
    ASSERT_EQ(cipher.size(), 8 + curve().cipher_overhead());
    Bytes plain;
    ASSERT_EQ(decrypt(cipher, key.d, &plain), RC_OK);
    EXPECT_EQ(plain, msg);
  }
  EXPECT_EQ(found, 2) << "no C1 with a leading zero byte in 20000 encryptions";
}

TEST_P(Encryption, Wrappers) {
  const Curve& f = curve();
  const KeyPair key = new_key();
  const Bytes msg = random_bytes(33, 8);
  const std::size_t total = msg.size() + curve().cipher_overhead();

  // Missing inputs are RC_FAILED in the wrappers.
  std::uint8_t buf[512];
  std::size_t len = sizeof(buf);
  EXPECT_EQ(f.encrypt_message(nullptr, key.x.data(), key.y.data(), 3, buf, &len), RC_FAILED);
  EXPECT_EQ(f.encrypt_message(msg.data(), nullptr, key.y.data(), 3, buf, &len), RC_FAILED);
  EXPECT_EQ(f.encrypt_message(msg.data(), key.x.data(), nullptr, 3, buf, &len), RC_FAILED);
  EXPECT_EQ(f.decrypt_message(nullptr, key.d.data(), 200, buf, &len), RC_FAILED);
  EXPECT_EQ(f.decrypt_message(buf, nullptr, 200, buf, &len), RC_FAILED);
  // The operation's own refusal comes through.
  EXPECT_EQ(f.encrypt_message(msg.data(), key.x.data(), key.y.data(), 0, buf, &len),
            RC_BAD_ARGUMENT);

  // Null output: the size.
  len = 0;
  ASSERT_EQ(f.encrypt_message(msg.data(), key.x.data(), key.y.data(), msg.size(), nullptr, &len),
            RC_OK);
  EXPECT_EQ(len, total);
  // One byte short: RC_NO_MEMORY, the size, nothing written.
  Bytes cipher(total, kSentinel);
  len = total - 1;
  EXPECT_EQ(
      f.encrypt_message(msg.data(), key.x.data(), key.y.data(), msg.size(), cipher.data(), &len),
      RC_NO_MEMORY);
  EXPECT_EQ(len, total);
  EXPECT_EQ(cipher, Bytes(total, kSentinel));

  len = total;
  ASSERT_EQ(
      f.encrypt_message(msg.data(), key.x.data(), key.y.data(), msg.size(), cipher.data(), &len),
      RC_OK);
  EXPECT_EQ(len, total);

  Bytes plain(msg.size(), kSentinel);
  len = msg.size() - 1;
  EXPECT_EQ(f.decrypt_message(cipher.data(), key.d.data(), cipher.size(), plain.data(), &len),
            RC_NO_MEMORY);
  EXPECT_EQ(len, msg.size());
  EXPECT_EQ(plain, Bytes(msg.size(), kSentinel));
  len = msg.size();
  ASSERT_EQ(f.decrypt_message(cipher.data(), key.d.data(), cipher.size(), plain.data(), &len),
            RC_OK);
  EXPECT_EQ(len, msg.size());
  EXPECT_EQ(plain, msg);

  // Failures of the operation come through unchanged, with nothing written.
  Bytes tampered = cipher;
  tampered.back() ^= 1;
  Bytes out(msg.size(), kSentinel);
  len = out.size();
  EXPECT_EQ(f.decrypt_message(tampered.data(), key.d.data(), tampered.size(), out.data(), &len),
            RC_FAILED);
  EXPECT_EQ(out, Bytes(msg.size(), kSentinel));
  // An empty C2 does not decrypt through the wrapper either.
  const Bytes empty =
      concat({slice(cipher, 0, curve().point_length()), slice(cipher, cipher.size() - 32, 32)});
  len = out.size();
  EXPECT_EQ(f.decrypt_message(empty.data(), key.d.data(), empty.size(), out.data(), &len),
            RC_BAD_ARGUMENT);
  EXPECT_EQ(f.decrypt_message(cipher.data(), key.d.data(), curve().cipher_overhead() - 1,
                              out.data(), &len),
            RC_BAD_ARGUMENT);
}

// The published encryption example over the standard's 256-bit example curve
// with SM3 and the published k (tests/data/example_curve_encrypt.vec): our
// ciphertext is the published one, one-shot and streamed, and the published
// one decrypts.
TEST(EncryptionKnownAnswer, StandardExampleCurve) {
  ExampleCurve example;
  ASSERT_TRUE(example.built());
  VecFile vec("example_curve_encrypt.vec");
  while (vec.next()) {
    const Bytes d = vec.bytes("D"), x = vec.bytes("Px"), y = vec.bytes("Py");
    const Bytes msg = vec.bytes("Msg"), expected = vec.bytes("C");
    const Bn k = bn(vec.bytes("K"));

    Bytes cipher(expected.size());
    std::size_t len = cipher.size();
    ASSERT_EQ(lumetra::curve::encrypt(example.profile(), msg.data(), msg.size(), x.data(), y.data(),
                                      cipher.data(), &len, k.get()),
              RC_OK);
    EXPECT_EQ(len, expected.size());
    EXPECT_EQ(to_hex(cipher), to_hex(expected));

    Bytes plain(msg.size());
    len = plain.size();
    ASSERT_EQ(lumetra::curve::decrypt(example.profile(), expected.data(), expected.size(), d.data(),
                                      plain.data(), &len),
              RC_OK);
    EXPECT_EQ(plain, msg);

    // The same bytes from the streams, the message in pieces that cut it
    // across no, one and several places.
    const std::size_t c1_length = example.profile().point_length();
    const std::size_t n_all = msg.size();
    for (const std::vector<std::size_t>& pieces : {std::vector<std::size_t>{n_all},
                                                   {1, n_all - 1},
                                                   {5, 0, n_all - 6, 1},
                                                   std::vector<std::size_t>(n_all, 1)}) {
      lumetra::curve::EncryptStream enc;
      ASSERT_EQ(enc.begin(example.profile(), x.data(), y.data(), msg.size(), k.get()), RC_OK);
      Bytes streamed(enc.c1(), enc.c1() + enc.c1_length());
      lumetra::curve::DecryptStream dec;
      ASSERT_EQ(dec.begin(example.profile(), expected.data(), c1_length, d.data()), RC_OK);
      Bytes opened;
      std::size_t at = 0;
      for (std::size_t n : pieces) {
        Bytes c2(n), m(n);
        ASSERT_EQ(enc.update(msg.data() + at, n, c2.data()), RC_OK);
        ASSERT_EQ(dec.update(expected.data() + c1_length + at, n, m.data()), RC_OK);
        streamed.insert(streamed.end(), c2.begin(), c2.end());
        opened.insert(opened.end(), m.begin(), m.end());
        at += n;
      }
      Bytes c3(32);
      ASSERT_EQ(enc.finish(c3.data()), RC_OK);
      streamed.insert(streamed.end(), c3.begin(), c3.end());
      EXPECT_EQ(to_hex(streamed), to_hex(expected));
      EXPECT_EQ(dec.finish(expected.data() + c1_length + msg.size()), RC_OK);
      EXPECT_EQ(opened, msg);
    }
  }
}

// ---------------------------------------------------------------------------
// Interoperability with OpenSSL's SM2 encryption. OpenSSL writes the
// ciphertext as the DER SEQUENCE { x INTEGER, y INTEGER, hash OCTET STRING,
// ciphertext OCTET STRING }, with C1's coordinates as minimal INTEGERs.

using PkeyCtx = ossl::UniquePtr<EVP_PKEY_CTX>;
using Seq = ossl::UniquePtr<ASN1_SEQUENCE_ANY>;

// The SM2 layout: w-byte coordinates, C1 = 04 || x || y, then C2, then C3.
const std::size_t kW = lumetra::Curve::sm2().width();
// For SM2 the three constants are 32, 65 and 97. They are read at program start, before any group
// is built, so the facade must answer them without one.
const std::size_t kC1 = lumetra::Curve::sm2().point_length();
const std::size_t kOverhead = lumetra::Curve::sm2().cipher_overhead();

// C1 || C2 || C3 (SM2 layout) -> OpenSSL's DER.
Bytes to_openssl_der(const Bytes& cipher) {
  // The subtraction is unsigned: the ciphertext must be at least kOverhead bytes long.
  const std::size_t mlen = cipher.size() - kOverhead;
  Seq seq(sk_ASN1_TYPE_new_null());
  auto push_integer = [&](const std::uint8_t* p) {
    Bn bn(BN_bin2bn(p, static_cast<int>(kW), nullptr));
    ASN1_TYPE* t = ASN1_TYPE_new();
    // ASN1_TYPE_set takes over the integer and the push below takes over t, so neither is freed
    // here. The number carries no leading zeros, which is what makes the INTEGER minimal.
    ASN1_TYPE_set(t, V_ASN1_INTEGER, BN_to_ASN1_INTEGER(bn.get(), nullptr));
    sk_ASN1_TYPE_push(seq.get(), t);
  };
  auto push_octets = [&](const std::uint8_t* p, std::size_t n) {
    ASN1_OCTET_STRING* s = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(s, p, static_cast<int>(n));
    ASN1_TYPE* t = ASN1_TYPE_new();
    ASN1_TYPE_set(t, V_ASN1_OCTET_STRING, s);
    sk_ASN1_TYPE_push(seq.get(), t);
  };
  push_integer(cipher.data() + 1);
  push_integer(cipher.data() + 1 + kW);
  // The DER form puts the hash before the ciphertext, so C3 is pushed ahead of C2, the reverse of
  // our layout.
  push_octets(cipher.data() + kC1 + mlen, kOverhead - kC1);
  push_octets(cipher.data() + kC1, mlen);
  unsigned char* der = nullptr;
  const int n = i2d_ASN1_SEQUENCE_ANY(seq.get(), &der);
  EXPECT_GT(n, 0);
  Bytes out(der, der + n);
  OPENSSL_free(der);
  return out;
}

// OpenSSL's DER -> C1 || C2 || C3, and whether a coordinate of C1 was
// shorter than w bytes as an integer.
Bytes from_openssl_der(const Bytes& der, bool* shortCoordinate) {
  // d2i moves the pointer it is given past the parsed bytes, so it gets a copy.
  const unsigned char* p = der.data();
  Seq seq(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size())));
  EXPECT_TRUE(seq);
  EXPECT_EQ(sk_ASN1_TYPE_num(seq.get()), 4);
  Bytes c1{0x04};
  *shortCoordinate = false;
  for (int i = 0; i < 2; ++i) {
    const ASN1_TYPE* t = sk_ASN1_TYPE_value(seq.get(), i);
    EXPECT_EQ(t->type, V_ASN1_INTEGER);
    Bn bn(ASN1_INTEGER_to_BN(t->value.integer, nullptr));
    // BN_num_bytes counts significant bytes only: an x below 2^248 gives at most 31, less than kW.
    if (static_cast<std::size_t>(BN_num_bytes(bn.get())) < kW) *shortCoordinate = true;
    // Pads on the left back to kW bytes. Without this, y and everything after it would sit at the
    // wrong offsets.
    const Bytes coord = bn_bytes(bn.get(), kW);
    c1.insert(c1.end(), coord.begin(), coord.end());
  }
  auto octets = [&](int i) {
    const ASN1_TYPE* t = sk_ASN1_TYPE_value(seq.get(), i);
    EXPECT_EQ(t->type, V_ASN1_OCTET_STRING);
    const ASN1_OCTET_STRING* s = t->value.octet_string;
    return Bytes(ASN1_STRING_get0_data(s), ASN1_STRING_get0_data(s) + ASN1_STRING_length(s));
  };
  const Bytes c3 = octets(2);
  const Bytes c2 = octets(3);
  return concat({c1, c2, c3});
}

// An OpenSSL SM2 key and the same key in our raw forms.
struct OsslKey {
  Pkey pkey;
  // Each is exactly kW bytes with leading zeros kept, the form the raw calls read.
  Bytes d, x, y;
};

OsslKey new_openssl_key() {
  OsslKey k;
  k.pkey.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
  EXPECT_TRUE(k.pkey);
  // Starting from null makes OpenSSL allocate the number, which is then ours to free;
  // BN_clear_free also wipes the private scalar.
  BIGNUM* d = nullptr;
  EXPECT_EQ(EVP_PKEY_get_bn_param(k.pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d), 1);
  k.d = bn_bytes(d, kW);
  BN_clear_free(d);
  Bytes pub(kC1);
  std::size_t publen = 0;
  EXPECT_EQ(EVP_PKEY_get_octet_string_param(k.pkey.get(), OSSL_PKEY_PARAM_PUB_KEY, pub.data(),
                                            pub.size(), &publen),
            1);
  EXPECT_EQ(publen, kC1);
  // The public key arrives as 04 || x || y, so x starts after the tag byte.
  k.x = slice(pub, 1, kW);
  k.y = slice(pub, 1 + kW, kW);
  return k;
}

Bytes openssl_encrypt(EVP_PKEY* pkey, const Bytes& msg) {
  PkeyCtx ctx(EVP_PKEY_CTX_new(pkey, nullptr));
  EXPECT_EQ(EVP_PKEY_encrypt_init(ctx.get()), 1);
  std::size_t len = 0;
  EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), nullptr, &len, msg.data(), msg.size()), 1);
  Bytes out(len);
  EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), out.data(), &len, msg.data(), msg.size()), 1);
  // The first call gives only an upper bound. The real DER length depends on how many bytes the
  // coordinates of C1 need, so the buffer is cut to what the second call reports.
  out.resize(len);
  return out;
}

// Reports failure through its result instead of an expectation, because the tampering test needs a
// refusal. *plain is set only on success.
bool openssl_decrypt(EVP_PKEY* pkey, const Bytes& der, Bytes* plain) {
  PkeyCtx ctx(EVP_PKEY_CTX_new(pkey, nullptr));
  if (EVP_PKEY_decrypt_init(ctx.get()) != 1) return false;
  std::size_t len = 0;
  if (EVP_PKEY_decrypt(ctx.get(), nullptr, &len, der.data(), der.size()) != 1) return false;
  Bytes out(len);
  if (EVP_PKEY_decrypt(ctx.get(), out.data(), &len, der.data(), der.size()) != 1) return false;
  out.resize(len);
  *plain = out;
  return true;
}

class OpenSslInterop : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SM2_InitGroup(), 0); }
  void TearDown() override { CurveRegistry_ReleaseAll(); }

  Bytes ours_encrypt(const OsslKey& key, const Bytes& msg) {
    std::size_t len = msg.size() + kOverhead;
    Bytes out(len);
    EXPECT_EQ(SM2_Encrypt(msg.data(), msg.size(), key.x.data(), key.y.data(), out.data(), &len),
              RC_OK);
    return out;
  }
  ResultCode ours_decrypt(const OsslKey& key, const Bytes& cipher, Bytes* plain) {
    std::size_t len = cipher.size();
    Bytes out(len);
    const ResultCode rc = SM2_Decrypt(cipher.data(), cipher.size(), key.d.data(), out.data(), &len);
    out.resize(len);
    *plain = out;
    return rc;
  }
};

// Besides the 16- and 32-byte borders, the lengths cover the DER length forms: 100 fits in one
// length byte, 255 needs two and 256 needs three.
const std::size_t kInteropLengths[] = {1, 2, 15, 16, 17, 31, 32, 33, 64, 100, 255, 256, 1000, 4096};

TEST_F(OpenSslInterop, OursDecryptsWithOpenSsl) {
  for (int round = 0; round < 4; ++round) {
    const OsslKey key = new_openssl_key();
    for (std::size_t len : kInteropLengths) {
      SCOPED_TRACE(len);
      // Lengths stay below 10000, so no two rounds share a seed.
      const Bytes msg = random_bytes(len, static_cast<unsigned>(round * 10000 + len));
      const Bytes der = to_openssl_der(ours_encrypt(key, msg));
      Bytes plain;
      // OpenSSL checks the hash itself, so success also confirms our C3 and its place in the
      // sequence.
      ASSERT_TRUE(openssl_decrypt(key.pkey.get(), der, &plain));
      EXPECT_EQ(plain, msg);
    }
  }
}

TEST_F(OpenSslInterop, OpenSslDecryptsWithOurs) {
  for (int round = 0; round < 4; ++round) {
    const OsslKey key = new_openssl_key();
    for (std::size_t len : kInteropLengths) {
      SCOPED_TRACE(len);
      const Bytes msg = random_bytes(len, static_cast<unsigned>(round * 20000 + len));
      bool shortCoordinate = false;
      const Bytes cipher = from_openssl_der(openssl_encrypt(key.pkey.get(), msg), &shortCoordinate);
      ASSERT_EQ(cipher.size(), len + kOverhead);
      Bytes plain;
      ASSERT_EQ(ours_decrypt(key, cipher, &plain), RC_OK);
      EXPECT_EQ(plain, msg);
      // A changed C3 byte is refused by both.
      Bytes tampered = cipher;
      tampered[len + kOverhead - 1] ^= 0x40;  // last byte of C3
      EXPECT_EQ(ours_decrypt(key, tampered, &plain), RC_FAILED);
      // The changed byte survives the conversion to DER, so OpenSSL judges the same wrong hash.
      EXPECT_FALSE(openssl_decrypt(key.pkey.get(), to_openssl_der(tampered), &plain));
    }
  }
}

// C1 coordinates below 2^248 are the case where the DER INTEGER is shorter
// than w bytes and must be padded back (and vice versa).
TEST_F(OpenSslInterop, ShortCoordinatesBothWays) {
  const OsslKey key = new_openssl_key();
  int ours = 0;
  for (int i = 0; i < 20000 && ours < 2; ++i) {
    const Bytes msg = random_bytes(24, static_cast<unsigned>(i));
    const Bytes cipher = ours_encrypt(key, msg);
    // Only a C1 with a zero first byte in x or y becomes a shorter INTEGER in to_openssl_der; the
    // others are covered by the tests above.
    if (cipher[1] != 0 && cipher[1 + kW] != 0) continue;
    ++ours;
    Bytes plain;
    ASSERT_TRUE(openssl_decrypt(key.pkey.get(), to_openssl_der(cipher), &plain));
    EXPECT_EQ(plain, msg);
  }
  EXPECT_EQ(ours, 2);

  int theirs = 0;
  for (int i = 0; i < 20000 && theirs < 2; ++i) {
    const Bytes msg = random_bytes(24, static_cast<unsigned>(i + 50000));
    bool shortCoordinate = false;
    const Bytes cipher = from_openssl_der(openssl_encrypt(key.pkey.get(), msg), &shortCoordinate);
    // Here the flag comes from the INTEGER that OpenSSL wrote, before padding, so each counted
    // case did need bytes restored.
    if (!shortCoordinate) continue;
    ++theirs;
    ASSERT_EQ(cipher.size(), 24u + kOverhead);
    Bytes plain;
    ASSERT_EQ(ours_decrypt(key, cipher, &plain), RC_OK);
    EXPECT_EQ(plain, msg);
  }
  EXPECT_EQ(theirs, 2);
}

}  // namespace
