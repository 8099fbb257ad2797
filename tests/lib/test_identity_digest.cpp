// The identity digest Z and the message digest e = H(Z || M): the published
// example, the digest input assembled here from the published domain and
// hashed with OpenSSL's SM3, identity limits, coordinate padding, and the
// size-query rules.
#include "sign_support.h"

namespace sign_test {
namespace {

const Bytes kDefaultId(SM2_DEFAULT_USER_ID, SM2_DEFAULT_USER_ID + SM2_DEFAULT_USER_ID_LENGTH);

Bytes openssl_sm3(const Bytes& input) {
  Bytes out(32);
  unsigned len = 0;
  EXPECT_EQ(EVP_Digest(input.data(), input.size(), out.data(), &len, EVP_sm3(), nullptr), 1);
  return out;
}

// H(input) with |type|, built from OpenSSL's SM3 and the masks so that no
// case rests on the library's own digests: SM3; ZY256 = SM3 XOR the 256 mask;
// ZY512 = D || SM3(D) with D = SM3 XOR the 512 mask.
Bytes hash(const Bytes& input, ZyFinalType type) {
  Bytes d = openssl_sm3(input);
  if (type == ZY_FINAL_SM3) return d;
  const char* mask = type == ZY_FINAL_512 ? ZY_MASK_512 : ZY_MASK_256;
  for (std::size_t i = 0; i < d.size(); ++i) d[i] ^= static_cast<std::uint8_t>(mask[i]);
  if (type == ZY_FINAL_256) return d;
  return concat({d, openssl_sm3(d)});
}

// ENTL || ID || a || b || xG || yG || xA || yA, with xA and yA given at full width.
Bytes z_input(const Curve& c, const Bytes& id, const Bytes& x, const Bytes& y) {
  const std::size_t bits = 8 * id.size();
  const Domain d = domain(c);
  return concat({{static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)},
                 id,
                 d.a,
                 d.b,
                 d.gx,
                 d.gy,
                 x,
                 y});
}

Bytes z_of(const Curve& c, const Bytes& pub, const Bytes& id, ResultCode expect = RC_OK) {
  Bytes z(c.digest_length(), 0xA5);
  EXPECT_EQ(compute_z(c, z.data(), pub, id), expect);
  return z;
}

TEST(IdentityDigestVectors, PublishedExampleOnTheSm2Curve) {
  ASSERT_EQ(SM2_InitGroup(), 0);
  VecFile vec("sm2_sign.vec");
  while (vec.next()) {
    ASSERT_EQ(vec.text("Curve"), "SM2");
    const Bytes id = vec.bytes("Id"), msg = vec.bytes("Msg");
    const Bytes pub = concat({{0x04}, vec.bytes("Px"), vec.bytes("Py")});
    Bytes z(32);
    ASSERT_EQ(SM2_ComputeZ(z.data(), pub.data(), id.data(), id.size(), pub.size()), RC_OK);
    EXPECT_EQ(to_hex(z), to_hex(vec.bytes("Z")));
    Bytes e(32);
    std::size_t len = e.size();
    ASSERT_EQ(
        SM2_ComputeZM(id.data(), id.size(), pub.data(), msg.data(), msg.size(), e.data(), &len),
        RC_OK);
    EXPECT_EQ(len, 32u);
    EXPECT_EQ(to_hex(e), to_hex(vec.bytes("E")));
    // The signature values of the same example belong to the signature tests.
    for (const char* unused : {"D", "K", "R", "S"}) vec.text(unused);
  }
  CurveRegistry_ReleaseAll();
}

class IdentityDigest : public WithGroups {};

TEST_P(IdentityDigest, MatchesTheDigestInputBuiltFromTheDomain) {
  const Curve& c = curve();
  for (std::size_t id_len : {1u, 16u, 63u, 64u, 200u}) {
    const KeyPair k = random_key(c);
    const Bytes id = random_bytes(id_len);
    EXPECT_EQ(to_hex(z_of(c, k.point(), id)), to_hex(hash(z_input(c, id, k.x, k.y), c.id_digest())))
        << "identity length " << id_len;
  }
}

TEST_P(IdentityDigest, EveryPointEncodingGivesTheSameZ) {
  const Curve& c = curve();
  const KeyPair k = random_key(c);
  const bool odd = BN_is_odd(bn(k.y).get());
  const Bytes z = z_of(c, k.point(), kDefaultId);
  const std::uint8_t compressed = odd ? 0x03 : 0x02, hybrid = odd ? 0x07 : 0x06;
  EXPECT_EQ(z_of(c, concat({{compressed}, k.x}), kDefaultId), z);
  EXPECT_EQ(z_of(c, concat({{hybrid}, k.x, k.y}), kDefaultId), z);
}

// Coordinates with leading zero bytes enter the digest left-padded to the
// width, whether the octets carry them at full width or shortened.
TEST_P(IdentityDigest, LeadingZeroCoordinatesArePadded) {
  const Curve& c = curve();
  // A key whose x starts with a zero byte (about one key in 256).
  KeyPair k = random_key(c);
  for (int i = 0; i < 20000 && k.x[0] != 0; ++i) k = random_key(c);
  ASSERT_EQ(k.x[0], 0) << "no key with a leading zero byte found";
  EXPECT_EQ(to_hex(z_of(c, k.point(), kDefaultId)),
            to_hex(hash(z_input(c, kDefaultId, k.x, k.y), c.id_digest())));
  // Small coordinates written in one byte each (the decoder reads both
  // coordinates at the shorter width), or at full width. The decoder does not
  // test the curve, and neither does Z.
  Bytes x(c.width(), 0), y(c.width(), 0);
  x.back() = 0x01;
  y.back() = 0x02;
  const Bytes z_full = z_of(c, concat({{0x04}, x, y}), kDefaultId);
  EXPECT_EQ(z_of(c, Bytes{0x04, 0x01, 0x02}, kDefaultId), z_full);
  EXPECT_EQ(to_hex(z_full), to_hex(hash(z_input(c, kDefaultId, x, y), c.id_digest())));
}

TEST_P(IdentityDigest, IdentityLengthLimits) {
  const Curve& c = curve();
  const KeyPair k = random_key(c);
  // 8191 bytes: ENTL FF F8.
  const Bytes longest = random_bytes(8191);
  const Bytes input = z_input(c, longest, k.x, k.y);
  ASSERT_EQ(input[0], 0xFF);
  ASSERT_EQ(input[1], 0xF8);
  EXPECT_EQ(to_hex(z_of(c, k.point(), longest)), to_hex(hash(input, c.id_digest())));

  const Bytes untouched(c.digest_length(), 0xA5);
  EXPECT_EQ(z_of(c, k.point(), random_bytes(8192), RC_BAD_ARGUMENT), untouched);
  EXPECT_EQ(z_of(c, k.point(), Bytes{}, RC_BAD_ARGUMENT), untouched);

  Bytes e(c.digest_length());
  std::size_t len = e.size();
  const Bytes pub = k.point();
  EXPECT_EQ(c.compute_zm(longest.data(), longest.size(), pub.data(), nullptr, 0, e.data(), &len),
            RC_OK);
  const Bytes too_long = random_bytes(8192);
  EXPECT_EQ(c.compute_zm(too_long.data(), too_long.size(), pub.data(), nullptr, 0, e.data(), &len),
            RC_BAD_ARGUMENT);
}

TEST_P(IdentityDigest, ArgumentErrors) {
  const Curve& c = curve();
  const Bytes pub = random_key(c).point();
  const Bytes id = kDefaultId;
  Bytes z(c.digest_length());
  const auto z_call = c.compute_z;
  EXPECT_EQ(z_call(z.data(), pub.data(), nullptr, id.size(), pub.size()), RC_BAD_ARGUMENT);
  EXPECT_EQ(z_call(z.data(), nullptr, id.data(), id.size(), pub.size()), RC_BAD_ARGUMENT);
  EXPECT_EQ(z_call(z.data(), pub.data(), id.data(), id.size(), 0), RC_BAD_ARGUMENT);
  EXPECT_EQ(z_call(nullptr, pub.data(), id.data(), id.size(), pub.size()), RC_BAD_ARGUMENT);
  // The decoder's verdict comes back unchanged.
  Bytes bad_tag = pub;
  bad_tag[0] = 0x05;
  EXPECT_EQ(z_call(z.data(), bad_tag.data(), id.data(), id.size(), bad_tag.size()),
            RC_BAD_ARGUMENT);

  Bytes e(c.digest_length());
  std::size_t len = e.size();
  EXPECT_EQ(c.compute_zm(nullptr, id.size(), pub.data(), nullptr, 0, e.data(), &len),
            RC_BAD_ARGUMENT);
  EXPECT_EQ(c.compute_zm(id.data(), 0, pub.data(), nullptr, 0, e.data(), &len), RC_BAD_ARGUMENT);
  EXPECT_EQ(c.compute_zm(id.data(), id.size(), nullptr, nullptr, 0, e.data(), &len),
            RC_BAD_ARGUMENT);
  EXPECT_EQ(c.compute_zm(id.data(), id.size(), pub.data(), nullptr, 0, e.data(), nullptr),
            RC_BAD_ARGUMENT);
  EXPECT_EQ(c.compute_zm(id.data(), id.size(), bad_tag.data(), nullptr, 0, e.data(), &len),
            RC_BAD_ARGUMENT);
}

TEST_P(IdentityDigest, MessageDigestAndSizeQuery) {
  const Curve& c = curve();
  const KeyPair k = random_key(c);
  const Bytes pub = k.point(), id = random_bytes(20);
  const std::size_t d = c.digest_length();

  std::size_t len = 0;
  EXPECT_EQ(c.compute_zm(id.data(), id.size(), pub.data(), nullptr, 0, nullptr, &len), RC_OK);
  EXPECT_EQ(len, d);
  Bytes e(d + 8, 0xA5);
  len = d - 1;
  EXPECT_EQ(c.compute_zm(id.data(), id.size(), pub.data(), nullptr, 0, e.data(), &len),
            RC_NO_MEMORY);
  EXPECT_EQ(len, d);
  EXPECT_EQ(e, Bytes(d + 8, 0xA5));

  const Bytes z = hash(z_input(c, id, k.x, k.y), c.id_digest());
  for (std::size_t msg_len : {0u, 1u, 55u, 64u, 1000u}) {
    const Bytes msg = random_bytes(msg_len);
    len = e.size();
    ASSERT_EQ(c.compute_zm(id.data(), id.size(), pub.data(), msg.empty() ? nullptr : msg.data(),
                           msg.size(), e.data(), &len),
              RC_OK);
    EXPECT_EQ(len, d);
    EXPECT_EQ(to_hex(Bytes(e.begin(), e.begin() + static_cast<long>(d))),
              to_hex(hash(concat({z, msg}), c.id_digest())))
        << "message length " << msg_len;
    EXPECT_EQ(e[d], 0xA5);  // nothing beyond d bytes
  }
}

// The 32-byte ECC512 Z of the key exchange: ZY256, i.e. plain SM3 XOR the mask.
TEST(IdentityDigestEcc512, Zy256VariantIsMaskedSm3) {
  ASSERT_EQ(GMECC512_InitGroup(), 0);
  const KeyPair k = random_key(kEcc512);
  const Bytes pub = k.point();
  Bytes z(64, 0xA5);
  ASSERT_EQ(GMECC512_ComputeZ(z.data(), pub.data(), kDefaultId.data(), kDefaultId.size(),
                              pub.size(), ZY_FINAL_256),
            RC_OK);
  Bytes plain = hash(z_input(kEcc512, kDefaultId, k.x, k.y), ZY_FINAL_SM3);
  for (std::size_t i = 0; i < 32; ++i) plain[i] ^= static_cast<std::uint8_t>(ZY_MASK_256[i]);
  EXPECT_EQ(to_hex(Bytes(z.begin(), z.begin() + 32)), to_hex(plain));
  EXPECT_EQ(Bytes(z.begin() + 32, z.end()), Bytes(32, 0xA5));
  CurveRegistry_ReleaseAll();
}

// The registry slot is tested before the arguments.
TEST_P(IdentityDigest, EmptySlotComesFirst) {
  const Curve& c = curve();
  const Bytes pub = random_key(c).point();
  CurveRegistry_ReleaseAll();
  Bytes z(c.digest_length(), 0xA5);
  EXPECT_EQ(compute_z(c, z.data(), pub, kDefaultId), RC_CURVE_NOT_LOADED);
  EXPECT_EQ(compute_z(c, z.data(), pub, Bytes{}), RC_CURVE_NOT_LOADED);
  std::size_t len = z.size();
  EXPECT_EQ(c.compute_zm(nullptr, 0, pub.data(), nullptr, 0, z.data(), &len), RC_CURVE_NOT_LOADED);
  EXPECT_EQ(
      c.compute_zm(kDefaultId.data(), kDefaultId.size(), pub.data(), nullptr, 0, nullptr, &len),
      RC_CURVE_NOT_LOADED);
  EXPECT_EQ(z, Bytes(c.digest_length(), 0xA5));
}

// The empty identity (what OpenSSL 3.0 signs certificates with by default):
// Z over ENTL = 00 00 and no identity bytes, then e = H(Z || M); the size
// query as compute_zm's.
TEST_P(IdentityDigest, EmptyIdentityMessageDigest) {
  const Curve& c = curve();
  const lumetra::Curve& f = *c.facade;
  const KeyPair k = random_key(c);
  const Bytes pub = k.point();
  const std::size_t d = c.digest_length();
  const Bytes z = hash(z_input(c, Bytes{}, k.x, k.y), c.id_digest());
  for (std::size_t msg_len : {0u, 1u, 300u}) {
    const Bytes msg = random_bytes(msg_len);
    Bytes e(d + 4, 0xA5);
    std::size_t len = e.size();
    ASSERT_EQ(f.compute_zm_empty_identity(pub.data(), msg.empty() ? nullptr : msg.data(),
                                          msg.size(), e.data(), &len),
              RC_OK);
    EXPECT_EQ(len, d);
    EXPECT_EQ(to_hex(Bytes(e.begin(), e.begin() + static_cast<long>(d))),
              to_hex(hash(concat({z, msg}), c.id_digest())))
        << "message length " << msg_len;
    EXPECT_EQ(e[d], 0xA5);
    // The stream over the same message, in two pieces.
    lumetra::ZmStream zm;
    ASSERT_EQ(zm.begin_empty_identity(f, pub.data()), RC_OK);
    zm.update(msg.data(), msg.size() / 2);
    zm.update(msg.data() + msg.size() / 2, msg.size() - msg.size() / 2);
    Bytes streamed(d);
    len = streamed.size();
    ASSERT_EQ(zm.finish(streamed.data(), &len), RC_OK);
    EXPECT_EQ(streamed, Bytes(e.begin(), e.begin() + static_cast<long>(d)));
  }
  lumetra::ZmStream refused;
  EXPECT_EQ(refused.begin_empty_identity(f, nullptr), RC_BAD_ARGUMENT);
  std::size_t len = 0;
  EXPECT_EQ(refused.finish(nullptr, &len), RC_BAD_ARGUMENT);
  EXPECT_EQ(f.compute_zm_empty_identity(pub.data(), nullptr, 0, nullptr, &len), RC_OK);
  EXPECT_EQ(len, d);
  Bytes small(d - 1, 0xA5);
  len = small.size();
  EXPECT_EQ(f.compute_zm_empty_identity(pub.data(), nullptr, 0, small.data(), &len), RC_NO_MEMORY);
  EXPECT_EQ(len, d);
  EXPECT_EQ(small, Bytes(d - 1, 0xA5));
  Bytes e(d);
  len = e.size();
  EXPECT_EQ(f.compute_zm_empty_identity(nullptr, nullptr, 0, e.data(), &len), RC_BAD_ARGUMENT);
  Bytes bad_tag = pub;
  bad_tag[0] = 0x05;
  EXPECT_EQ(f.compute_zm_empty_identity(bad_tag.data(), nullptr, 0, e.data(), &len),
            RC_BAD_ARGUMENT);
}

INSTANTIATE_TEST_SUITE_P(Curves, IdentityDigest, ::testing::Values(kSm2, kEcc512), curve_name);

}  // namespace
}  // namespace sign_test
