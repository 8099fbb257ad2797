// The key agreement on both curves: two parties reach the same key and
// confirmation values, roles matter, malformed and off-curve points are
// refused with nothing written, ECC512 key lengths, and the published example
// of GB/T 32918.3.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

#include "Lumetra/curve/pke.h"
#include "lib/pke_support.h"

namespace {

using namespace pke_test;
using lumetra::curve::CurveProfile;

constexpr std::uint8_t kSentinel = 0xC3;

// The members behind one signature: SM2_KeyExchange has no key length and
// always writes 16 bytes.
using KxFn = ResultCode (*)(const std::uint8_t*, const std::uint8_t*, bool, const std::uint8_t*,
                            const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                            const std::uint8_t*, std::uint8_t*, std::uint8_t*, std::uint8_t*,
                            int);

ResultCode sm2_kx(const std::uint8_t* a, const std::uint8_t* b, bool c, const std::uint8_t* d,
                  const std::uint8_t* e, const std::uint8_t* f, const std::uint8_t* g,
                  const std::uint8_t* h, std::uint8_t* i, std::uint8_t* j, std::uint8_t* k, int) {
  return SM2_KeyExchange(a, b, c, d, e, f, g, h, i, j, k);
}

struct KxApi {
  KxFn kx;
  int keyLength;  // what the test asks for; SM2 always gives 16
};

KxApi kx_api(const Curve& c) {
  if (c.slot == CurveSlot::Sm2) return {sm2_kx, 16};
  return {GMECC512_KeyExchange, 48};
}

// Z of an identity and static public key, for the key agreement: SM3 on SM2,
// ZY256 on ECC512 (32 bytes on both).
Bytes z_value(const Curve& c, const std::string& id, const KeyPair& key) {
  Bytes z(32);
  const auto* idBytes = reinterpret_cast<const std::uint8_t*>(id.data());
  const ResultCode rc =
      c.slot == CurveSlot::Sm2
          ? SM2_ComputeZ(z.data(), key.point().data(), idBytes, id.size(), key.point().size())
          : GMECC512_ComputeZ(z.data(), key.point().data(), idBytes, id.size(), key.point().size(),
                              ZY_FINAL_256);
  EXPECT_EQ(rc, RC_OK);
  return z;
}

struct Party {
  KeyPair stat;  // static key pair
  KeyPair temp;  // temporary key pair
  Bytes z;
};

struct Outcome {
  ResultCode rc;
  Bytes key, confirm02, confirm03;
};

// Runs one side into sentinel-filled buffers (key buffer |keyLength| + 4
// bytes), and checks that nothing was written when it failed.
Outcome run_kx(const Curve& c, const Bytes& r, const Bytes& rPoint, bool initiator,
               const Bytes& d, const Bytes& peerPoint, const Bytes& peerTemp, const Bytes& ownZ,
               const Bytes& peerZ, int keyLength) {
  const std::size_t keyCapacity = static_cast<std::size_t>(keyLength < 0 ? 0 : keyLength) + 4;
  Outcome o{0, Bytes(keyCapacity, kSentinel), Bytes(32, kSentinel), Bytes(32, kSentinel)};
  auto ptr = [](const Bytes& b) { return b.empty() ? nullptr : b.data(); };
  o.rc = kx_api(c).kx(ptr(r), ptr(rPoint), initiator, ptr(d), ptr(peerPoint), ptr(peerTemp),
                      ptr(ownZ), ptr(peerZ), o.key.data(), o.confirm02.data(),
                      o.confirm03.data(), keyLength);
  if (o.rc != RC_OK) {
    EXPECT_EQ(o.key, Bytes(keyCapacity, kSentinel)) << "key written on failure";
    EXPECT_EQ(o.confirm02, Bytes(32, kSentinel)) << "confirm02 written on failure";
    EXPECT_EQ(o.confirm03, Bytes(32, kSentinel)) << "confirm03 written on failure";
  }
  return o;
}

class KeyExchange : public WithGroups {
 protected:
  void SetUp() override {
    WithGroups::SetUp();
    a_ = {new_key(), new_key(), {}};
    b_ = {new_key(), new_key(), {}};
    a_.z = z_value(curve(), "ALICE123@YAHOO.COM", a_.stat);
    b_.z = z_value(curve(), "BILL456@YAHOO.COM", b_.stat);
  }

  // |self| runs against |peer| with the points given (defaults: the true ones).
  Outcome side(const Party& self, const Party& peer, bool initiator, int keyLength) const {
    return run_kx(curve(), self.temp.d, self.temp.point(), initiator, self.stat.d, peer.stat.point(),
                  peer.temp.point(), self.z, peer.z, keyLength);
  }
  Outcome initiator(int keyLength) const { return side(a_, b_, true, keyLength); }
  Outcome responder(int keyLength) const { return side(b_, a_, false, keyLength); }
  int key_length() const { return kx_api(curve()).keyLength; }

  Party a_, b_;
};

INSTANTIATE_TEST_SUITE_P(Curves, KeyExchange, ::testing::Values(kSm2, kEcc512), curve_name);

TEST_P(KeyExchange, InitiatorAndResponderAgree) {
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    if (round > 0) SetUp();
    const Outcome a = initiator(key_length());
    const Outcome b = responder(key_length());
    ASSERT_EQ(a.rc, RC_OK);
    ASSERT_EQ(b.rc, RC_OK);
    EXPECT_EQ(to_hex(a.key), to_hex(b.key));
    EXPECT_EQ(to_hex(a.confirm02), to_hex(b.confirm02));  // S1 = SB
    EXPECT_EQ(to_hex(a.confirm03), to_hex(b.confirm03));  // SA = S2
    EXPECT_NE(a.confirm02, a.confirm03);
    // Exactly the key length is written.
    const std::size_t n = static_cast<std::size_t>(key_length());
    EXPECT_EQ(slice(a.key, n, 4), Bytes(4, kSentinel));
    EXPECT_NE(slice(a.key, 0, n), Bytes(n, kSentinel));
  }
}

TEST_P(KeyExchange, DifferentPartiesDisagree) {
  // A third party C takes B's place with its own keys: A's view with B differs from C's.
  Party c{new_key(), new_key(), {}};
  c.z = z_value(curve(), "BILL456@YAHOO.COM", c.stat);
  const Outcome a = initiator(key_length());
  const Outcome cSide = side(c, a_, false, key_length());
  ASSERT_EQ(a.rc, RC_OK);
  ASSERT_EQ(cSide.rc, RC_OK);
  EXPECT_NE(a.key, cSide.key);
  EXPECT_NE(a.confirm02, cSide.confirm02);
}

TEST_P(KeyExchange, SwappedRoleBreaksAgreement) {
  const Outcome b = responder(key_length());
  const Outcome aAsResponder = side(a_, b_, false, key_length());
  const Outcome bothInitiators = side(b_, a_, true, key_length());
  ASSERT_EQ(b.rc, RC_OK);
  ASSERT_EQ(aAsResponder.rc, RC_OK);
  ASSERT_EQ(bothInitiators.rc, RC_OK);
  EXPECT_NE(aAsResponder.key, b.key);
  EXPECT_NE(aAsResponder.confirm02, b.confirm02);
  EXPECT_NE(aAsResponder.confirm03, b.confirm03);
  EXPECT_NE(bothInitiators.key, initiator(key_length()).key);
}

TEST_P(KeyExchange, HybridFormsGiveTheSameResult) {
  // 06 / 07 carry y's parity; with the right tag they decode like 04.
  auto hybrid = [](const KeyPair& k) {
    Bytes p = k.point();
    p[0] = (k.y.back() & 1) ? 0x07 : 0x06;
    return p;
  };
  const Outcome plain = initiator(key_length());
  const Outcome h = run_kx(curve(), a_.temp.d, hybrid(a_.temp), true, a_.stat.d,
                           hybrid(b_.stat), hybrid(b_.temp), a_.z, b_.z, key_length());
  ASSERT_EQ(h.rc, RC_OK);
  EXPECT_EQ(h.key, plain.key);
  EXPECT_EQ(h.confirm02, plain.confirm02);
  EXPECT_EQ(h.confirm03, plain.confirm03);
}

// Which argument is spoiled, how, and the answer. Nothing is written on any
// of them (run_kx checks).
struct Spoil {
  const char* name;
  enum Which { kOwnTemp, kPeerStatic, kPeerTemp } which;
  std::function<Bytes(const Bytes& point, std::size_t w)> change;
  ResultCode expected;
};

TEST_P(KeyExchange, MalformedPointsAreRefused) {
  const std::vector<Spoil> cases = {
      // Compressed tags at the fixed uncompressed length announce a 2w-byte x.
      {"own temp 02", Spoil::kOwnTemp, [](Bytes p, std::size_t) { p[0] = 0x02; return p; },
       RC_BAD_ARGUMENT},
      {"own temp 03", Spoil::kOwnTemp, [](Bytes p, std::size_t) { p[0] = 0x03; return p; },
       RC_BAD_ARGUMENT},
      {"own temp 05", Spoil::kOwnTemp, [](Bytes p, std::size_t) { p[0] = 0x05; return p; },
       RC_BAD_ARGUMENT},
      // Both of the peer's keys are checked as points of the curve: every
      // refusal there is RC_FAILED.
      {"peer static 02", Spoil::kPeerStatic, [](Bytes p, std::size_t) { p[0] = 0x02; return p; },
       RC_FAILED},
      {"peer static 03", Spoil::kPeerStatic, [](Bytes p, std::size_t) { p[0] = 0x03; return p; },
       RC_FAILED},
      {"peer static 05", Spoil::kPeerStatic, [](Bytes p, std::size_t) { p[0] = 0x05; return p; },
       RC_FAILED},
      {"peer static off curve", Spoil::kPeerStatic,
       [](Bytes p, std::size_t) { p.back() ^= 0x01; return p; }, RC_FAILED},
      {"peer static x changed", Spoil::kPeerStatic,
       [](Bytes p, std::size_t) { p[5] ^= 0x10; return p; }, RC_FAILED},
      {"peer static hybrid wrong parity", Spoil::kPeerStatic,
       [](Bytes p, std::size_t) { p[0] = (p.back() & 1) ? 0x06 : 0x07; return p; }, RC_FAILED},
      {"peer temp 02", Spoil::kPeerTemp, [](Bytes p, std::size_t) { p[0] = 0x02; return p; },
       RC_FAILED},
      {"peer temp off curve", Spoil::kPeerTemp,
       [](Bytes p, std::size_t) { p.back() ^= 0x01; return p; }, RC_FAILED},
      {"peer temp x changed", Spoil::kPeerTemp,
       [](Bytes p, std::size_t) { p[5] ^= 0x10; return p; }, RC_FAILED},
      {"peer temp hybrid wrong parity", Spoil::kPeerTemp,
       [](Bytes p, std::size_t) { p[0] = (p.back() & 1) ? 0x06 : 0x07; return p; }, RC_FAILED},
      // Missing arguments.
      {"own temp missing", Spoil::kOwnTemp, [](Bytes, std::size_t) { return Bytes{}; },
       RC_BAD_ARGUMENT},
      {"peer static missing", Spoil::kPeerStatic, [](Bytes, std::size_t) { return Bytes{}; },
       RC_BAD_ARGUMENT},
      {"peer temp missing", Spoil::kPeerTemp, [](Bytes, std::size_t) { return Bytes{}; },
       RC_FAILED},
  };
  for (const Spoil& s : cases) {
    SCOPED_TRACE(s.name);
    Bytes ownTemp = a_.temp.point(), peerStatic = b_.stat.point(), peerTemp = b_.temp.point();
    Bytes& target = s.which == Spoil::kOwnTemp      ? ownTemp
                    : s.which == Spoil::kPeerStatic ? peerStatic
                                                    : peerTemp;
    target = s.change(target, curve().width);
    const Outcome o = run_kx(curve(), a_.temp.d, ownTemp, true, a_.stat.d, peerStatic, peerTemp,
                             a_.z, b_.z, key_length());
    EXPECT_EQ(o.rc, s.expected);
  }
}

// A point written with a coordinate c + p is refused wherever it is given:
// the peer's keys fail the point check, the own temporary key its decoding.
// The canonical encodings of the same points agree on a key.
TEST_P(KeyExchange, CoordinatePlusPIsRefused) {
  const std::vector<AliasedPoint> aliased = aliased_points(group(), curve().width);
  ASSERT_FALSE(aliased.empty());
  for (const AliasedPoint& a : aliased) {
    SCOPED_TRACE(a.name);
    const Bytes ownTemp = a_.temp.point(), peerStatic = b_.stat.point(),
                peerTemp = b_.temp.point();
    const Outcome asPeerStatic = run_kx(curve(), a_.temp.d, ownTemp, true, a_.stat.d, a.point(),
                                        peerTemp, a_.z, b_.z, key_length());
    EXPECT_EQ(asPeerStatic.rc, RC_FAILED);
    const Outcome asPeerTemp = run_kx(curve(), a_.temp.d, ownTemp, true, a_.stat.d, peerStatic,
                                      a.point(), a_.z, b_.z, key_length());
    EXPECT_EQ(asPeerTemp.rc, RC_FAILED);
    const Outcome asOwnTemp = run_kx(curve(), a_.temp.d, a.point(), true, a_.stat.d, peerStatic,
                                     peerTemp, a_.z, b_.z, key_length());
    EXPECT_EQ(asOwnTemp.rc, RC_BAD_ARGUMENT);
    const Outcome canonical = run_kx(curve(), a_.temp.d, ownTemp, true, a_.stat.d,
                                     a.key.point(), a.key.point(), a_.z, b_.z, key_length());
    EXPECT_EQ(canonical.rc, RC_OK);
  }
}

TEST_P(KeyExchange, MissingOutputsAndScalars) {
  // A missing key buffer is refused (after the point work), nothing written.
  Bytes c2(32, kSentinel), c3(32, kSentinel);
  EXPECT_EQ(kx_api(curve()).kx(a_.temp.d.data(), a_.temp.point().data(), true, a_.stat.d.data(),
                               b_.stat.point().data(), b_.temp.point().data(), a_.z.data(),
                               b_.z.data(), nullptr, c2.data(), c3.data(), key_length()),
            RC_BAD_ARGUMENT);
  EXPECT_EQ(c2, Bytes(32, kSentinel));
  EXPECT_EQ(c3, Bytes(32, kSentinel));
  // Missing private scalars, Z values or confirmation buffers are refused
  // rather than read or written.
  const Outcome noR = run_kx(curve(), {}, a_.temp.point(), true, a_.stat.d, b_.stat.point(),
                             b_.temp.point(), a_.z, b_.z, key_length());
  EXPECT_EQ(noR.rc, RC_BAD_ARGUMENT);
  const Outcome noD = run_kx(curve(), a_.temp.d, a_.temp.point(), true, {}, b_.stat.point(),
                             b_.temp.point(), a_.z, b_.z, key_length());
  EXPECT_EQ(noD.rc, RC_BAD_ARGUMENT);
  const Outcome noZ = run_kx(curve(), a_.temp.d, a_.temp.point(), true, a_.stat.d, b_.stat.point(),
                             b_.temp.point(), a_.z, {}, key_length());
  EXPECT_EQ(noZ.rc, RC_BAD_ARGUMENT);
  Bytes key(static_cast<std::size_t>(key_length()), kSentinel);
  EXPECT_EQ(kx_api(curve()).kx(a_.temp.d.data(), a_.temp.point().data(), true, a_.stat.d.data(),
                               b_.stat.point().data(), b_.temp.point().data(), a_.z.data(),
                               b_.z.data(), key.data(), nullptr, c3.data(), key_length()),
            RC_BAD_ARGUMENT);
  EXPECT_EQ(key, Bytes(key.size(), kSentinel));
}

TEST_P(KeyExchange, EmptySlot) {
  CurveRegistry_ReleaseAll();
  const Outcome o = initiator(key_length());
  EXPECT_EQ(o.rc, RC_CURVE_NOT_LOADED);
}

// ECC512 chooses the key length: 0 writes no key and still confirms; 20 and
// 33 (two KDF blocks) write exactly that many bytes; the shorter key is a
// prefix of the longer; a negative length is refused with nothing written.
TEST(Ecc512KeyLength, Table) {
  ASSERT_EQ(SM2_InitGroup(), 0);
  ASSERT_EQ(GMECC512_InitGroup(), 0);
  struct Release {
    ~Release() { CurveRegistry_ReleaseAll(); }
  } release;
  const EC_GROUP* group = CurveRegistry::Group(CurveSlot::GmEcc512);
  Party a{random_key(group, 64), random_key(group, 64), {}};
  Party b{random_key(group, 64), random_key(group, 64), {}};
  a.z = z_value(kEcc512, "A", a.stat);
  b.z = z_value(kEcc512, "B", b.stat);
  auto run = [&](const Party& self, const Party& peer, bool init, int len) {
    return run_kx(kEcc512, self.temp.d, self.temp.point(), init, self.stat.d, peer.stat.point(),
                  peer.temp.point(), self.z, peer.z, len);
  };

  const Outcome ref = run(a, b, true, 64);
  ASSERT_EQ(ref.rc, RC_OK);
  for (int len : {0, 1, 20, 32, 33, 64}) {
    SCOPED_TRACE(len);
    const Outcome ia = run(a, b, true, len);
    const Outcome rb = run(b, a, false, len);
    ASSERT_EQ(ia.rc, RC_OK);
    ASSERT_EQ(rb.rc, RC_OK);
    const std::size_t n = static_cast<std::size_t>(len);
    EXPECT_EQ(slice(ia.key, 0, n), slice(rb.key, 0, n));
    EXPECT_EQ(slice(ia.key, 0, n), slice(ref.key, 0, n));
    EXPECT_EQ(slice(ia.key, n, 4), Bytes(4, kSentinel)) << "written past the key";
    // The confirmation values do not depend on the key length.
    EXPECT_EQ(ia.confirm02, ref.confirm02);
    EXPECT_EQ(ia.confirm03, ref.confirm03);
    EXPECT_EQ(rb.confirm02, ref.confirm02);
  }
  for (int len : {-1, -33}) {
    const Outcome neg = run(a, b, true, len);
    EXPECT_EQ(neg.rc, RC_BAD_ARGUMENT);
  }
}

// GB/T 32918.3-2016 Annex A (also GM/T 0003.3-2012 Annex A): key agreement
// between "ALICE123@YAHOO.COM" (A, initiator) and "BILL456@YAHOO.COM" (B)
// over the standard's 256-bit example curve with SM3 and klen = 128 bits.
// Values as reproduced in guanzhi/GmSSL test/sm2test.c (test_sm2_kap,
// sm2p256test) and, with the intermediate points, in liu675200/sutudy
// .../cryptlibTest/sm2_keyexchange_self_test.c. The example curve is not the
// SM2 curve: it is built into the SM2 slot for this test under a profile
// that differs from the SM2 one only in its domain.
const CurveDomain kExampleDomain = {
    "8542D69E4C044F18E8B92435BF6FF7DE457283915C45517D722EDB8B08F1DFC3",
    "787968B4FA32C3FD2417842E73BBFEFF2F3C848B6831D7E0EC65228B3937E498",
    "63E4C6D3B23B0C849CF84241484BFE48F61D59A5B16BA06E6E12D1DA27C5249A",
    "421DEBD61B62EAB6746434EBC3CC315E32220B3BADD50BDC4C4E6C147FEDD43D",
    "0680512BCBB42C07D47349D2153B70C4E5D7FDFCBFA36EA1A85841B9E46E09A2",
    "8542D69E4C044F18E8B92435BF6FF7DD297720630485628D5AE74EE7C32E79B7",
    1,
};

TEST(KeyExchangeKnownAnswer, StandardExampleCurve) {
  CurveRegistry_ReleaseAll();
  CurveProfile example = lumetra::curve::kSm2Profile;
  example.domain = &kExampleDomain;
  ASSERT_EQ(lumetra::curve::init_group(example), 0);
  struct Release {
    ~Release() { CurveRegistry_ReleaseAll(); }
  } release;
  const EC_GROUP* group = example.group();
  ASSERT_NE(group, nullptr);

  const Bn dA = bn_hex("6FCBA2EF9AE0AB902BC3BDE3FF915D44BA4CC78F88E2F8E7F8996D3B8CCEEDEE");
  const Bn dB = bn_hex("5E35D7D3F3C54DBAC72E61819E730B019A84208CA3A35E4C2E353DFCCB2A3B53");
  const Bn rA = bn_hex("83A2C9C8B96E5AF70BD480B472409A9A327257F1EBB73F5B073354B248668563");
  const Bn rB = bn_hex("33FE21940342161C55619C4A0C060293D543C80AF19748CE176D83477DE71C80");
  const KeyPair A = key_from_scalar(group, dA.get(), 32);
  const KeyPair B = key_from_scalar(group, dB.get(), 32);
  const KeyPair RA = key_from_scalar(group, rA.get(), 32);
  const KeyPair RB = key_from_scalar(group, rB.get(), 32);
  // The published public keys and temporary points.
  EXPECT_EQ(to_hex(A.xy()),
            "3099093BF3C137D8FCBBCDF4A2AE50F3B0F216C3122D79425FE03A45DBFE1655"
            "3DF79E8DAC1CF0ECBAA2F2B49D51A4B387F2EFAF482339086A27A8E05BAED98B");
  EXPECT_EQ(to_hex(B.xy()),
            "245493D446C38D8CC0F118374690E7DF633A8A4BFB3329B5ECE604B2B4F37F43"
            "53C0869F4B9E17773DE68FEC45E14904E0DEA45BF6CECF9918C85EA047C60A4C");
  EXPECT_EQ(to_hex(RA.xy()),
            "6CB5633816F4DD560B1DEC458310CBCC6856C09505324A6D23150C408F162BF0"
            "0D6FCF62F1036C0A1B6DACCF57399223A65F7D7BF2D9637E5BBBEB857961BF1A");
  EXPECT_EQ(to_hex(RB.xy()),
            "1799B2A2C778295300D9A2325C686129B8F2B5337B3DCF4514E8BBC19D900EE5"
            "54C9288C82733EFDF7808AE7F27D0E732F7C73A7D9AC98B7D8740A91D0DB3CF4");

  // ZA and ZB, as published and as computed over the example curve.
  const Bytes ZA = from_hex("E4D1D0C3CA4C7F11BC8FF8CB3F4C02A78F108FA098E51A668487240F75E20F31");
  const Bytes ZB = from_hex("6B4B6D0E276691BD4A11BF72F4FB501AE309FDACB72FA6CC336E6656119ABD67");
  for (const auto& [id, key, z] : {std::tuple{std::string("ALICE123@YAHOO.COM"), A, ZA},
                                   std::tuple{std::string("BILL456@YAHOO.COM"), B, ZB}}) {
    Bytes computed(32);
    ASSERT_EQ(lumetra::curve::compute_z(example, computed.data(), key.point().data(),
                                        key.point().size(),
                                        reinterpret_cast<const std::uint8_t*>(id.data()),
                                        id.size(), ZY_FINAL_SM3),
              RC_OK);
    EXPECT_EQ(to_hex(computed), to_hex(z)) << id;
  }

  const std::string kKey = "55B0AC62A6B927BA23703832C853DED4";
  const std::string kS1 = "284C8F198F141B502E81250F1581C7E9EEB4CA6990F9E02DF388B45471F5BC5C";
  const std::string kSA = "23444DAF8ED7534366CB901C84B3BDBB63504F4065C1116C91A4C00697E6CF7A";

  Bytes key(16), c02(32), c03(32);
  ASSERT_EQ(lumetra::curve::key_exchange(example, RA.d.data(), RA.point().data(), true, A.d.data(),
                                         B.point().data(), RB.point().data(), ZA.data(), ZB.data(),
                                         key.data(), c02.data(), c03.data(), 16),
            RC_OK);
  EXPECT_EQ(to_hex(key), kKey);  // KA
  EXPECT_EQ(to_hex(c02), kS1);   // S1
  EXPECT_EQ(to_hex(c03), kSA);   // SA

  ASSERT_EQ(lumetra::curve::key_exchange(example, RB.d.data(), RB.point().data(), false,
                                         B.d.data(), A.point().data(), RA.point().data(), ZB.data(),
                                         ZA.data(), key.data(), c02.data(), c03.data(), 16),
            RC_OK);
  EXPECT_EQ(to_hex(key), kKey);  // KB
  EXPECT_EQ(to_hex(c02), kS1);   // SB
  EXPECT_EQ(to_hex(c03), kSA);   // S2
}

}  // namespace
