// The public curve facade (Lumetra/curve.h): its table of both curves against
// facts from outside the library, lookups by name and by the window's key
// algorithm, one round of every operation compared with the curve's own entry
// points on the same inputs, and the streaming e = H(Z || M) against the
// one-shot form.
#include <gtest/gtest.h>
#include <openssl/ecdsa.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "lib/cert_support.h"
#include "lib/pke_support.h"
#include "lib/sign_support.h"

namespace facade_test {
namespace {

using namespace lumetra_test;
using lumetra::Curve;
using lumetra::KeyLengthRule;
using lumetra::ZmStream;

constexpr std::uint8_t kSentinel = 0xA5;

const Bytes kDefaultId(SM2_DEFAULT_USER_ID, SM2_DEFAULT_USER_ID + SM2_DEFAULT_USER_ID_LENGTH);

// A prime-field group built by OpenSSL alone from |d|, without the library.
Group group_from(const Domain& d) {
  BnCtx ctx(BN_CTX_new());
  Group g(EC_GROUP_new_curve_GFp(bn(d.p).get(), bn(d.a).get(), bn(d.b).get(), ctx.get()));
  if (g == nullptr) {
    ADD_FAILURE() << "OpenSSL refuses the domain";
    return g;
  }
  Point gen(EC_POINT_new(g.get()));
  Bn h(BN_new());
  EXPECT_EQ(BN_set_word(h.get(), d.h), 1);
  EXPECT_EQ(EC_POINT_set_affine_coordinates(g.get(), gen.get(), bn(d.gx).get(), bn(d.gy).get(),
                                            ctx.get()),
            1);
  EXPECT_EQ(EC_GROUP_set_generator(g.get(), gen.get(), bn(d.n).get(), h.get()), 1);
  return g;
}

// The length of OpenSSL's DER signature value with r = s = n - 1, the longest
// there is (n's top bit is set on both curves, so each INTEGER takes a zero byte).
std::size_t openssl_longest_der(const Domain& d) {
  Bn n1 = bn(d.n);
  EXPECT_EQ(BN_sub_word(n1.get(), 1), 1);
  ECDSA_SIG* sig = ECDSA_SIG_new();
  EXPECT_EQ(ECDSA_SIG_set0(sig, BN_dup(n1.get()), BN_dup(n1.get())), 1);
  const int length = i2d_ECDSA_SIG(sig, nullptr);
  ECDSA_SIG_free(sig);
  EXPECT_GT(length, 0);
  return static_cast<std::size_t>(length);
}

std::size_t sm3_length() { return static_cast<std::size_t>(EVP_MD_get_size(EVP_sm3())); }

// ---------------------------------------------------------------------------
// The table of both curves.

// What the command line, the window's key algorithm list and the digest
// assignment of the two curves say; the sizes are measured below with OpenSSL.
struct Expected {
  std::string_view name, label;
  int key_alg_id;
  ZyFinalType id_digest, aux_digest;
  std::size_t id_digest_sm3_blocks;  // ZY512 is two SM3-sized halves
  bool key_files;
};

constexpr Expected kExpected[] = {
    {"sm2", "SM2", 1, ZY_FINAL_SM3, ZY_FINAL_SM3, 1, true},
    {"ecc512", "ECC512", 2, ZY_FINAL_512, ZY_FINAL_256, 2, false},
};

TEST(CurveTable, BothCurvesAgainstOutsideFacts) {
  const auto all = Curve::all();
  ASSERT_EQ(all.size(), std::size(kExpected));
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Curve& c = *all[i];
    const Expected& x = kExpected[i];
    SCOPED_TRACE(x.label);
    EXPECT_EQ(c.name(), x.name);
    EXPECT_EQ(c.label(), x.label);
    EXPECT_EQ(c.key_alg_id(), x.key_alg_id);
    EXPECT_EQ(c.has_key_file_export(), x.key_files);

    // Widths from the domain as OpenSSL's SM2 group and the published ECC512
    // texts give it: field bytes, order bytes.
    const Domain d = published_domain(c);
    ASSERT_FALSE(d.p.empty());
    const std::size_t order_bytes = static_cast<std::size_t>(BN_num_bytes(bn(d.n).get()));
    EXPECT_EQ(c.width(), d.width());
    EXPECT_EQ(c.private_key_length(), order_bytes);
    EXPECT_EQ(c.public_key_length(), 2 * d.width());
    EXPECT_EQ(c.signature_length(), 2 * order_bytes);

    // The uncompressed point as OpenSSL writes it on a group it built itself.
    const Group g = group_from(d);
    ASSERT_NE(g, nullptr);
    BnCtx ctx(BN_CTX_new());
    const std::size_t point_bytes =
        EC_POINT_point2oct(g.get(), EC_GROUP_get0_generator(g.get()), POINT_CONVERSION_UNCOMPRESSED,
                           nullptr, 0, ctx.get());
    EXPECT_EQ(c.point_length(), point_bytes);
    EXPECT_EQ(c.max_signature_der_length(), openssl_longest_der(d));

    // Digests: types as assigned, lengths in units of OpenSSL's SM3.
    EXPECT_EQ(c.id_digest(), x.id_digest);
    EXPECT_EQ(c.aux_digest(), x.aux_digest);
    EXPECT_EQ(c.id_digest_length(), x.id_digest_sm3_blocks * sm3_length());
    EXPECT_EQ(c.aux_digest_length(), sm3_length());
    // C1 is a point, C3 an SM3-sized digest on both curves.
    EXPECT_EQ(c.cipher_overhead(), point_bytes + sm3_length());
  }
}

// SM2's key agreement derives a fixed key, as long as the published example's
// key; ECC512 lets the caller choose 1 to 2048 bytes.
TEST(CurveTable, KeyExchangeKeyLengthRule) {
  VecFile vec("example_curve_key_exchange.vec");
  ASSERT_TRUE(vec.next());
  const int published = static_cast<int>(vec.bytes("K").size());
  for (const char* unused : {"IdA", "IdB", "DA", "PA", "DB", "PB", "RA", "PointRA", "RB", "PointRB",
                             "ZA", "ZB", "S1", "SA"}) {
    vec.text(unused);
  }

  const KeyLengthRule sm2 = Curve::sm2().key_exchange_key_length();
  EXPECT_FALSE(sm2.chosen());
  EXPECT_EQ(sm2.fixed, published);
  EXPECT_EQ(sm2.minimum, published);
  EXPECT_EQ(sm2.maximum, published);
  EXPECT_TRUE(sm2.allows(published));
  for (int length : {0, -1, published - 1, published + 1, 2048}) {
    EXPECT_FALSE(sm2.allows(length)) << length;
  }

  const KeyLengthRule ecc = Curve::ecc512().key_exchange_key_length();
  EXPECT_TRUE(ecc.chosen());
  EXPECT_EQ(ecc.fixed, 0);
  EXPECT_EQ(ecc.minimum, 1);
  EXPECT_EQ(ecc.maximum, 2048);
  for (int length : {1, 16, 33, 2048}) EXPECT_TRUE(ecc.allows(length)) << length;
  for (int length : {0, -1, 2049, 1 << 30}) EXPECT_FALSE(ecc.allows(length)) << length;
}

TEST(CurveTable, LookupsByNameAndKeyAlgorithm) {
  EXPECT_EQ(Curve::by_name("sm2"), &Curve::sm2());
  EXPECT_EQ(Curve::by_name("ecc512"), &Curve::ecc512());
  EXPECT_EQ(Curve::by_key_alg_id(1), &Curve::sm2());
  EXPECT_EQ(Curve::by_key_alg_id(2), &Curve::ecc512());
  EXPECT_NE(&Curve::sm2(), &Curve::ecc512());
  const auto all = Curve::all();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], &Curve::sm2());
  EXPECT_EQ(all[1], &Curve::ecc512());

  // Names are the command line's lower-case spellings, nothing near them.
  for (std::string_view unknown :
       {std::string_view(""), std::string_view("SM2"), std::string_view("Sm2"),
        std::string_view("ECC512"), std::string_view("sm3"), std::string_view("ecc"),
        std::string_view("ecc5120"), std::string_view("sm2 "), std::string_view(" sm2"),
        std::string_view("sm2\0", 4), std::string_view("sm")}) {
    EXPECT_EQ(Curve::by_name(unknown), nullptr) << "'" << unknown << "'";
  }
  for (int id : {0, 3, -1, -2, 256}) EXPECT_EQ(Curve::by_key_alg_id(id), nullptr) << id;
}

// ---------------------------------------------------------------------------
// The facade against the curve's own entry points.

// The entry points of one curve (support/curve_doors.h).
using Doors = CurveDoors;

std::string doors_name(const ::testing::TestParamInfo<const Doors*>& info) {
  return std::string(info.param->facade->label());
}

class FacadeAgainstDoors : public WithCurveGroups<const Doors*> {
 protected:
  const Doors& doors() const { return *GetParam(); }
  const Curve& c() const { return *GetParam()->facade; }
};

INSTANTIATE_TEST_SUITE_P(Curves, FacadeAgainstDoors, ::testing::Values(&kSm2Doors, &kEcc512Doors),
                         doors_name);

TEST_P(FacadeAgainstDoors, KeysAndPointChecks) {
  const std::size_t w = c().width();
  Bytes x(w, kSentinel), y(w, kSentinel), d(w, kSentinel);
  std::size_t xl = w, yl = w, dl = w;
  ASSERT_EQ(c().generate_key_pair(x.data(), &xl, y.data(), &yl, d.data(), &dl), 0);
  EXPECT_EQ(xl, w);
  EXPECT_EQ(yl, w);
  EXPECT_EQ(dl, w);
  // [d]G computed by OpenSSL is the generated public key.
  const KeyPair expect = key_from_scalar(c(), bn(d).get());
  EXPECT_EQ(x, expect.x);
  EXPECT_EQ(y, expect.y);

  // A short capacity is refused by both, nothing written.
  Bytes x2(w, kSentinel), y2(w, kSentinel), d2(w, kSentinel);
  std::size_t short_x = w - 1, yl2 = w, dl2 = w;
  EXPECT_EQ(c().generate_key_pair(x2.data(), &short_x, y2.data(), &yl2, d2.data(), &dl2), -1);
  short_x = w - 1;
  EXPECT_EQ(doors().generate_key_pair(x2.data(), &short_x, y2.data(), &yl2, d2.data(), &dl2), -1);
  EXPECT_EQ(x2, Bytes(w, kSentinel));

  const KeyPair k = random_key(c());
  Bytes off = k.point();
  off.back() ^= 0x01;
  Bytes hybrid = k.point();
  hybrid[0] = (k.y.back() & 1) ? 0x07 : 0x06;
  Bytes wrong_parity = k.point();
  wrong_parity[0] = (k.y.back() & 1) ? 0x06 : 0x07;
  Bytes compressed_tag = k.point();
  compressed_tag[0] = 0x02;
  Bytes bad_tag = k.point();
  bad_tag[0] = 0x05;
  const std::vector<std::pair<const char*, Bytes>> points = {
      {"key", k.point()},
      {"generator", published_domain(c()).generator()},
      {"y changed", off},
      {"hybrid", hybrid},
      {"hybrid, wrong parity", wrong_parity},
      {"compressed tag at full length", compressed_tag},
      {"tag 05", bad_tag},
      {"all zero", Bytes(c().point_length(), 0)},
  };
  for (const auto& [name, point] : points) {
    EXPECT_EQ(c().check_point(point.data()), doors().check_point(point.data())) << name;
  }
  EXPECT_TRUE(c().check_point(k.point().data()));
  EXPECT_FALSE(c().check_point(off.data()));
  EXPECT_FALSE(c().check_point(nullptr));
}

// A private key is d in [1, n - 2]; its public key is [d]G as OpenSSL computes
// it, and nothing is written for a scalar outside the range.
TEST_P(FacadeAgainstDoors, PrivateKeyRangeAndPublicKeyOf) {
  const std::size_t w = c().width();
  Bytes one(w, 0);
  one.back() = 1;
  struct Case {
    const char* name;
    Bytes d;
    bool valid;
  };
  const Case cases[] = {
      {"0", Bytes(w, 0), false},
      {"1", one, true},
      {"random", random_key(c()).d, true},
      {"n - 2", order_minus(c(), 2), true},
      {"n - 1", order_minus(c(), 1), false},
      {"n", order_minus(c(), 0), false},
      {"all ff", Bytes(w, 0xFF), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(c().private_key_in_range(k.d.data()), k.valid);
    Bytes q(c().point_length(), kSentinel);
    const ResultCode rc = c().public_key_of(k.d.data(), q.data());
    if (!k.valid) {
      EXPECT_EQ(rc, RC_BAD_ARGUMENT);
      EXPECT_EQ(q, Bytes(c().point_length(), kSentinel));
      continue;
    }
    ASSERT_EQ(rc, RC_OK);
    EXPECT_EQ(q, key_from_scalar(c(), bn(k.d).get()).point());
  }
  Bytes q(c().point_length());
  EXPECT_FALSE(c().private_key_in_range(nullptr));
  EXPECT_EQ(c().public_key_of(nullptr, q.data()), RC_BAD_ARGUMENT);
  EXPECT_EQ(c().public_key_of(one.data(), nullptr), RC_BAD_ARGUMENT);
}

TEST_P(FacadeAgainstDoors, IdentityDigestsByteForByte) {
  const KeyPair k = random_key(c());
  const Bytes pub = k.point();
  for (const Bytes& id : {kDefaultId, random_bytes(1), random_bytes(200)}) {
    Bytes z(c().id_digest_length(), kSentinel), door_z(z.size(), kSentinel);
    ASSERT_EQ(
        c().compute_z(z.data(), pub.data(), pub.size(), id.data(), id.size(), c().id_digest()),
        RC_OK);
    ASSERT_EQ(doors().compute_z(door_z.data(), pub.data(), id.data(), id.size(), pub.size()),
              RC_OK);
    EXPECT_EQ(to_hex(z), to_hex(door_z));

    Bytes za(c().aux_digest_length(), kSentinel), door_za(za.size(), kSentinel);
    ASSERT_EQ(
        c().compute_z(za.data(), pub.data(), pub.size(), id.data(), id.size(), c().aux_digest()),
        RC_OK);
    ASSERT_EQ(
        doors().compute_z_exchange(door_za.data(), pub.data(), id.data(), id.size(), pub.size()),
        RC_OK);
    EXPECT_EQ(to_hex(za), to_hex(door_za));

    for (std::size_t msg_len : {0u, 1u, 64u, 1000u}) {
      const Bytes msg = random_bytes(msg_len);
      const std::uint8_t* m = msg.empty() ? nullptr : msg.data();
      Bytes e(c().id_digest_length(), kSentinel), door_e(e.size(), kSentinel);
      std::size_t len = e.size(), door_len = door_e.size();
      ASSERT_EQ(c().compute_zm(id.data(), id.size(), pub.data(), m, msg.size(), e.data(), &len),
                RC_OK);
      ASSERT_EQ(doors().compute_zm(id.data(), id.size(), pub.data(), m, msg.size(), door_e.data(),
                                   &door_len),
                RC_OK);
      EXPECT_EQ(len, door_len);
      EXPECT_EQ(to_hex(e), to_hex(door_e)) << "message length " << msg_len;
    }
  }

  // The size query, a short capacity and refusals answer alike.
  std::size_t len = 0, door_len = 0;
  EXPECT_EQ(
      c().compute_zm(kDefaultId.data(), kDefaultId.size(), pub.data(), nullptr, 0, nullptr, &len),
      RC_OK);
  EXPECT_EQ(doors().compute_zm(kDefaultId.data(), kDefaultId.size(), pub.data(), nullptr, 0,
                               nullptr, &door_len),
            RC_OK);
  EXPECT_EQ(len, c().id_digest_length());
  EXPECT_EQ(door_len, len);
  Bytes e(c().id_digest_length(), kSentinel);
  len = e.size() - 1;
  EXPECT_EQ(
      c().compute_zm(kDefaultId.data(), kDefaultId.size(), pub.data(), nullptr, 0, e.data(), &len),
      RC_NO_MEMORY);
  EXPECT_EQ(len, c().id_digest_length());
  EXPECT_EQ(e, Bytes(e.size(), kSentinel));
  Bytes bad_tag = pub;
  bad_tag[0] = 0x05;
  Bytes z(c().id_digest_length());
  EXPECT_EQ(c().compute_z(z.data(), bad_tag.data(), bad_tag.size(), kDefaultId.data(),
                          kDefaultId.size(), c().id_digest()),
            doors().compute_z(z.data(), bad_tag.data(), kDefaultId.data(), kDefaultId.size(),
                              bad_tag.size()));
  EXPECT_EQ(c().compute_z(z.data(), pub.data(), pub.size(), kDefaultId.data(), 0, c().id_digest()),
            RC_BAD_ARGUMENT);
  len = e.size();
  door_len = e.size();
  EXPECT_EQ(c().compute_zm(kDefaultId.data(), kDefaultId.size(), bad_tag.data(), nullptr, 0,
                           e.data(), &len),
            doors().compute_zm(kDefaultId.data(), kDefaultId.size(), bad_tag.data(), nullptr, 0,
                               e.data(), &door_len));
}

TEST_P(FacadeAgainstDoors, SignaturesVerifyCrosswiseAndDerIsIdentical) {
  const std::size_t w = c().width();
  const KeyPair k = random_key(c());
  const Bytes e = random_bytes(c().id_digest_length());

  Bytes ours(c().signature_length()), theirs(c().signature_length());
  ASSERT_EQ(c().sign(e.data(), e.size(), k.d.data(), ours.data()), RC_OK);
  ASSERT_EQ(doors().sign(e.data(), e.size(), k.d.data(), theirs.data()), RC_OK);
  EXPECT_EQ(doors().verify(e.data(), e.size(), ours.data(), ours.size(), k.x.data(), k.y.data()),
            RC_OK);
  EXPECT_EQ(c().verify(e.data(), e.size(), theirs.data(), theirs.size(), k.x.data(), k.y.data()),
            RC_OK);

  // A changed digest is a mismatch, r = 0 a form error, on both.
  Bytes e2 = e;
  e2[0] ^= 0x01;
  Bytes zero_r = ours;
  std::fill(zero_r.begin(), zero_r.begin() + static_cast<long>(w), 0);
  for (const auto& [digest, sig, expected] :
       {std::tuple{e2, ours, RC_VERIFY_MISMATCH}, std::tuple{e, zero_r, RC_BAD_ARGUMENT}}) {
    EXPECT_EQ(
        c().verify(digest.data(), digest.size(), sig.data(), sig.size(), k.x.data(), k.y.data()),
        expected);
    EXPECT_EQ(doors().verify(digest.data(), digest.size(), sig.data(), sig.size(), k.x.data(),
                             k.y.data()),
              expected);
  }

  // DER: the same bytes, decoded to the same halves.
  for (const Bytes& sig : {ours, theirs}) {
    int len = 0, door_len = 0;
    ASSERT_EQ(c().encode_signature_der(sig.data(), sig.data() + w, nullptr, &len), 0);
    ASSERT_EQ(doors().encode_signature_der(sig.data(), sig.data() + w, nullptr, &door_len), 0);
    EXPECT_EQ(len, door_len);
    EXPECT_LE(static_cast<std::size_t>(len), c().max_signature_der_length());
    Bytes der(static_cast<std::size_t>(len)), door_der(static_cast<std::size_t>(door_len));
    ASSERT_EQ(c().encode_signature_der(sig.data(), sig.data() + w, der.data(), &len), 0);
    ASSERT_EQ(doors().encode_signature_der(sig.data(), sig.data() + w, door_der.data(), &door_len),
              0);
    EXPECT_EQ(to_hex(der), to_hex(door_der));

    Bytes r(w, kSentinel), s(w, kSentinel), door_r(w, kSentinel), door_s(w, kSentinel);
    int rl = 0, sl = 0, door_rl = 0, door_sl = 0;
    ASSERT_EQ(c().decode_signature_der(der.data(), len, r.data(), &rl, s.data(), &sl), 0);
    ASSERT_EQ(doors().decode_signature_der(der.data(), len, door_r.data(), &door_rl, door_s.data(),
                                           &door_sl),
              0);
    EXPECT_EQ(rl, door_rl);
    EXPECT_EQ(sl, door_sl);
    EXPECT_EQ(r, door_r);
    EXPECT_EQ(s, door_s);
  }
  const Bytes bare_integer = from_hex("020101");
  Bytes r(w), s(w);
  int rl = 0, sl = 0;
  // Not the SEQUENCE: the entry point's -2, RC_BAD_ARGUMENT from the facade.
  EXPECT_EQ(doors().decode_signature_der(bare_integer.data(), 3, r.data(), &rl, s.data(), &sl), -2);
  EXPECT_EQ(c().decode_signature_der(bare_integer.data(), 3, r.data(), &rl, s.data(), &sl),
            RC_BAD_ARGUMENT);
}

TEST_P(FacadeAgainstDoors, EncryptionDecryptsCrosswise) {
  const pke_test::Curve& door = doors();
  const KeyPair k = random_key(c());
  const Bytes msg = random_bytes(77);
  const std::size_t total = msg.size() + c().cipher_overhead();

  std::size_t len = 0, door_len = 0;
  ASSERT_EQ(c().encrypt(msg.data(), msg.size(), k.x.data(), k.y.data(), nullptr, &len), RC_OK);
  ASSERT_EQ(door.encrypt(msg.data(), msg.size(), k.x.data(), k.y.data(), nullptr, &door_len),
            RC_OK);
  EXPECT_EQ(len, total);
  EXPECT_EQ(door_len, total);

  Bytes ours(total), theirs(total);
  len = door_len = total;
  ASSERT_EQ(c().encrypt(msg.data(), msg.size(), k.x.data(), k.y.data(), ours.data(), &len), RC_OK);
  ASSERT_EQ(door.encrypt(msg.data(), msg.size(), k.x.data(), k.y.data(), theirs.data(), &door_len),
            RC_OK);

  // Each side opens the other's ciphertext; the wrappers too.
  Bytes plain(msg.size(), kSentinel);
  len = plain.size();
  ASSERT_EQ(door.decrypt(ours.data(), ours.size(), k.d.data(), plain.data(), &len), RC_OK);
  EXPECT_EQ(plain, msg);
  std::fill(plain.begin(), plain.end(), kSentinel);
  len = plain.size();
  ASSERT_EQ(c().decrypt(theirs.data(), theirs.size(), k.d.data(), plain.data(), &len), RC_OK);
  EXPECT_EQ(plain, msg);

  Bytes wrapped(total);
  len = total;
  ASSERT_EQ(
      c().encrypt_message(msg.data(), k.x.data(), k.y.data(), msg.size(), wrapped.data(), &len),
      RC_OK);
  std::fill(plain.begin(), plain.end(), kSentinel);
  len = plain.size();
  ASSERT_EQ(door.decrypt_message(wrapped.data(), k.d.data(), wrapped.size(), plain.data(), &len),
            RC_OK);
  EXPECT_EQ(plain, msg);
  std::fill(plain.begin(), plain.end(), kSentinel);
  len = plain.size();
  ASSERT_EQ(c().decrypt_message(theirs.data(), k.d.data(), theirs.size(), plain.data(), &len),
            RC_OK);
  EXPECT_EQ(plain, msg);

  // Refusals: a changed C3, a ciphertext no longer than the overhead, a short
  // capacity; the same codes and lengths from both, nothing written.
  Bytes tampered = theirs;
  tampered.back() ^= 0x01;
  const Bytes too_short(theirs.begin(), theirs.begin() + static_cast<long>(c().cipher_overhead()));
  for (const auto& [name, cipher, capacity] :
       {std::tuple{"changed C3", tampered, msg.size()},
        std::tuple{"only C1 and C3", too_short, msg.size()},
        std::tuple{"one byte short", theirs, msg.size() - 1}}) {
    SCOPED_TRACE(name);
    Bytes out(msg.size(), kSentinel), door_out(msg.size(), kSentinel);
    len = door_len = capacity;
    const ResultCode rc = c().decrypt(cipher.data(), cipher.size(), k.d.data(), out.data(), &len);
    EXPECT_NE(rc, RC_OK);
    EXPECT_EQ(rc,
              door.decrypt(cipher.data(), cipher.size(), k.d.data(), door_out.data(), &door_len));
    EXPECT_EQ(len, door_len);
    EXPECT_EQ(out, Bytes(msg.size(), kSentinel));
  }
}

// The byte-view forms: the pointer forms' codes and bytes, and lengths the
// pointer forms cannot see refused.
TEST_P(FacadeAgainstDoors, ByteViewFormsGiveThePointerFormsResults) {
  const KeyPair k = random_key(c());
  const Bytes id = from_hex("31323334353637383132333435363738");
  const Bytes msg = random_bytes(100);

  // e = H(Z || M), with the key as x || y and as 04 || x || y.
  Bytes e(c().id_digest_length());
  std::size_t el = e.size();
  ASSERT_EQ(doors().compute_zm(id.data(), id.size(), k.point().data(), msg.data(), msg.size(),
                               e.data(), &el),
            RC_OK);
  for (const Bytes& pub : {k.xy(), k.point()}) {
    const lumetra::BytesResult zm = c().compute_zm(id, pub, msg);
    ASSERT_TRUE(zm.ok()) << zm.rc;
    EXPECT_EQ(to_hex(zm.bytes), to_hex(e));
  }

  // A signature made from views verifies through the pointer form, and back.
  const lumetra::BytesResult sig = c().sign(e, k.d);
  ASSERT_TRUE(sig.ok()) << sig.rc;
  ASSERT_EQ(sig.bytes.size(), c().signature_length());
  EXPECT_EQ(doors().verify(e.data(), e.size(), sig.bytes.data(), sig.bytes.size(), k.x.data(),
                           k.y.data()),
            RC_OK);
  EXPECT_EQ(c().verify(e, sig.bytes, k.xy()), RC_OK);
  Bytes other = e;
  other[0] ^= 0x01;
  EXPECT_EQ(c().verify(other, sig.bytes, k.point()), RC_VERIFY_MISMATCH);

  // Encryption from views decrypts through the pointer form, and back.
  const lumetra::BytesResult cipher = c().encrypt(msg, k.xy());
  ASSERT_TRUE(cipher.ok()) << cipher.rc;
  ASSERT_EQ(cipher.bytes.size(), msg.size() + c().cipher_overhead());
  Bytes plain(msg.size());
  std::size_t pl = plain.size();
  ASSERT_EQ(
      doors().decrypt(cipher.bytes.data(), cipher.bytes.size(), k.d.data(), plain.data(), &pl),
      RC_OK);
  EXPECT_EQ(plain, msg);
  const lumetra::BytesResult back = c().decrypt(cipher.bytes, k.d);
  ASSERT_TRUE(back.ok()) << back.rc;
  EXPECT_EQ(back.bytes, msg);
  // A changed C3: the pointer form's RC_FAILED, and no plaintext.
  const lumetra::BytesResult changed =
      c().decrypt(flipped(cipher.bytes, cipher.bytes.size() - 1), k.d);
  EXPECT_EQ(changed.rc, RC_FAILED);
  EXPECT_TRUE(changed.bytes.empty());

  // Keys of any other length are refused before anything is read.
  const Bytes short_d(k.d.begin(), k.d.end() - 1);
  const Bytes long_pub = concat({k.point(), Bytes{0x00}});
  Bytes not_04 = k.point();
  not_04[0] = 0x02;
  for (const Bytes& pub : {long_pub, not_04, Bytes{}}) {
    SCOPED_TRACE(to_hex(pub));
    EXPECT_EQ(c().compute_zm(id, pub, msg).rc, RC_BAD_ARGUMENT);
    EXPECT_EQ(c().verify(e, sig.bytes, pub), RC_BAD_ARGUMENT);
    EXPECT_EQ(c().encrypt(msg, pub).rc, RC_BAD_ARGUMENT);
  }
  EXPECT_EQ(c().sign(e, short_d).rc, RC_BAD_ARGUMENT);
  EXPECT_TRUE(c().sign(e, short_d).bytes.empty());
  EXPECT_EQ(c().decrypt(cipher.bytes, short_d).rc, RC_BAD_ARGUMENT);
  // The pointer forms' own refusals come through: an empty message.
  EXPECT_EQ(c().encrypt(Bytes{}, k.xy()).rc, RC_BAD_ARGUMENT);
}

TEST_P(FacadeAgainstDoors, KeyExchangeGivesTheDoorsBytes) {
  const pke_test::Curve& door = doors();
  const KeyPair a = random_key(c()), ra = random_key(c()), b = random_key(c()),
                rb = random_key(c());
  auto z = [&](const Bytes& id, const KeyPair& key) {
    Bytes out(c().aux_digest_length());
    EXPECT_EQ(doors().compute_z_exchange(out.data(), key.point().data(), id.data(), id.size(),
                                         key.point().size()),
              RC_OK);
    return out;
  };
  const Bytes za = z(kDefaultId, a), zb = z(random_bytes(9), b);
  const KeyLengthRule rule = c().key_exchange_key_length();
  const std::vector<int> lengths = rule.chosen() ? std::vector<int>{rule.minimum, 48, rule.maximum}
                                                 : std::vector<int>{rule.fixed};
  for (int length : lengths) {
    SCOPED_TRACE(length);
    for (bool initiator : {true, false}) {
      const KeyPair& self_temp = initiator ? ra : rb;
      const KeyPair& self = initiator ? a : b;
      const KeyPair& peer = initiator ? b : a;
      const KeyPair& peer_temp = initiator ? rb : ra;
      const Bytes& own_z = initiator ? za : zb;
      const Bytes& peer_z = initiator ? zb : za;
      const std::size_t n = static_cast<std::size_t>(length);
      Bytes key(n), c2(32), c3(32), door_key(n), door_c2(32), door_c3(32);
      ASSERT_EQ(
          c().key_exchange(self_temp.d.data(), self_temp.point().data(), initiator, self.d.data(),
                           peer.point().data(), peer_temp.point().data(), own_z.data(),
                           peer_z.data(), key.data(), c2.data(), c3.data(), length),
          RC_OK);
      ASSERT_EQ(
          door.key_exchange(self_temp.d.data(), self_temp.point().data(), initiator, self.d.data(),
                            peer.point().data(), peer_temp.point().data(), own_z.data(),
                            peer_z.data(), door_key.data(), door_c2.data(), door_c3.data(), length),
          RC_OK);
      EXPECT_EQ(to_hex(key), to_hex(door_key));
      EXPECT_EQ(to_hex(c2), to_hex(door_c2));
      EXPECT_EQ(to_hex(c3), to_hex(door_c3));
    }
  }

  // Lengths the rule does not allow are refused before any work, nothing written.
  for (int length : {rule.minimum - 1, rule.maximum + 1, -1}) {
    SCOPED_TRACE(length);
    Bytes key(static_cast<std::size_t>(std::max(rule.maximum + 1, 1)), kSentinel);
    Bytes c2(32, kSentinel), c3(32, kSentinel);
    EXPECT_EQ(c().key_exchange(ra.d.data(), ra.point().data(), true, a.d.data(), b.point().data(),
                               rb.point().data(), za.data(), zb.data(), key.data(), c2.data(),
                               c3.data(), length),
              RC_BAD_ARGUMENT);
    EXPECT_EQ(key, Bytes(key.size(), kSentinel));
    EXPECT_EQ(c2, Bytes(32, kSentinel));
    EXPECT_EQ(c3, Bytes(32, kSentinel));
  }
}

// The certificate's DER with its validity set to a fixed pair of times, so
// that two certificates made a second apart compare byte for byte.
Bytes with_fixed_validity(const Bytes& der) {
  cert_test::Cert cert = cert_test::parse_cert(der);
  if (cert == nullptr) return {};
  ASN1_TIME* t = ASN1_TIME_set(nullptr, 0);
  EXPECT_EQ(X509_set1_notBefore(cert.get(), t), 1);
  EXPECT_EQ(X509_set1_notAfter(cert.get(), t), 1);
  ASN1_TIME_free(t);
  // OpenSSL keeps the encoding it parsed until told the fields changed.
  EXPECT_GT(i2d_re_X509_tbs(cert.get(), nullptr), 0);
  Bytes bytes = der_of(cert.get(), i2d_X509);
  EXPECT_FALSE(bytes.empty());
  return bytes;
}

// Days between notBefore and notAfter.
int validity_days(const Bytes& der) {
  cert_test::Cert cert = cert_test::parse_cert(der);
  int days = -1, seconds = -1;
  if (cert == nullptr) return days;
  EXPECT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert.get()),
                           X509_get0_notAfter(cert.get())),
            1);
  EXPECT_EQ(seconds, 0);
  return days;
}

TEST_P(FacadeAgainstDoors, RequestsAndCertificatesVerifyCrosswise) {
  using namespace cert_test;
  const CurveApi& door = doors();
  const KeyPair root_key = random_key(c()), user_key = random_key(c());
  const Subject subject = default_subject();
  constexpr int kDays = 30;
  const Bytes serial = {0x01, 0x02};

  // The unsigned request: the same bytes.
  Bytes csr(kPage);
  int len = kPage;
  ASSERT_EQ(c().create_csr(&subject.info, user_key.x.data(), user_key.y.data(), csr.data(), &len),
            0);
  csr.resize(static_cast<std::size_t>(len));
  EXPECT_EQ(to_hex(csr), to_hex(create_csr(door, user_key, subject)));

  // Signed by one, checked by the other.
  Bytes ours(kPage);
  len = kPage;
  ASSERT_EQ(c().sign_csr(ours.data(), &len, csr.data(), static_cast<int>(csr.size()),
                         user_key.d.data(), static_cast<int>(user_key.d.size())),
            RC_OK);
  ours.resize(static_cast<std::size_t>(len));
  const Bytes theirs = sign_csr(door, csr, user_key);
  EXPECT_EQ(door.verify_csr(ours.data(), static_cast<int>(ours.size())), RC_OK);
  EXPECT_EQ(c().verify_csr(theirs.data(), static_cast<int>(theirs.size())), RC_OK);
  Bytes changed = theirs;
  changed[changed.size() / 2] ^= 0x01;
  EXPECT_EQ(c().verify_csr(changed.data(), static_cast<int>(changed.size())),
            door.verify_csr(changed.data(), static_cast<int>(changed.size())));

  // Root certificates from the facade and the door: the same but for the
  // moment they were made.
  const Bytes root_csr = sign_csr(door, create_csr(door, root_key, Subject().cn("Root")), root_key);
  Bytes root(kPage);
  len = kPage;
  ASSERT_EQ(c().create_root_cert(root_csr.data(), static_cast<int>(root_csr.size()), kDays,
                                 serial.data(), static_cast<int>(serial.size()), root.data(), &len),
            0);
  root.resize(static_cast<std::size_t>(len));
  const Bytes door_root = create_root(door, root_csr, kDays, serial);
  EXPECT_EQ(to_hex(with_fixed_validity(root)), to_hex(with_fixed_validity(door_root)));
  EXPECT_EQ(validity_days(root), kDays);
  EXPECT_EQ(validity_days(door_root), kDays);
  EXPECT_EQ(validity_days(with_fixed_validity(root)), 0);  // the times were replaced

  // Signed by one, checked by the other; an unsigned one is -2 for both.
  Bytes root_signed(kPage);
  len = kPage;
  ASSERT_EQ(c().sign_cert(door_root.data(), static_cast<int>(door_root.size()), root_key.x.data(),
                          root_key.y.data(), root_key.d.data(), static_cast<int>(root_key.d.size()),
                          root_signed.data(), &len),
            RC_OK);
  root_signed.resize(static_cast<std::size_t>(len));
  const Bytes door_root_signed = sign_cert(door, root, root_key);
  EXPECT_EQ(door.verify_cert(root_signed.data(), static_cast<int>(root_signed.size()),
                             root_key.x.data(), root_key.y.data()),
            RC_OK);
  EXPECT_EQ(c().verify_cert(door_root_signed.data(), static_cast<int>(door_root_signed.size()),
                            root_key.x.data(), root_key.y.data()),
            RC_OK);
  EXPECT_EQ(c().verify_cert(root.data(), static_cast<int>(root.size()), root_key.x.data(),
                            root_key.y.data()),
            RC_BAD_ARGUMENT);
  EXPECT_EQ(door.verify_cert(root.data(), static_cast<int>(root.size()), root_key.x.data(),
                             root_key.y.data()),
            -2);

  // A user certificate under that root, both ways.
  for (int usage : {0, 1}) {
    SCOPED_TRACE(usage);
    Bytes user(kPage);
    len = kPage;
    ASSERT_EQ(
        c().create_user_cert(kDays, ours.data(), static_cast<int>(ours.size()), root_signed.data(),
                             static_cast<int>(root_signed.size()), serial.data(),
                             static_cast<int>(serial.size()), usage, user.data(), &len),
        0);
    user.resize(static_cast<std::size_t>(len));
    const Bytes door_user = create_user(door, ours, root_signed, kDays, serial, usage);
    EXPECT_EQ(to_hex(with_fixed_validity(user)), to_hex(with_fixed_validity(door_user)));
    const Bytes user_signed = sign_cert(door, user, root_key);
    EXPECT_EQ(c().verify_cert(user_signed.data(), static_cast<int>(user_signed.size()),
                              root_key.x.data(), root_key.y.data()),
              RC_OK);
    EXPECT_EQ(c().verify_cert(user_signed.data(), static_cast<int>(user_signed.size()),
                              user_key.x.data(), user_key.y.data()),
              door.verify_cert(user_signed.data(), static_cast<int>(user_signed.size()),
                               user_key.x.data(), user_key.y.data()));
  }
}

// A folder of its own, removed with everything in it.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "lumetra-facade-XXXXXX").string();
    const char* made = ::mkdtemp(templ.data());
    if (made == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path = templ;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return (path / name).string(); }
};

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_P(FacadeAgainstDoors, KeyFilesWrittenWhereTheCurveHasThem) {
  enum { kPrivate = 0, kPublic = 1, kCert = 2 };
  enum { kDer = 0, kPem = 1 };
  const TempDir dir;
  const KeyPair k = random_key(c());
  const cert_test::CurveApi& api = doors();
  const Bytes csr = cert_test::sign_csr(
      api, cert_test::create_csr(api, k, cert_test::Subject().cn("Key file")), k);
  const Bytes cert = cert_test::sign_cert(api, cert_test::create_root(api, csr, 30, {0x07}), k);
  struct Object {
    const char* name;
    Bytes data;
    int type;
  };
  const Object objects[] = {
      {"private", k.d, kPrivate}, {"public", k.xy(), kPublic}, {"certificate", cert, kCert}};

  for (const Object& o : objects) {
    for (int encoding : {kDer, kPem}) {
      SCOPED_TRACE(std::string(o.name) + (encoding == kDer ? " DER" : " PEM"));
      const std::string ours = dir.file(std::string(o.name) + std::to_string(encoding) + ".facade");
      const int rc = c().write_key_file(o.data.data(), static_cast<int>(o.data.size()), o.type,
                                        ours.c_str(), encoding, "");
      if (!c().has_key_file_export()) {
        // Refused, and nothing created or changed: not even a file in the way.
        EXPECT_EQ(rc, -1);
        EXPECT_FALSE(std::filesystem::exists(ours));
        const std::string existing = dir.file("existing");
        std::ofstream(existing, std::ios::binary) << "keep";
        EXPECT_EQ(c().write_key_file(o.data.data(), static_cast<int>(o.data.size()), o.type,
                                     existing.c_str(), encoding, ""),
                  -1);
        EXPECT_EQ(read_file(existing), (Bytes{'k', 'e', 'e', 'p'}));
        continue;
      }
      ASSERT_NE(doors().write_key_file, nullptr);
      const std::string theirs = dir.file(std::string(o.name) + std::to_string(encoding) + ".door");
      ASSERT_EQ(rc, 0);
      ASSERT_EQ(doors().write_key_file(o.data.data(), static_cast<int>(o.data.size()), o.type,
                                       theirs.c_str(), encoding, ""),
                0);
      const Bytes written = read_file(ours);
      EXPECT_FALSE(written.empty());
      EXPECT_EQ(to_hex(written), to_hex(read_file(theirs)));
    }
  }
}

// With the groups released, the facade answers as the entry points do.
TEST_P(FacadeAgainstDoors, EmptySlotAnswersAlike) {
  const KeyPair k = random_key(c());
  const Bytes e = random_bytes(c().id_digest_length());
  Bytes sig(c().signature_length());
  ASSERT_EQ(c().sign(e.data(), e.size(), k.d.data(), sig.data()), RC_OK);
  const Bytes pub = k.point();
  CurveRegistry_ReleaseAll();

  std::size_t len = e.size(), door_len = e.size();
  Bytes out(c().id_digest_length() + c().cipher_overhead() + 8);
  EXPECT_EQ(c().compute_zm(kDefaultId.data(), kDefaultId.size(), pub.data(), nullptr, 0, out.data(),
                           &len),
            RC_CURVE_NOT_LOADED);
  EXPECT_EQ(doors().compute_zm(kDefaultId.data(), kDefaultId.size(), pub.data(), nullptr, 0,
                               out.data(), &door_len),
            RC_CURVE_NOT_LOADED);
  EXPECT_EQ(c().sign(e.data(), e.size(), k.d.data(), sig.data()), RC_CURVE_NOT_LOADED);
  EXPECT_EQ(c().verify(e.data(), e.size(), sig.data(), sig.size(), k.x.data(), k.y.data()),
            RC_CURVE_NOT_LOADED);
  len = out.size();
  EXPECT_EQ(c().encrypt(e.data(), e.size(), k.x.data(), k.y.data(), out.data(), &len),
            RC_CURVE_NOT_LOADED);
  EXPECT_FALSE(c().check_point(pub.data()));
  std::size_t xl = c().width(), yl = c().width(), dl = c().width();
  Bytes x(xl), y(yl), d(dl);
  EXPECT_EQ(c().generate_key_pair(x.data(), &xl, y.data(), &yl, d.data(), &dl), -1);
  ZmStream zm;
  EXPECT_EQ(zm.begin(c(), kDefaultId.data(), kDefaultId.size(), pub.data()), RC_CURVE_NOT_LOADED);
}

// ---------------------------------------------------------------------------
// Streaming e = H(Z || M).

class Streaming : public WithCurveGroups<const Curve*> {
 protected:
  const Curve& c() const { return *GetParam(); }

  void SetUp() override {
    WithCurveGroups<const Curve*>::SetUp();
    key_ = random_key(c());
    pub_ = key_.point();
  }

  Bytes one_shot(const Bytes& msg, const Bytes& id = kDefaultId) const {
    Bytes e(c().id_digest_length());
    std::size_t len = e.size();
    EXPECT_EQ(c().compute_zm(id.data(), id.size(), pub_.data(), msg.empty() ? nullptr : msg.data(),
                             msg.size(), e.data(), &len),
              RC_OK);
    return e;
  }

  // Streams |msg| in the pieces given by their lengths (which sum to its size).
  Bytes streamed(const Bytes& msg, const std::vector<std::size_t>& pieces) const {
    ZmStream zm;
    EXPECT_EQ(zm.begin(c(), kDefaultId.data(), kDefaultId.size(), pub_.data()), RC_OK);
    std::size_t at = 0;
    for (std::size_t n : pieces) {
      zm.update(msg.data() + at, n);
      at += n;
    }
    EXPECT_EQ(at, msg.size());
    Bytes e(c().id_digest_length(), kSentinel);
    std::size_t len = e.size();
    EXPECT_EQ(zm.finish(e.data(), &len), RC_OK);
    EXPECT_EQ(len, e.size());
    return e;
  }

  KeyPair key_;
  Bytes pub_;
};

std::string curve_label(const ::testing::TestParamInfo<const Curve*>& info) {
  return std::string(info.param->label());
}

INSTANTIATE_TEST_SUITE_P(Curves, Streaming, ::testing::ValuesIn(Curve::all()), curve_label);

// Two pieces split at every boundary that matters for SM3's 64-byte blocks,
// with Z (32 or 64 bytes) already absorbed before the message.
TEST_P(Streaming, TwoPiecesEqualTheOneShot) {
  const std::size_t z = c().id_digest_length();
  std::vector<std::size_t> splits = {0, 1, 63, 64, 65, 127, 128, 129};
  for (std::size_t s : {64 - z % 64, 64 - z % 64 - 1, 64 - z % 64 + 1}) splits.push_back(s);
  for (std::size_t length : {0u, 1u, 63u, 64u, 65u, 130u, 1000u}) {
    const Bytes msg = random_bytes(length);
    const Bytes expected = one_shot(msg);
    for (std::size_t split : splits) {
      if (split > length) continue;
      EXPECT_EQ(to_hex(streamed(msg, {split, length - split})), to_hex(expected))
          << "length " << length << ", split at " << split;
    }
    // No update at all is the empty message.
    if (length == 0) {
      EXPECT_EQ(to_hex(streamed(msg, {})), to_hex(expected));
    }
  }
}

TEST_P(Streaming, RandomPiecesEqualTheOneShot) {
  std::mt19937 rng(20240613);
  for (int round = 0; round < 40; ++round) {
    const Bytes msg = random_bytes(std::uniform_int_distribution<std::size_t>(0, 5000)(rng));
    std::vector<std::size_t> pieces;
    for (std::size_t left = msg.size(); left > 0;) {
      // Empty pieces included, and now and then a long one.
      std::size_t n = std::uniform_int_distribution<std::size_t>(0, 200)(rng);
      if (round % 5 == 0 && n > 190) n = 1500;
      n = std::min(n, left);
      pieces.push_back(n);
      left -= n;
    }
    EXPECT_EQ(to_hex(streamed(msg, pieces)), to_hex(one_shot(msg)))
        << "round " << round << ", " << pieces.size() << " pieces of " << msg.size() << " bytes";
  }
  // One byte at a time.
  const Bytes msg = random_bytes(300);
  EXPECT_EQ(to_hex(streamed(msg, std::vector<std::size_t>(msg.size(), 1))), to_hex(one_shot(msg)));
}

TEST_P(Streaming, FinishWithoutBeginAndTwice) {
  const std::size_t d = c().id_digest_length();
  ZmStream zm;
  Bytes e(d, kSentinel);
  std::size_t len = d;
  EXPECT_EQ(zm.finish(e.data(), &len), RC_BAD_ARGUMENT);
  EXPECT_EQ(zm.finish(nullptr, &len), RC_BAD_ARGUMENT);
  zm.update(e.data(), e.size());  // ignored
  EXPECT_EQ(zm.finish(e.data(), &len), RC_BAD_ARGUMENT);
  EXPECT_EQ(e, Bytes(d, kSentinel));

  const Bytes msg = random_bytes(100);
  ASSERT_EQ(zm.begin(c(), kDefaultId.data(), kDefaultId.size(), pub_.data()), RC_OK);
  zm.update(msg.data(), msg.size());
  EXPECT_EQ(zm.finish(e.data(), nullptr), RC_BAD_ARGUMENT);
  ASSERT_EQ(zm.finish(e.data(), &len), RC_OK);
  EXPECT_EQ(e, one_shot(msg));
  // Spent: a second finish is refused and writes nothing.
  Bytes again(d, kSentinel);
  len = d;
  EXPECT_EQ(zm.finish(again.data(), &len), RC_BAD_ARGUMENT);
  EXPECT_EQ(again, Bytes(d, kSentinel));

  // A new begin starts a new message.
  const Bytes other = random_bytes(10);
  ASSERT_EQ(zm.begin(c(), kDefaultId.data(), kDefaultId.size(), pub_.data()), RC_OK);
  zm.update(other.data(), other.size());
  len = d;
  ASSERT_EQ(zm.finish(e.data(), &len), RC_OK);
  EXPECT_EQ(e, one_shot(other));
}

TEST_P(Streaming, SizeQueryAndShortCapacityLeaveTheStreamUsable) {
  const std::size_t d = c().id_digest_length();
  const Bytes msg = random_bytes(90);
  ZmStream zm;
  ASSERT_EQ(zm.begin(c(), kDefaultId.data(), kDefaultId.size(), pub_.data()), RC_OK);
  zm.update(msg.data(), 40);

  std::size_t len = 0;
  EXPECT_EQ(zm.finish(nullptr, &len), RC_OK);
  EXPECT_EQ(len, d);

  // One byte short, and (on ECC512) a buffer of SM2's size: RC_NO_MEMORY,
  // the length needed, nothing written.
  for (std::size_t capacity : {d - 1, std::size_t{32}, std::size_t{0}}) {
    if (capacity >= d) continue;
    Bytes e(d, kSentinel);
    len = capacity;
    EXPECT_EQ(zm.finish(e.data(), &len), RC_NO_MEMORY) << capacity;
    EXPECT_EQ(len, d);
    EXPECT_EQ(e, Bytes(d, kSentinel));
  }

  zm.update(msg.data() + 40, msg.size() - 40);
  Bytes e(d + 4, kSentinel);
  len = e.size();
  ASSERT_EQ(zm.finish(e.data(), &len), RC_OK);
  EXPECT_EQ(len, d);
  EXPECT_EQ(Bytes(e.begin(), e.begin() + static_cast<long>(d)), one_shot(msg));
  EXPECT_EQ(Bytes(e.begin() + static_cast<long>(d), e.end()), Bytes(4, kSentinel));
}

// begin answers as compute_zm does for the same identity and key, and a
// stream whose begin failed gives no digest, even after an earlier success.
TEST_P(Streaming, BeginRefusesWhatComputeZmRefuses) {
  const std::size_t d = c().id_digest_length();
  Bytes bad_tag = pub_;
  bad_tag[0] = 0x05;
  Bytes compressed_tag = pub_;
  compressed_tag[0] = 0x02;
  const Bytes long_id = random_bytes(8192);
  struct Case {
    const char* name;
    const std::uint8_t* id;
    std::size_t id_length;
    const std::uint8_t* pub;
  };
  const Case cases[] = {
      {"tag 05", kDefaultId.data(), kDefaultId.size(), bad_tag.data()},
      {"compressed tag at full length", kDefaultId.data(), kDefaultId.size(),
       compressed_tag.data()},
      {"no key", kDefaultId.data(), kDefaultId.size(), nullptr},
      {"empty identity", kDefaultId.data(), 0, pub_.data()},
      {"no identity", nullptr, kDefaultId.size(), pub_.data()},
      {"identity of 8192 bytes", long_id.data(), long_id.size(), pub_.data()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Bytes e(d);
    std::size_t len = d;
    const ResultCode one_shot_rc =
        c().compute_zm(k.id, k.id_length, k.pub, nullptr, 0, e.data(), &len);
    EXPECT_EQ(one_shot_rc, RC_BAD_ARGUMENT);

    ZmStream zm;
    ASSERT_EQ(zm.begin(c(), kDefaultId.data(), kDefaultId.size(), pub_.data()), RC_OK);
    EXPECT_EQ(zm.begin(c(), k.id, k.id_length, k.pub), one_shot_rc);
    zm.update(e.data(), e.size());
    Bytes out(d, kSentinel);
    len = d;
    EXPECT_EQ(zm.finish(out.data(), &len), RC_BAD_ARGUMENT);
    EXPECT_EQ(out, Bytes(d, kSentinel));
  }
}

// A stream takes its digest from the curve it was begun on.
TEST(StreamingBothCurves, OneStreamBegunOnEachCurveInTurn) {
  CurveScope groups;
  ZmStream zm;
  const Bytes msg = random_bytes(150);
  for (int round = 0; round < 2; ++round) {
    for (const Curve* c : Curve::all()) {
      SCOPED_TRACE(c->label());
      const Bytes pub = random_key(*c).point();
      Bytes expected(c->id_digest_length());
      std::size_t len = expected.size();
      ASSERT_EQ(c->compute_zm(kDefaultId.data(), kDefaultId.size(), pub.data(), msg.data(),
                              msg.size(), expected.data(), &len),
                RC_OK);
      ASSERT_EQ(zm.begin(*c, kDefaultId.data(), kDefaultId.size(), pub.data()), RC_OK);
      zm.update(msg.data(), msg.size());
      Bytes e(64, kSentinel);
      len = e.size();
      ASSERT_EQ(zm.finish(e.data(), &len), RC_OK);
      ASSERT_EQ(len, c->id_digest_length());
      e.resize(len);
      EXPECT_EQ(to_hex(e), to_hex(expected));
    }
  }
}

}  // namespace
}  // namespace facade_test
