// Point validation on both curves: the base point and the other root pass,
// changed coordinates fail, the hybrid parity rule holds, compressed tags
// at the uncompressed length, coordinates written as c + p and an empty slot
// fail.
#include <gtest/gtest.h>

#include <functional>

#include "lib/pke_support.h"

namespace {

using namespace pke_test;

bool check(const Curve& c, const Bytes& point) {
  return c.check_point(point.empty() ? nullptr : point.data());
}

class PointCheck : public WithGroups {
 protected:
  // 04 || xG || yG from the curve's published domain.
  Bytes generator() const { return published_domain(*curve().facade).generator(); }
  // (x, p - y) for the point's x || y.
  Bytes negate(const Bytes& point) const {
    const std::size_t w = curve().width();
    Bn y(BN_bin2bn(point.data() + 1 + w, static_cast<int>(w), nullptr));
    const Bn p = bn(published_domain(*curve().facade).p);
    Bn negY(BN_new());
    EXPECT_EQ(BN_sub(negY.get(), p.get(), y.get()), 1);
    return concat({slice(point, 0, 1 + w), bn_bytes(negY.get(), w)});
  }
};

INSTANTIATE_TEST_SUITE_P(Curves, PointCheck, ::testing::Values(kSm2, kEcc512), curve_name);

struct Case {
  const char* name;
  std::function<Bytes(const Bytes& g, std::size_t w)> make;
  bool expected;
};

TEST_P(PointCheck, Table) {
  const Bytes g = generator();
  const Bytes minusG = negate(g);
  const std::vector<Case> cases = {
      {"G", [](const Bytes& p, std::size_t) { return p; }, true},
      {"(xG, p - yG)", [&](const Bytes&, std::size_t) { return minusG; }, true},
      {"yG with its last bit changed",
       [](Bytes p, std::size_t) {
         p.back() ^= 0x01;
         return p;
       },
       false},
      {"xG with its first bit changed",
       [](Bytes p, std::size_t) {
         p[1] ^= 0x80;
         return p;
       },
       false},
      {"x and y swapped",
       [](const Bytes& p, std::size_t w) {
         return concat({Bytes{0x04}, slice(p, 1 + w, w), slice(p, 1, w)});
       },
       false},
      // yG is even on both curves: 06 passes, 07 fails; for -G (odd y) the reverse.
      {"06 || G",
       [](Bytes p, std::size_t) {
         p[0] = 0x06;
         return p;
       },
       true},
      {"07 || G",
       [](Bytes p, std::size_t) {
         p[0] = 0x07;
         return p;
       },
       false},
      {"07 || -G",
       [&](const Bytes&, std::size_t) {
         Bytes p = minusG;
         p[0] = 0x07;
         return p;
       },
       true},
      {"06 || -G",
       [&](const Bytes&, std::size_t) {
         Bytes p = minusG;
         p[0] = 0x06;
         return p;
       },
       false},
      // A compressed tag at the uncompressed length announces a 2w-byte x.
      {"02 at full length",
       [](Bytes p, std::size_t) {
         p[0] = 0x02;
         return p;
       },
       false},
      {"03 at full length",
       [](Bytes p, std::size_t) {
         p[0] = 0x03;
         return p;
       },
       false},
      {"tag 05",
       [](Bytes p, std::size_t) {
         p[0] = 0x05;
         return p;
       },
       false},
      {"tag 00",
       [](Bytes p, std::size_t) {
         p[0] = 0x00;
         return p;
       },
       false},
      {"all zero", [](const Bytes& p, std::size_t) { return Bytes(p.size(), 0); }, false},
      {"missing", [](const Bytes&, std::size_t) { return Bytes{}; }, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check(curve(), c.make(g, curve().width())), c.expected) << c.name;
  }
}

TEST_P(PointCheck, RandomPointsAndNeighbours) {
  for (int i = 0; i < 16; ++i) {
    const KeyPair k = new_key();
    EXPECT_TRUE(check(curve(), k.point()));
    EXPECT_TRUE(check(curve(), negate(k.point())));
    Bytes off = k.point();
    off[1 + curve().width() + 3] ^= 0x04;  // a bit inside y
    EXPECT_FALSE(check(curve(), off));
  }
}

// A point written with a coordinate c + p (which still fits in w bytes) is
// not on the curve as written: the check refuses the second encoding in the
// uncompressed and the hybrid form and passes the canonical one.
TEST_P(PointCheck, CoordinatePlusPFails) {
  const std::size_t w = curve().width();
  const std::vector<AliasedPoint> aliased = aliased_points(group(), w);
  ASSERT_FALSE(aliased.empty());
  for (const AliasedPoint& a : aliased) {
    SCOPED_TRACE(a.name);
    EXPECT_TRUE(check(curve(), a.key.point()));
    EXPECT_FALSE(check(curve(), a.point()));
    Bytes hybrid = a.point();
    hybrid[0] = (a.y.back() & 1) ? 0x07 : 0x06;
    EXPECT_FALSE(check(curve(), hybrid));
  }
  // -G with p added to its y, 04 || xG || (2p - yG), where that fits in w bytes.
  const Bytes minusG = negate(generator());
  Bn y = bn(slice(minusG, 1 + w, w));
  const Bn p = bn(published_domain(*curve().facade).p);
  ASSERT_EQ(BN_add(y.get(), y.get(), p.get()), 1);
  if (static_cast<std::size_t>(BN_num_bytes(y.get())) <= w) {
    EXPECT_TRUE(check(curve(), minusG));
    EXPECT_FALSE(check(curve(), concat({slice(minusG, 0, 1 + w), bn_bytes(y.get(), w)})));
  }
}

TEST_P(PointCheck, PointOfTheOtherCurveFails) {
  const KeyPair k = random_key(*other_curve(curve()).facade);
  // Reinterpret the other curve's uncompressed point at this curve's width
  // (padded with zeros when it is too short).
  Bytes bytes = k.point();
  bytes.resize(curve().point_length(), 0);
  EXPECT_FALSE(check(curve(), bytes));
}

TEST_P(PointCheck, EmptySlotFailsEverything) {
  const Bytes g = generator();
  ASSERT_TRUE(check(curve(), g));
  CurveRegistry_ReleaseAll();
  EXPECT_FALSE(check(curve(), g));
  EXPECT_FALSE(check(curve(), Bytes{}));
}

}  // namespace
