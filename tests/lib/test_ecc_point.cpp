// The curve operations on our own arithmetic (ecc/ops.h) against OpenSSL's
// generic EC_POINT arithmetic on the same groups: [k]G, [k]P, [s]G + [t]P
// and the point check, on both curves and each arithmetic path, over tables
// of edge values and random ones.
#include <gtest/gtest.h>
#include <openssl/err.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Lumetra/ecc/curve_data.h"
#include "Lumetra/ecc/ops.h"
#include "Lumetra/ecc/point.h"
#include "Lumetra/ecc/scalar_mul_impl.h"
#include "support/bytes.h"
#include "support/ecc_reference.h"

namespace {

using lumetra::ecc::CurveId;
using lumetra_test::Bytes;
using lumetra_test::EccPoint;
using lumetra_test::EccReference;
using lumetra_test::EccResult;
using lumetra_test::random_bytes;
using lumetra_test::to_hex;

std::string describe(const EccResult& r) {
  return r ? to_hex(r->x) + " " + to_hex(r->y) : std::string("infinity");
}

const EccReference& reference(CurveId id) {
  static const EccReference sm2(CurveId::Sm2);
  static const EccReference ecc512(CurveId::GmEcc512);
  return id == CurveId::Sm2 ? sm2 : ecc512;
}

// Forces an arithmetic path for one test and restores the one that was active.
class PathScope {
 public:
  explicit PathScope(const char* name) : previous_(lumetra::ecc::active_path()) {
    ok_ = lumetra::ecc::force_path(name);
  }
  ~PathScope() { lumetra::ecc::force_path(previous_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string previous_;
  bool ok_ = false;
};

class EccPointTest : public ::testing::TestWithParam<std::tuple<CurveId, const char*>> {
 protected:
  void SetUp() override {
    const char* path = std::get<1>(GetParam());
    if (!lumetra::ecc::path_supported(path)) {
      GTEST_SKIP() << "this processor lacks the instructions of the " << path << " path";
    }
    scope_ = std::make_unique<PathScope>(path);
    ASSERT_TRUE(scope_->ok());
    ASSERT_STREQ(lumetra::ecc::active_path(), path);
  }

  const EccReference& ref() const { return reference(std::get<0>(GetParam())); }
  std::size_t w() const { return ref().width(); }

  // Scalars where recoding, reduction modulo n and carries have their edges:
  // 0, 1, 2, n - 2 … n + 1, p - 1, every pattern of limbs each 0 or all ones,
  // and 2^(64i) ± 1.
  std::vector<Bytes> edge_scalars() const {
    std::vector<Bytes> out;
    Bytes small(w());
    for (std::uint8_t v : {0, 1, 2, 3, 31, 32, 33, 63, 64}) {
      small.back() = v;
      out.push_back(small);
    }
    for (long d : {-2, -1, 0, 1}) out.push_back(ref().n_plus(d));
    out.push_back(ref().p_minus(1));
    const std::size_t limbs = w() / 8;
    for (std::size_t pattern = 1; pattern < (std::size_t{1} << limbs); ++pattern) {
      Bytes v(w());
      for (std::size_t l = 0; l < limbs; ++l) {
        if (pattern >> l & 1) {
          for (std::size_t b = 0; b < 8; ++b) v[w() - 1 - 8 * l - b] = 0xFF;
        }
      }
      out.push_back(v);
    }
    for (std::size_t i = 1; i < limbs; ++i) {
      Bytes plus(w());
      plus[w() - 1 - 8 * i] = 1;  // 2^(64i)
      plus.back() = 1;            // + 1
      out.push_back(plus);
      Bytes minus(w());
      for (std::size_t b = w() - 8 * i; b < w(); ++b) minus[b] = 0xFF;  // 2^(64i) - 1
      out.push_back(minus);
    }
    return out;
  }

  // G, -G, a random multiple of G, and the points whose x is 0 or p - 1
  // where the curve has them.
  std::vector<EccPoint> edge_points() const {
    std::vector<EccPoint> out;
    Bytes one(w());
    one.back() = 1;
    const EccPoint g = ref().multiple_of_g(one);
    out.push_back(g);
    out.push_back(ref().multiple_of_g(ref().n_plus(-1)));
    out.push_back(ref().multiple_of_g(random_scalar()));
    for (const Bytes& x : {Bytes(w()), ref().p_minus(1)}) {
      for (bool odd : {false, true}) {
        if (EccResult pt = ref().point_with_x(x, odd)) out.push_back(*pt);
      }
    }
    return out;
  }

  std::unique_ptr<PathScope> scope_;

  Bytes random_scalar() const {
    Bytes k = random_bytes(w());
    k[0] &= 0x7F;  // below n on both curves
    k.back() |= 1;
    return k;
  }
};

TEST_P(EccPointTest, MulBaseMatchesOpenSslOnEdgeAndRandomScalars) {
  std::vector<Bytes> scalars = edge_scalars();
  for (int i = 0; i < 64; ++i) scalars.push_back(random_bytes(w()));
  for (const Bytes& k : scalars) {
    SCOPED_TRACE("k = " + to_hex(k));
    EXPECT_EQ(describe(ref().ours_mul_base(k)), describe(ref().mul_base(k)));
  }
}

TEST_P(EccPointTest, MulPointMatchesOpenSslOnEdgePointsAndScalars) {
  const std::vector<EccPoint> points = edge_points();
  // The curves at hand: say which of the searched points exist, so that a
  // missing one is visible in the log rather than silently untested.
  std::printf("points tested: %zu (G, -G, [j]G and those with x = 0 or p - 1)\n", points.size());
  std::vector<Bytes> scalars = edge_scalars();
  for (int i = 0; i < 16; ++i) scalars.push_back(random_bytes(w()));
  for (const EccPoint& p : points) {
    for (const Bytes& k : scalars) {
      SCOPED_TRACE("P = " + describe(p) + ", k = " + to_hex(k));
      EXPECT_EQ(describe(ref().ours_mul_point(k, p)), describe(ref().mul_point(k, p)));
    }
  }
}

// [k]P = ±G for P = [j]G and k = ±j^-1: the last addition of the window
// lands on the generator.
TEST_P(EccPointTest, MulPointReachesGAndMinusG) {
  for (int round = 0; round < 8; ++round) {
    const Bytes j = random_scalar();
    const EccPoint p = ref().multiple_of_g(j);
    ossl::UniquePtr<BIGNUM> bj(BN_bin2bn(j.data(), static_cast<int>(j.size()), nullptr));
    ossl::UniquePtr<BIGNUM> inv(BN_mod_inverse(nullptr, bj.get(), ref().n(), ref().ctx()));
    ASSERT_TRUE(inv);
    ossl::UniquePtr<BIGNUM> neg(BN_new());
    ASSERT_EQ(BN_sub(neg.get(), ref().n(), inv.get()), 1);
    Bytes one(w());
    one.back() = 1;
    const EccResult g = ref().multiple_of_g(one);
    const EccResult minus_g = ref().multiple_of_g(ref().n_plus(-1));
    EXPECT_EQ(describe(ref().ours_mul_point(ref().bytes(inv.get()), p)), describe(g));
    EXPECT_EQ(describe(ref().ours_mul_point(ref().bytes(neg.get()), p)), describe(minus_g));
  }
}

// [s]G + [t]P where one part vanishes, where the two parts are equal (the
// addition has to double) or opposite (the result is infinity), P = ±G, and
// random values.
TEST_P(EccPointTest, MulDoubleMatchesOpenSslOnItsCases) {
  const Bytes zero(w());
  Bytes one(w());
  one.back() = 1;
  const Bytes j = random_scalar();
  const Bytes t = random_scalar();
  const EccPoint p = ref().multiple_of_g(j);
  // s = t·j and s = -t·j (mod n): [s]G = ±[t]P.
  ossl::UniquePtr<BIGNUM> bt(BN_bin2bn(t.data(), static_cast<int>(t.size()), nullptr));
  ossl::UniquePtr<BIGNUM> bj(BN_bin2bn(j.data(), static_cast<int>(j.size()), nullptr));
  ossl::UniquePtr<BIGNUM> same(BN_new()), opposite(BN_new());
  ASSERT_EQ(BN_mod_mul(same.get(), bt.get(), bj.get(), ref().n(), ref().ctx()), 1);
  ASSERT_EQ(BN_sub(opposite.get(), ref().n(), same.get()), 1);

  struct Case {
    const char* name;
    Bytes s, t;
    EccPoint p;
  };
  const EccPoint g = ref().multiple_of_g(one);
  const EccPoint minus_g = ref().multiple_of_g(ref().n_plus(-1));
  std::vector<Case> cases = {
      {"s = 0", zero, t, p},
      {"t = 0", t, zero, p},
      {"s = t = 0", zero, zero, p},
      {"[s]G = [t]P", ref().bytes(same.get()), t, p},
      {"[s]G = -[t]P", ref().bytes(opposite.get()), t, p},
      {"P = G, s = t", t, t, g},
      {"P = -G, s = t", t, t, minus_g},
      {"P = G, s = n - 1, t = 1", ref().n_plus(-1), one, g},
      {"t = n", t, ref().n_plus(0), p},
      {"s = n", ref().n_plus(0), t, p},
  };
  for (const EccPoint& q : edge_points()) {
    for (const Bytes& k : edge_scalars()) cases.push_back({"edge", k, t, q});
  }
  for (int i = 0; i < 32; ++i) {
    cases.push_back(
        {"random", random_bytes(w()), random_bytes(w()), ref().multiple_of_g(random_scalar())});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": s = " + to_hex(c.s) + ", t = " + to_hex(c.t) +
                 ", P = " + describe(c.p));
    EXPECT_EQ(describe(ref().ours_mul_double(c.s, c.t, c.p)),
              describe(ref().mul_double(c.s, c.t, c.p)));
  }
}

// Off the curve, [0]G + [t]P is the multiple of P on the curve with a = -3
// through P (the formulas never use b), as OpenSSL's generic double
// multiplication computes it (given a G scalar, even zero; without one it
// takes its ladder, whose steps use b). With both parts present there is no
// such group: G and P lie on different curves, the sum depends on the order
// of the additions, and no result is promised; the callers check P first.
TEST_P(EccPointTest, MulDoubleOffTheCurveWithoutTheGPartFollowsTheCurveThroughP) {
  for (int i = 0; i < 8; ++i) {
    EccPoint p{random_bytes(w()), random_bytes(w())};
    p.x[0] = 0;  // below p
    p.y[0] = 0;
    ASSERT_FALSE(lumetra::ecc::on_curve(ref().id(), p.x.data(), p.y.data()));
    // OpenSSL takes an off-curve point only through its projective setter.
    ossl::UniquePtr<EC_POINT> pt(EC_POINT_new(ref().group())), r(EC_POINT_new(ref().group()));
    ossl::UniquePtr<BIGNUM> x(BN_bin2bn(p.x.data(), static_cast<int>(w()), nullptr));
    ossl::UniquePtr<BIGNUM> y(BN_bin2bn(p.y.data(), static_cast<int>(w()), nullptr));
    ossl::UniquePtr<BIGNUM> one(BN_new());
    ASSERT_EQ(BN_one(one.get()), 1);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ASSERT_EQ(EC_POINT_set_Jprojective_coordinates_GFp(ref().group(), pt.get(), x.get(), y.get(),
                                                       one.get(), ref().ctx()),
              1);
#pragma GCC diagnostic pop
    const Bytes t = random_bytes(w());
    ossl::UniquePtr<BIGNUM> bt(BN_bin2bn(t.data(), static_cast<int>(w()), nullptr));
    ossl::UniquePtr<BIGNUM> zero(BN_new());
    BN_zero(zero.get());
    ASSERT_EQ(EC_POINT_mul(ref().group(), r.get(), zero.get(), pt.get(), bt.get(), ref().ctx()), 1);
    SCOPED_TRACE("P = " + describe(p) + ", t = " + to_hex(t));
    EXPECT_EQ(describe(ref().ours_mul_double(Bytes(w()), t, p)),
              describe(ref().result_of(r.get())));
  }
}

TEST_P(EccPointTest, OnCurveAgreesWithOpenSsl) {
  struct Case {
    const char* name;
    Bytes x, y;
  };
  std::vector<Case> cases;
  for (const EccPoint& p : edge_points()) {
    cases.push_back({"curve point", p.x, p.y});
    Bytes y1 = p.y;
    y1.back() ^= 1;
    cases.push_back({"y changed", p.x, y1});
    cases.push_back({"x and y swapped", p.y, p.x});
  }
  cases.push_back({"(0, 0)", Bytes(w()), Bytes(w())});
  cases.push_back({"(p - 1, p - 1)", ref().p_minus(1), ref().p_minus(1)});
  for (int i = 0; i < 16; ++i) cases.push_back({"random", random_bytes(w()), random_bytes(w())});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + to_hex(c.x) + " " + to_hex(c.y));
    const bool expected = ref().point(c.x, c.y) != nullptr;
    ERR_clear_error();
    EXPECT_EQ(lumetra::ecc::on_curve(ref().id(), c.x.data(), c.y.data()), expected);
  }
}

// A coordinate not below p is refused even where its value mod p would be a
// curve point: x + p for a point's x, where that still fits in w bytes.
TEST_P(EccPointTest, OnCurveRefusesCoordinatesNotBelowP) {
  for (const EccPoint& p : edge_points()) {
    ossl::UniquePtr<BIGNUM> x(BN_bin2bn(p.x.data(), static_cast<int>(p.x.size()), nullptr));
    ossl::UniquePtr<BIGNUM> y(BN_bin2bn(p.y.data(), static_cast<int>(p.y.size()), nullptr));
    ASSERT_EQ(BN_add(x.get(), x.get(), ref().p()), 1);
    ASSERT_EQ(BN_add(y.get(), y.get(), ref().p()), 1);
    const Bytes big_x = lumetra_test::bn_bytes_or_empty(x.get(), w());
    const Bytes big_y = lumetra_test::bn_bytes_or_empty(y.get(), w());
    SCOPED_TRACE(describe(p));
    ASSERT_TRUE(lumetra::ecc::on_curve(ref().id(), p.x.data(), p.y.data()));
    if (!big_x.empty()) {
      EXPECT_FALSE(lumetra::ecc::on_curve(ref().id(), big_x.data(), p.y.data()));
    }
    if (!big_y.empty()) {
      EXPECT_FALSE(lumetra::ecc::on_curve(ref().id(), p.x.data(), big_y.data()));
    }
  }
  // p itself as x, with any y.
  const Bytes p_bytes = ref().bytes(ref().p());
  EXPECT_FALSE(lumetra::ecc::on_curve(ref().id(), p_bytes.data(), Bytes(w()).data()));
}

std::string param_name(const ::testing::TestParamInfo<EccPointTest::ParamType>& info) {
  std::string name = std::get<0>(info.param) == CurveId::Sm2 ? "Sm2_" : "Ecc512_";
  for (const char* c = std::get<1>(info.param); *c; ++c) name += (*c == '-') ? '_' : *c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(CurvesAndPaths, EccPointTest,
                         ::testing::Combine(::testing::Values(CurveId::Sm2, CurveId::GmEcc512),
                                            ::testing::Values("portable", "mulx-adx")),
                         param_name);

}  // namespace

// The additions of point.h on every case they must take without a branch:
// P + P, P + (-P), infinity on either side and on both, beside a general
// sum; the Jacobian inputs carry a random Z so that the projective forms are
// exercised. Each result is compared with OpenSSL's EC_POINT_add.
namespace {

using lumetra::ecc::Affine;
using lumetra::ecc::CurveData;
using lumetra::ecc::Elem;
using lumetra::ecc::Jacobian;
using lumetra::ecc::Limb;
using lumetra::ecc::Portable;

template <std::size_t N>
Elem<N> mont_of(const Bytes& b, const CurveData<N>& c) {
  Elem<N> plain, r;
  lumetra::ecc::from_bytes(plain, b.data());
  lumetra::ecc::to_mont<Portable>(r, plain, c.p);
  return r;
}

// p, or infinity (Z = 0), as (X·λ², Y·λ³, λ) for a random λ.
template <std::size_t N>
Jacobian<N> jacobian_of(const EccResult& p, const CurveData<N>& c) {
  if (!p) return Jacobian<N>{};
  Bytes l = random_bytes(8 * N);
  l[0] = 0;  // below p
  l.back() |= 1;
  const Elem<N> lambda = mont_of<N>(l, c);
  Elem<N> l2, l3;
  lumetra::ecc::mont_sqr<Portable>(l2, lambda, c.p);
  lumetra::ecc::mont_mul<Portable>(l3, l2, lambda, c.p);
  Jacobian<N> r;
  lumetra::ecc::mont_mul<Portable>(r.x, mont_of<N>(p->x, c), l2, c.p);
  lumetra::ecc::mont_mul<Portable>(r.y, mont_of<N>(p->y, c), l3, c.p);
  r.z = lambda;
  return r;
}

template <std::size_t N>
EccResult result_of(const Jacobian<N>& p, const CurveData<N>& c) {
  EccPoint r{Bytes(8 * N), Bytes(8 * N)};
  if (!lumetra::ecc::detail::write_affine<Portable>(p, c.p, r.x.data(), r.y.data())) {
    return std::nullopt;
  }
  return r;
}

template <std::size_t N>
void check_additions(const EccReference& ref, const CurveData<N>& c) {
  using Ops = lumetra::ecc::PointOps<Portable, N>;
  Bytes j = random_bytes(8 * N);
  j[0] &= 0x7F;  // below n
  j.back() |= 1;
  const EccPoint p = ref.multiple_of_g(j);
  const EccPoint q = ref.multiple_of_g(ref.n_plus(-1000));
  EccPoint minus_p = p;
  {
    ossl::UniquePtr<BIGNUM> y(BN_bin2bn(p.y.data(), static_cast<int>(p.y.size()), nullptr));
    ASSERT_EQ(BN_sub(y.get(), ref.p(), y.get()), 1);
    minus_p.y = ref.bytes(y.get());
  }
  const auto openssl_sum = [&](const EccResult& a, const EccResult& b) {
    ossl::UniquePtr<EC_POINT> pa(EC_POINT_new(ref.group())), pb(EC_POINT_new(ref.group()));
    ossl::UniquePtr<EC_POINT> sum(EC_POINT_new(ref.group()));
    if (a)
      pa = ref.point(a->x, a->y);
    else
      EC_POINT_set_to_infinity(ref.group(), pa.get());
    if (b)
      pb = ref.point(b->x, b->y);
    else
      EC_POINT_set_to_infinity(ref.group(), pb.get());
    EXPECT_EQ(EC_POINT_add(ref.group(), sum.get(), pa.get(), pb.get(), ref.ctx()), 1);
    return ref.result_of(sum.get());
  };
  struct Case {
    const char* name;
    EccResult a, b;
  };
  const Case cases[] = {
      {"P + Q", p, q},
      {"P + P", p, p},
      {"P + (-P)", p, minus_p},
      {"O + Q", std::nullopt, q},
      {"P + O", p, std::nullopt},
      {"O + O", std::nullopt, std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const EccResult expected = openssl_sum(k.a, k.b);
    const Jacobian<N> ja = jacobian_of(k.a, c), jb = jacobian_of(k.b, c);
    Jacobian<N> r;
    Ops::add_ct(r, ja, jb, c.p);
    EXPECT_EQ(describe(result_of(r, c)), describe(expected)) << "add_ct";
    Ops::add_vt(r, ja, jb, c.p);
    EXPECT_EQ(describe(result_of(r, c)), describe(expected)) << "add_vt";
    // The mixed additions take b affine (or infinity by the mask).
    Affine<N> affine{};
    if (k.b) affine = {mont_of<N>(k.b->x, c), mont_of<N>(k.b->y, c)};
    const Limb b_inf = k.b ? 0 : ~Limb{0};
    Ops::madd_ct(r, ja, affine, b_inf, c.p);
    EXPECT_EQ(describe(result_of(r, c)), describe(expected)) << "madd_ct";
    if (k.b) {
      Ops::madd_vt(r, ja, affine, c.p);
      EXPECT_EQ(describe(result_of(r, c)), describe(expected)) << "madd_vt";
    }
    if (!k.a) continue;
    Ops::dbl(r, ja, c.p);
    EXPECT_EQ(describe(result_of(r, c)), describe(openssl_sum(k.a, k.a))) << "dbl";
  }
}

TEST(EccPointAdditions, EveryCaseMatchesOpenSslOnBothCurves) {
  check_additions(reference(CurveId::Sm2), lumetra::ecc::sm2_data());
  check_additions(reference(CurveId::GmEcc512), lumetra::ecc::ecc512_data());
}

}  // namespace
