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

constexpr std::uint8_t kSentinel = 0xC3;

// The key length a test asks for: the fixed one where the curve fixes it,
// otherwise one that takes two KDF blocks.
int key_length_for(const Curve& c) {
  const lumetra::KeyLengthRule rule = c.facade->key_exchange_key_length();
  return rule.chosen() ? 48 : rule.fixed;
}

// Z of an identity and static public key, for the key agreement: the curve's
// auxiliary digest (SM3 on SM2, ZY256 on ECC512; 32 bytes on both).
Bytes z_value(const Curve& c, const std::string& id, const KeyPair& key) {
  const lumetra::Curve& f = *c.facade;
  Bytes z(f.aux_digest_length());
  const Bytes pub = key.point();
  EXPECT_EQ(
      f.compute_z(z.data(), pub.data(), pub.size(),
                  reinterpret_cast<const std::uint8_t*>(id.data()), id.size(), f.aux_digest()),
      RC_OK);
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
Outcome run_kx(const Curve& c, const Bytes& r, const Bytes& rPoint, bool initiator, const Bytes& d,
               const Bytes& peerPoint, const Bytes& peerTemp, const Bytes& ownZ, const Bytes& peerZ,
               int keyLength) {
  const std::size_t keyCapacity = static_cast<std::size_t>(keyLength < 0 ? 0 : keyLength) + 4;
  Outcome o{0, Bytes(keyCapacity, kSentinel), Bytes(32, kSentinel), Bytes(32, kSentinel)};
  auto ptr = [](const Bytes& b) { return b.empty() ? nullptr : b.data(); };
  o.rc = c.key_exchange(ptr(r), ptr(rPoint), initiator, ptr(d), ptr(peerPoint), ptr(peerTemp),
                        ptr(ownZ), ptr(peerZ), o.key.data(), o.confirm02.data(), o.confirm03.data(),
                        keyLength);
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
    return run_kx(curve(), self.temp.d, self.temp.point(), initiator, self.stat.d,
                  peer.stat.point(), peer.temp.point(), self.z, peer.z, keyLength);
  }
  Outcome initiator(int keyLength) const { return side(a_, b_, true, keyLength); }
  Outcome responder(int keyLength) const { return side(b_, a_, false, keyLength); }
  int key_length() const { return key_length_for(curve()); }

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
  const Outcome h = run_kx(curve(), a_.temp.d, hybrid(a_.temp), true, a_.stat.d, hybrid(b_.stat),
                           hybrid(b_.temp), a_.z, b_.z, key_length());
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
      {"own temp 02", Spoil::kOwnTemp,
       [](Bytes p, std::size_t) {
         p[0] = 0x02;
         return p;
       },
       RC_BAD_ARGUMENT},
      {"own temp 03", Spoil::kOwnTemp,
       [](Bytes p, std::size_t) {
         p[0] = 0x03;
         return p;
       },
       RC_BAD_ARGUMENT},
      {"own temp 05", Spoil::kOwnTemp,
       [](Bytes p, std::size_t) {
         p[0] = 0x05;
         return p;
       },
       RC_BAD_ARGUMENT},
      // Both of the peer's keys are checked as points of the curve: every
      // refusal there is RC_FAILED.
      {"peer static 02", Spoil::kPeerStatic,
       [](Bytes p, std::size_t) {
         p[0] = 0x02;
         return p;
       },
       RC_FAILED},
      {"peer static 03", Spoil::kPeerStatic,
       [](Bytes p, std::size_t) {
         p[0] = 0x03;
         return p;
       },
       RC_FAILED},
      {"peer static 05", Spoil::kPeerStatic,
       [](Bytes p, std::size_t) {
         p[0] = 0x05;
         return p;
       },
       RC_FAILED},
      {"peer static off curve", Spoil::kPeerStatic,
       [](Bytes p, std::size_t) {
         p.back() ^= 0x01;
         return p;
       },
       RC_FAILED},
      {"peer static x changed", Spoil::kPeerStatic,
       [](Bytes p, std::size_t) {
         p[5] ^= 0x10;
         return p;
       },
       RC_FAILED},
      {"peer static hybrid wrong parity", Spoil::kPeerStatic,
       [](Bytes p, std::size_t) {
         p[0] = (p.back() & 1) ? 0x06 : 0x07;
         return p;
       },
       RC_FAILED},
      {"peer temp 02", Spoil::kPeerTemp,
       [](Bytes p, std::size_t) {
         p[0] = 0x02;
         return p;
       },
       RC_FAILED},
      {"peer temp off curve", Spoil::kPeerTemp,
       [](Bytes p, std::size_t) {
         p.back() ^= 0x01;
         return p;
       },
       RC_FAILED},
      {"peer temp x changed", Spoil::kPeerTemp,
       [](Bytes p, std::size_t) {
         p[5] ^= 0x10;
         return p;
       },
       RC_FAILED},
      {"peer temp hybrid wrong parity", Spoil::kPeerTemp,
       [](Bytes p, std::size_t) {
         p[0] = (p.back() & 1) ? 0x06 : 0x07;
         return p;
       },
       RC_FAILED},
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
    target = s.change(target, curve().width());
    const Outcome o = run_kx(curve(), a_.temp.d, ownTemp, true, a_.stat.d, peerStatic, peerTemp,
                             a_.z, b_.z, key_length());
    EXPECT_EQ(o.rc, s.expected);
  }
}

// A point written with a coordinate c + p is refused wherever it is given:
// the peer's keys fail the point check, the own temporary key its decoding.
// The canonical encodings of the same points agree on a key.
TEST_P(KeyExchange, CoordinatePlusPIsRefused) {
  const std::vector<AliasedPoint> aliased = aliased_points(group(), curve().width());
  ASSERT_FALSE(aliased.empty());
  for (const AliasedPoint& a : aliased) {
    SCOPED_TRACE(a.name);
    const Bytes ownTemp = a_.temp.point(), peerStatic = b_.stat.point(), peerTemp = b_.temp.point();
    const Outcome asPeerStatic = run_kx(curve(), a_.temp.d, ownTemp, true, a_.stat.d, a.point(),
                                        peerTemp, a_.z, b_.z, key_length());
    EXPECT_EQ(asPeerStatic.rc, RC_FAILED);
    const Outcome asPeerTemp = run_kx(curve(), a_.temp.d, ownTemp, true, a_.stat.d, peerStatic,
                                      a.point(), a_.z, b_.z, key_length());
    EXPECT_EQ(asPeerTemp.rc, RC_FAILED);
    const Outcome asOwnTemp = run_kx(curve(), a_.temp.d, a.point(), true, a_.stat.d, peerStatic,
                                     peerTemp, a_.z, b_.z, key_length());
    EXPECT_EQ(asOwnTemp.rc, RC_BAD_ARGUMENT);
    const Outcome canonical = run_kx(curve(), a_.temp.d, ownTemp, true, a_.stat.d, a.key.point(),
                                     a.key.point(), a_.z, b_.z, key_length());
    EXPECT_EQ(canonical.rc, RC_OK);
  }
}

TEST_P(KeyExchange, MissingOutputsAndScalars) {
  // A missing key buffer is refused (after the point work), nothing written.
  Bytes c2(32, kSentinel), c3(32, kSentinel);
  EXPECT_EQ(curve().key_exchange(a_.temp.d.data(), a_.temp.point().data(), true, a_.stat.d.data(),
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
  EXPECT_EQ(curve().key_exchange(a_.temp.d.data(), a_.temp.point().data(), true, a_.stat.d.data(),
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
  const lumetra::Curve& ecc512 = *kEcc512.facade;
  Party a{random_key(ecc512), random_key(ecc512), {}};
  Party b{random_key(ecc512), random_key(ecc512), {}};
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

// The published key agreement example over the standard's 256-bit example
// curve with SM3 and klen = 128 bits (tests/data/example_curve_key_exchange.vec):
// the public and temporary points, both Z values, and what each side derives.
TEST(KeyExchangeKnownAnswer, StandardExampleCurve) {
  ExampleCurve example;
  ASSERT_TRUE(example.built());
  const EC_GROUP* group = example.group();
  const std::size_t w = example.profile().width;
  VecFile vec("example_curve_key_exchange.vec");
  while (vec.next()) {
    const KeyPair A = key_from_scalar(group, bn(vec.bytes("DA")).get(), w);
    const KeyPair B = key_from_scalar(group, bn(vec.bytes("DB")).get(), w);
    const KeyPair RA = key_from_scalar(group, bn(vec.bytes("RA")).get(), w);
    const KeyPair RB = key_from_scalar(group, bn(vec.bytes("RB")).get(), w);
    // The published public keys and temporary points.
    EXPECT_EQ(to_hex(A.xy()), vec.text("PA"));
    EXPECT_EQ(to_hex(B.xy()), vec.text("PB"));
    EXPECT_EQ(to_hex(RA.xy()), vec.text("PointRA"));
    EXPECT_EQ(to_hex(RB.xy()), vec.text("PointRB"));

    // ZA and ZB, as published and as computed over the example curve.
    const Bytes ZA = vec.bytes("ZA"), ZB = vec.bytes("ZB");
    for (const auto& [id, key, z] :
         {std::tuple{vec.bytes("IdA"), A, ZA}, std::tuple{vec.bytes("IdB"), B, ZB}}) {
      Bytes computed(z.size());
      ASSERT_EQ(lumetra::curve::compute_z(example.profile(), computed.data(), key.point().data(),
                                          key.point().size(), id.data(), id.size(), ZY_FINAL_SM3),
                RC_OK);
      EXPECT_EQ(to_hex(computed), to_hex(z)) << to_hex(id);
    }

    const std::string kKey = vec.text("K"), kS1 = vec.text("S1"), kSA = vec.text("SA");
    const int keyLength = static_cast<int>(kKey.size() / 2);
    Bytes key(static_cast<std::size_t>(keyLength)), c02(32), c03(32);
    ASSERT_EQ(
        lumetra::curve::key_exchange(example.profile(), RA.d.data(), RA.point().data(), true,
                                     A.d.data(), B.point().data(), RB.point().data(), ZA.data(),
                                     ZB.data(), key.data(), c02.data(), c03.data(), keyLength),
        RC_OK);
    EXPECT_EQ(to_hex(key), kKey);  // KA
    EXPECT_EQ(to_hex(c02), kS1);   // S1
    EXPECT_EQ(to_hex(c03), kSA);   // SA

    ASSERT_EQ(
        lumetra::curve::key_exchange(example.profile(), RB.d.data(), RB.point().data(), false,
                                     B.d.data(), A.point().data(), RA.point().data(), ZB.data(),
                                     ZA.data(), key.data(), c02.data(), c03.data(), keyLength),
        RC_OK);
    EXPECT_EQ(to_hex(key), kKey);  // KB
    EXPECT_EQ(to_hex(c02), kS1);   // SB
    EXPECT_EQ(to_hex(c03), kSA);   // S2
  }
}

}  // namespace
