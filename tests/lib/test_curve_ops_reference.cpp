// The curve operations on our own arithmetic against the same operations
// evaluated with OpenSSL's EC_POINT and BIGNUM arithmetic, on random keys and
// on the edges of the scalar range, on both curves and with each arithmetic
// path forced in turn: public_key_of, signing with a fixed k, verification,
// encryption with a fixed k, decryption, the key exchange, and the public
// point addition the key exchange uses. The symmetric parts (KDF, check
// digest) are the library's own on both sides: what differs is only the
// curve arithmetic.
#include <openssl/bn.h>
#include <openssl/ec.h>

#include <string>
#include <tuple>

#include "Lumetra/curve/pke.h"
#include "Lumetra/curve/profile.h"
#include "Lumetra/ecc/ops.h"
#include "test_support.h"

namespace {

using namespace lumetra_test;
using lumetra::curve::CurveProfile;
namespace ecc = lumetra::ecc;

// private_keys() puts four edge scalars in front of these, so most tests loop over 4 + 12 = 16
// keys, and the key exchange, which takes keys in pairs, runs 8 times. The point addition test
// uses the count directly.
constexpr int kRandomRounds = 12;

// OpenSSL's arithmetic on a group built from the published domain, apart
// from the library's registry.
class Reference {
 public:
  explicit Reference(const lumetra::Curve& c) : w_(c.width()), ctx_(BN_CTX_new()) {
    const Domain d = published_domain(c);
    // The bn() temporaries live until the end of the full expression, which is long enough because
    // OpenSSL copies the values into the group.
    group_.reset(EC_GROUP_new_curve_GFp(bn(d.p).get(), bn(d.a).get(), bn(d.b).get(), ctx_.get()));
    Point g(EC_POINT_new(group_.get()));
    EXPECT_EQ(EC_POINT_set_affine_coordinates(group_.get(), g.get(), bn(d.gx).get(), bn(d.gy).get(),
                                              ctx_.get()),
              1);
    Bn h(BN_new());
    BN_set_word(h.get(), d.h);
    // mul() with a k needs this step: EC_POINT_mul fails on a scalar for G when the group has no
    // generator.
    EXPECT_EQ(EC_GROUP_set_generator(group_.get(), g.get(), bn(d.n).get(), h.get()), 1);
    n_ = bn(d.n);
  }

  std::size_t w() const { return w_; }
  const BIGNUM* n() const { return n_.get(); }
  BN_CTX* ctx() const { return ctx_.get(); }

  // x || y of [k]G + [l]P (either part absent when its scalar is null);
  // empty at infinity.
  Bytes mul(const Bytes* k, const Bytes* l = nullptr, const Bytes& pxy = {}) const {
    Point r(EC_POINT_new(group_.get()));
    Point p;
    // A null k leaves bk empty, so EC_POINT_mul receives a null scalar and drops the G term. The
    // same holds for bl and the P term.
    Bn bk = k != nullptr ? bn(*k) : nullptr;
    Bn bl = l != nullptr ? bn(*l) : nullptr;
    // The guard matters because pxy is empty by default, and point() would slice w_ bytes out of
    // nothing.
    if (l != nullptr) p = point(pxy);
    EXPECT_EQ(EC_POINT_mul(group_.get(), r.get(), bk.get(), p.get(), bl.get(), ctx_.get()), 1);
    return xy(r.get());
  }

  // Both inputs must be finite points of 2w bytes, since the empty encoding of infinity can't be
  // parsed by point(). The result may be empty, as when b is the negative of a.
  Bytes add(const Bytes& a, const Bytes& b) const {
    Point r(EC_POINT_new(group_.get()));
    EXPECT_EQ(EC_POINT_add(group_.get(), r.get(), point(a).get(), point(b).get(), ctx_.get()), 1);
    return xy(r.get());
  }

  Bytes neg(const Bytes& a) const {
    Point p = point(a);
    EXPECT_EQ(EC_POINT_invert(group_.get(), p.get(), ctx_.get()), 1);
    return xy(p.get());
  }

  // (a op b) mod n as w bytes.
  Bytes mod(int (*op)(BIGNUM*, const BIGNUM*, const BIGNUM*, const BIGNUM*, BN_CTX*),
            const Bytes& a, const Bytes& b) const {
    // The signature of op fits BN_mod_add, BN_mod_sub and BN_mod_mul. All three leave a result in
    // [0, n - 1], also when a difference would be negative.
    Bn r(BN_new());
    EXPECT_EQ(op(r.get(), bn(a).get(), bn(b).get(), n_.get(), ctx_.get()), 1);
    return bn_bytes(r.get(), w_);
  }
  Bytes inverse(const Bytes& a) const {
    Bn r(BN_new());
    // Zero has no inverse and makes this expectation fail. The callers invert 1 + d with d at most
    // n - 2, so the argument stays within [2, n - 1].
    EXPECT_NE(BN_mod_inverse(r.get(), bn(a).get(), n_.get(), ctx_.get()), nullptr);
    return bn_bytes(r.get(), w_);
  }
  Bytes reduce(const Bytes& a) const {
    Bn r(BN_new());
    EXPECT_EQ(BN_nnmod(r.get(), bn(a).get(), n_.get(), ctx_.get()), 1);
    return bn_bytes(r.get(), w_);
  }

  // A scalar uniformly in [1, n - 2].
  Bytes random_scalar() const {
    Bn v(BN_new());
    // BN_rand_range draws from [0, top), so top = n - 2 followed by the added 1 gives [1, n - 2].
    // With n = 11, top is 9, the draw is 0 to 8 and the result 1 to 9. The value n - 1 is left out
    // because as a private key it would make 1 + d zero mod n.
    Bn top(BN_dup(n_.get()));
    BN_sub_word(top.get(), 2);
    EXPECT_EQ(BN_rand_range(v.get(), top.get()), 1);
    BN_add_word(v.get(), 1);
    return bn_bytes(v.get(), w_);
  }
  Bytes n_minus(unsigned long m) const {
    Bn v(BN_dup(n_.get()));
    BN_sub_word(v.get(), m);
    return bn_bytes(v.get(), w_);
  }
  Bytes small(unsigned long v) const {
    Bn b(BN_new());
    BN_set_word(b.get(), v);
    return bn_bytes(b.get(), w_);
  }

 private:
  // Expects exactly x || y without the 0x04 prefix. OpenSSL refuses coordinates that are not on
  // the curve, so a wrong point fails the expectation here.
  Point point(const Bytes& xy) const {
    Point p(EC_POINT_new(group_.get()));
    const Bytes x(xy.begin(), xy.begin() + static_cast<long>(w_));
    const Bytes y(xy.begin() + static_cast<long>(w_), xy.end());
    EXPECT_EQ(EC_POINT_set_affine_coordinates(group_.get(), p.get(), bn(x).get(), bn(y).get(),
                                              ctx_.get()),
              1);
    return p;
  }
  Bytes xy(const EC_POINT* p) const {
    // Infinity has no affine coordinates, and asking OpenSSL for them would be an error, so it is
    // reported as an empty string, which callers test with empty().
    if (EC_POINT_is_at_infinity(group_.get(), p)) return {};
    Bn x(BN_new()), y(BN_new());
    EXPECT_EQ(EC_POINT_get_affine_coordinates(group_.get(), p, x.get(), y.get(), ctx_.get()), 1);
    return concat({bn_bytes(x.get(), w_), bn_bytes(y.get(), w_)});
  }

  std::size_t w_;
  // Scratch space shared by all the const methods, which do write to it, so one Reference must not
  // be used from two threads at once.
  BnCtx ctx_;
  Group group_;
  Bn n_;
};

using Param = std::tuple<const CurveProfile*, const char*>;

// Each test body runs once per pair of profile and arithmetic path. The forced path is
// process-wide state as far as the tests are concerned, so SetUp records it and TearDown puts it
// back.
class CurveOpsReference : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    const char* path = std::get<1>(GetParam());
    // Skipping returns before previous_ is set. TearDown still runs after a skip, and its check
    // for an empty previous_ then leaves the path alone.
    if (!ecc::path_supported(path)) GTEST_SKIP() << path << " does not run on this processor";
    // Must be read before force_path(), or the path under test would be recorded as the one to
    // restore.
    previous_ = ecc::active_path();
    ASSERT_TRUE(ecc::force_path(path));
    ASSERT_EQ(SM2_InitGroup(), 0);
    ASSERT_EQ(GMECC512_InitGroup(), 0);
  }
  void TearDown() override {
    CurveRegistry_ReleaseAll();
    if (!previous_.empty()) ecc::force_path(previous_.c_str());
  }

  const CurveProfile& profile() const { return *std::get<0>(GetParam()); }
  const lumetra::Curve& curve() const {
    // The choice rests on width alone: 32 takes sm2() and anything else ecc512(), which fits the
    // two profiles instantiated at the end.
    return profile().width == 32 ? lumetra::Curve::sm2() : lumetra::Curve::ecc512();
  }
  std::size_t w() const { return profile().width; }

  // Private keys to try: the ends of [1, n - 2], then random ones.
  std::vector<Bytes> private_keys(const Reference& ref) const {
    // The edges come first, and tests rely on that order: the signing and encryption tests pair
    // them with their four fixed k values, and the key exchange gets the pairs (1, 2) and (n - 2,
    // n - 3).
    std::vector<Bytes> keys = {ref.small(1), ref.small(2), ref.n_minus(2), ref.n_minus(3)};
    for (int i = 0; i < kRandomRounds; ++i) keys.push_back(ref.random_scalar());
    return keys;
  }

  // For x || y, which = 0 gives x and 1 gives y; at width 32 these are bytes 0 to 31 and 32 to 63.
  // An empty string, meaning infinity, must not be passed.
  Bytes half(const Bytes& b, int which) const {
    return Bytes(b.begin() + static_cast<long>(which * w()),
                 b.begin() + static_cast<long>((which + 1) * w()));
  }

 private:
  std::string previous_;
};

TEST_P(CurveOpsReference, PublicKeyOf) {
  Reference ref(curve());
  for (const Bytes& d : private_keys(ref)) {
    Bytes point(profile().point_length());
    ASSERT_EQ(lumetra::curve::public_key_of(profile(), d.data(), point.data()), RC_OK) << to_hex(d);
    EXPECT_EQ(to_hex(point), to_hex(concat({Bytes{0x04}, ref.mul(&d)}))) << to_hex(d);
  }
}

// s = (1 + d)^-1 · (k - r·d) mod n with r = (e + x([k]G)) mod n, by BIGNUM.
TEST_P(CurveOpsReference, SignWithFixedK) {
  Reference ref(curve());
  // A nonce may go up to n - 1, one further than a private key, so the upper edges here are n - 1
  // and n - 2.
  const std::vector<Bytes> ks = {ref.small(1), ref.small(2), ref.n_minus(1), ref.n_minus(2)};
  int round = 0;
  for (const Bytes& d : private_keys(ref)) {
    const Bytes k = round < static_cast<int>(ks.size()) ? ks[round] : ref.random_scalar();
    ++round;
    const Bytes e = random_bytes(profile().id_digest_length());
    const Bytes x1 = half(ref.mul(&k), 0);
    // x1 is a field element and need not be below n; BN_mod_add reduces the whole sum. No retry
    // for a zero r or s is modelled, as a random e makes that negligible.
    const Bytes r = ref.mod(BN_mod_add, ref.reduce(e), x1);
    // For the third key, d = n - 2 and k = n - 1: 1 + d is -1 mod n, its inverse is -1, k - r·d is
    // 2r - 1, and so s = 1 - 2r mod n.
    const Bytes s = ref.mod(BN_mod_mul, ref.inverse(ref.mod(BN_mod_add, d, ref.small(1))),
                            ref.mod(BN_mod_sub, k, ref.mod(BN_mod_mul, r, d)));

    Bytes sig(2 * w());
    ASSERT_EQ(
        lumetra::curve::sign(profile(), e.data(), e.size(), d.data(), sig.data(), bn(k).get()),
        RC_OK)
        << "d " << to_hex(d) << " k " << to_hex(k);
    EXPECT_EQ(to_hex(sig), to_hex(concat({r, s}))) << "d " << to_hex(d) << " k " << to_hex(k);
  }
}

// Signatures made by the reference verify; one with s or e changed does not.
TEST_P(CurveOpsReference, VerifyReferenceSignatures) {
  Reference ref(curve());
  for (const Bytes& d : private_keys(ref)) {
    const Bytes q = ref.mul(&d);
    const Bytes k = ref.random_scalar();
    const Bytes e = random_bytes(profile().id_digest_length());
    const Bytes r = ref.mod(BN_mod_add, ref.reduce(e), half(ref.mul(&k), 0));
    const Bytes s = ref.mod(BN_mod_mul, ref.inverse(ref.mod(BN_mod_add, d, ref.small(1))),
                            ref.mod(BN_mod_sub, k, ref.mod(BN_mod_mul, r, d)));
    const Bytes sig = concat({r, s});
    const Bytes x = half(q, 0), y = half(q, 1);
    EXPECT_EQ(lumetra::curve::verify(profile(), e.data(), e.size(), sig.data(), sig.size(),
                                     x.data(), y.data()),
              RC_OK)
        << to_hex(d);
    // Verification recomputes [s]G + [r + s]Q, so adding 1 to s shifts that point by [1 + d]G.
    // This is not infinity for d up to n - 2, and the recovered r no longer matches.
    const Bytes other_s = concat({r, ref.mod(BN_mod_add, s, ref.small(1))});
    EXPECT_EQ(lumetra::curve::verify(profile(), e.data(), e.size(), other_s.data(), other_s.size(),
                                     x.data(), y.data()),
              RC_VERIFY_MISMATCH);
    const Bytes other_e = flipped(e, e.size() - 1);
    EXPECT_EQ(lumetra::curve::verify(profile(), other_e.data(), other_e.size(), sig.data(),
                                     sig.size(), x.data(), y.data()),
              RC_VERIFY_MISMATCH);
  }
}

// C1 = [k]G, (x2, y2) = [k]P by the reference; C2 and C3 from them with the
// library's KDF and digest.
Bytes reference_ciphertext(const Reference& ref, const CurveProfile& profile, const Bytes& k,
                           const Bytes& pxy, const Bytes& msg) {
  const std::size_t w = profile.width;
  const Bytes c1 = concat({Bytes{0x04}, ref.mul(&k)});
  // The null first scalar removes the G term, leaving [k]P alone.
  const Bytes x2y2 = ref.mul(nullptr, &k, pxy);
  Bytes t(msg.size());
  EXPECT_EQ(lumetra::curve::kdf(profile.aux_digest, static_cast<int>(msg.size()), t.data(),
                                x2y2.data(), x2y2.size()),
            RC_OK);
  Bytes c2(msg.size());
  for (std::size_t i = 0; i < msg.size(); ++i) c2[i] = msg[i] ^ t[i];
  Bytes c3(32);
  // The digest covers x2, then the plaintext, then y2, whereas the KDF above takes x2 || y2 in one
  // piece.
  lumetra::curve::digest(profile.aux_digest,
                         {{x2y2.data(), w}, {msg.data(), msg.size()}, {x2y2.data() + w, w}},
                         c3.data());
  return concat({c1, c2, c3});
}

TEST_P(CurveOpsReference, EncryptWithFixedKAndDecrypt) {
  Reference ref(curve());
  const std::vector<Bytes> ks = {ref.small(1), ref.small(2), ref.n_minus(1), ref.n_minus(2)};
  int round = 0;
  for (const Bytes& d : private_keys(ref)) {
    const Bytes k = round < static_cast<int>(ks.size()) ? ks[round] : ref.random_scalar();
    ++round;
    const Bytes q = ref.mul(&d);
    // round has already been incremented, so lengths run 8, 15, 22 and so on up to 1 + 16 · 7 =
    // 113 bytes. Starting at 8 also makes an all-zero KDF mask, which reference_ciphertext() does
    // not check for, negligibly rare.
    const Bytes msg = random_bytes(1 + static_cast<std::size_t>(round) * 7);
    const Bytes expected = reference_ciphertext(ref, profile(), k, q, msg);

    Bytes cipher(expected.size());
    std::size_t len = cipher.size();
    const Bytes x = half(q, 0), y = half(q, 1);
    ASSERT_EQ(lumetra::curve::encrypt(profile(), msg.data(), msg.size(), x.data(), y.data(),
                                      cipher.data(), &len, bn(k).get()),
              RC_OK);
    EXPECT_EQ(to_hex(cipher), to_hex(expected)) << "d " << to_hex(d) << " k " << to_hex(k);

    Bytes plain(msg.size());
    len = plain.size();
    // Decrypts the reference ciphertext rather than the output of encrypt(), so the result does
    // not depend on the library's own encryption.
    ASSERT_EQ(lumetra::curve::decrypt(profile(), expected.data(), expected.size(), d.data(),
                                      plain.data(), &len),
              RC_OK)
        << "d " << to_hex(d);
    EXPECT_EQ(plain, msg);
  }
}

// x̄ = 2^wb + (x mod 2^wb), wb = ceil(bits(n) / 2) - 1.
Bytes reference_x_bar(const Reference& ref, const Bytes& x) {
  // The integer division rounds up: a 256-bit n gives 257 / 2 - 1 = 127.
  const int wb = (BN_num_bits(ref.n()) + 1) / 2 - 1;
  Bn v = bn(x);
  // BN_mask_bits reports failure when the value is already shorter than wb bits but leaves it
  // unchanged, which is the wanted result, so the return value is not checked. As a small case, wb
  // = 3 and x = 181 give 5 after masking and 13 once bit 3 is set.
  BN_mask_bits(v.get(), wb);
  BN_set_bit(v.get(), wb);
  return bn_bytes(v.get(), ref.w());
}

// U = [(d + x̄_own·r) mod n](P_peer + [x̄_peer]R_peer) by the reference, and
// K = KDF(xU || yU || ZA || ZB) with the library's KDF.
TEST_P(CurveOpsReference, KeyExchange) {
  Reference ref(curve());
  // A profile with a fixed key length gets that length; otherwise 48 bytes are asked for.
  const int klen = profile().kx_fixed_key_length > 0 ? profile().kx_fixed_key_length : 48;
  const std::vector<Bytes> keys = private_keys(ref);
  for (std::size_t i = 0; i + 1 < keys.size(); i += 2) {
    const Bytes& dA = keys[i];
    const Bytes& dB = keys[i + 1];
    const Bytes rA = ref.random_scalar(), rB = ref.random_scalar();
    const Bytes PA = ref.mul(&dA), PB = ref.mul(&dB), RA = ref.mul(&rA), RB = ref.mul(&rB);
    const Bytes ZA = random_bytes(32), ZB = random_bytes(32);

    const Bytes xbarA = reference_x_bar(ref, half(RA, 0));
    const Bytes xbarB = reference_x_bar(ref, half(RB, 0));
    const Bytes tA = ref.mod(BN_mod_add, dA, ref.mod(BN_mod_mul, xbarA, rA));
    const Bytes sum = ref.add(PB, ref.mul(nullptr, &xbarB, RB));
    // The reference computes only the initiator's side. The responder reaches the same point,
    // since both equal [tA·tB]G with tB = dB + x̄B·rB.
    const Bytes U = ref.mul(nullptr, &tA, sum);
    // An empty U would silently shrink the KDF input to ZA || ZB.
    ASSERT_FALSE(U.empty());
    Bytes K(static_cast<std::size_t>(klen));
    const Bytes kdfIn = concat({U, ZA, ZB});
    ASSERT_EQ(lumetra::curve::kdf(profile().aux_digest, klen, K.data(), kdfIn.data(), kdfIn.size()),
              RC_OK);

    // Runs one side of the exchange and returns key || c02 || c03. Arguments ending in p belong to
    // the peer, and z is the caller's own value, so the responder passes ZB before ZA.
    const auto run = [&](const Bytes& r, const Bytes& R, bool initiator, const Bytes& d,
                         const Bytes& P, const Bytes& Rp, const Bytes& z, const Bytes& zp) {
      Bytes key(static_cast<std::size_t>(klen)), c02(32), c03(32);
      const Bytes own = concat({Bytes{0x04}, R}), peer = concat({Bytes{0x04}, P}),
                  peerTemp = concat({Bytes{0x04}, Rp});
      EXPECT_EQ(lumetra::curve::key_exchange(profile(), r.data(), own.data(), initiator, d.data(),
                                             peer.data(), peerTemp.data(), z.data(), zp.data(),
                                             key.data(), c02.data(), c03.data(), klen),
                RC_OK);
      return concat({key, c02, c03});
    };
    const Bytes a = run(rA, RA, true, dA, PB, RB, ZA, ZB);
    const Bytes b = run(rB, RB, false, dB, PA, RA, ZB, ZA);
    // The first klen bytes are the key, the only part with a reference value. c02 and c03 are
    // checked below just by both sides agreeing on them.
    EXPECT_EQ(to_hex(Bytes(a.begin(), a.begin() + klen)), to_hex(K)) << "dA " << to_hex(dA);
    EXPECT_EQ(to_hex(a), to_hex(b)) << "dA " << to_hex(dA);
  }
}

// P1 + P2 for public points: distinct points, P + P (the doubling inside the
// addition) and P + (-P) (the point at infinity).
TEST_P(CurveOpsReference, PublicPointAddition) {
  Reference ref(curve());
  const ecc::CurveId id = *profile().own_arithmetic();
  for (int i = 0; i < kRandomRounds; ++i) {
    const Bytes a = ref.random_scalar(), b = ref.random_scalar();
    const Bytes P = ref.mul(&a), Q = ref.mul(&b);
    // The chord slope (y2 - y1) / (x2 - x1) has a zero denominator in the last two cases: P + P
    // needs the tangent instead, and P - P has no finite result.
    for (const auto& [p2, label] :
         {std::pair{Q, "P + Q"}, std::pair{P, "P + P"}, std::pair{ref.neg(P), "P - P"}}) {
      const Bytes expected = ref.add(P, p2);
      Bytes x(w()), y(w());
      const bool finite = ecc::add_public(id, P.data(), P.data() + w(), p2.data(), p2.data() + w(),
                                          x.data(), y.data());
      // An empty expected value stands for infinity, where add_public() must return false; x and y
      // are then not looked at.
      EXPECT_EQ(finite, !expected.empty()) << label;
      if (finite) {
        EXPECT_EQ(to_hex(concat({x, y})), to_hex(expected)) << label;
      }
    }
  }
}

std::string param_name(const ::testing::TestParamInfo<Param>& info) {
  std::string path = std::get<1>(info.param);
  // GoogleTest accepts only letters, digits and underscores in parameter names, so "mulx-adx"
  // becomes "mulx_adx".
  for (char& c : path) {
    if (c == '-') c = '_';
  }
  return std::string(std::get<0>(info.param)->label) + "_" + path;
}

// Two profiles times two paths make four instances of each test. On a processor without the
// "mulx-adx" path, SetUp skips those instances instead of failing them.
INSTANTIATE_TEST_SUITE_P(CurvesAndPaths, CurveOpsReference,
                         ::testing::Combine(::testing::Values(&lumetra::curve::kSm2Profile,
                                                              &lumetra::curve::kGmEcc512Profile),
                                            ::testing::Values("portable", "mulx-adx")),
                         param_name);

}  // namespace
