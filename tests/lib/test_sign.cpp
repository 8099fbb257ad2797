// Key pair generation, signing and verification on both curves: the published
// example, round trips checked against the verification equation computed
// with OpenSSL, form errors, and the empty registry.
#include <climits>
#include <cstdint>
#include <functional>

#include "sign_support.h"

namespace sign_test {
namespace {

// The published example on the SM2 curve: with e from ComputeZM the published
// (r, s) verifies, and signing with the published k gives exactly (r, s).
TEST(SignVectors, PublishedExampleOnTheSm2Curve) {
  ASSERT_EQ(SM2_InitGroup(), 0);
  VecFile vec("sm2_sign.vec");
  while (vec.next()) {
    ASSERT_EQ(vec.text("Curve"), "SM2");
    const Bytes id = vec.bytes("Id"), msg = vec.bytes("Msg"), d = vec.bytes("D");
    const Bytes x = vec.bytes("Px"), y = vec.bytes("Py");
    const Bytes pub = concat({{0x04}, x, y});
    const Bytes rs = concat({vec.bytes("R"), vec.bytes("S")});
    vec.text("Z");  // checked by the identity digest tests

    Bytes e(lumetra::Curve::sm2().id_digest_length());
    std::size_t len = e.size();
    ASSERT_EQ(
        SM2_ComputeZM(id.data(), id.size(), pub.data(), msg.data(), msg.size(), e.data(), &len),
        RC_OK);
    EXPECT_EQ(to_hex(e), to_hex(vec.bytes("E")));
    EXPECT_EQ(SM2_Verify(e.data(), e.size(), rs.data(), rs.size(), x.data(), y.data()), RC_OK);

    Bn k = bn(vec.bytes("K"));
    Bytes sig(rs.size());
    ASSERT_EQ(lumetra::curve::sign(lumetra::curve::kSm2Profile, e.data(), e.size(), d.data(),
                                   sig.data(), k.get()),
              RC_OK);
    EXPECT_EQ(to_hex(sig), to_hex(rs));
  }
  CurveRegistry_ReleaseAll();
}

class Signing : public WithGroups {
 protected:
  Bytes sign(const Bytes& e, const Bytes& d, ResultCode expect = RC_OK) {
    Bytes sig(2 * curve().width(), 0xA5);
    EXPECT_EQ(curve().sign(e.empty() ? nullptr : e.data(), e.size(), d.data(), sig.data()), expect);
    return sig;
  }
  ResultCode verify(const Bytes& e, const Bytes& sig, const KeyPair& k) {
    return curve().verify(e.data(), e.size(), sig.data(), sig.size(), k.x.data(), k.y.data());
  }
};

TEST_P(Signing, RoundTripsAndTheVerificationEquation) {
  const Curve& c = curve();
  // e of the digest length, shorter, and longer than n (unreduced).
  for (std::size_t e_len :
       {c.digest_length(), std::size_t{1}, std::size_t{20}, 2 * c.width() + 5}) {
    SCOPED_TRACE(e_len);
    const KeyPair k = random_key(c);
    const Bytes e = random_bytes(e_len);
    const Bytes sig = sign(e, k.d);
    EXPECT_EQ(verify(e, sig, k), RC_OK);
    EXPECT_TRUE(signature_equation_consistent(c, e, sig, k.x, k.y));
  }
}

TEST_P(Signing, FreshKEachTime) {
  const Curve& c = curve();
  const KeyPair k = random_key(c);
  const Bytes e = random_bytes(c.digest_length());
  const Bytes a = sign(e, k.d), b = sign(e, k.d);
  EXPECT_NE(a, b);
  EXPECT_EQ(verify(e, a, k), RC_OK);
  EXPECT_EQ(verify(e, b, k), RC_OK);
}

// Any one changed bit of e, r or s, or another key, gives a mismatch.
TEST_P(Signing, ChangedBitIsAMismatch) {
  const Curve& c = curve();
  const KeyPair k = random_key(c);
  const Bytes e = random_bytes(c.digest_length());
  const Bytes sig = sign(e, k.d);
  for (std::size_t bit = 0; bit < 8 * e.size(); bit += 7) {
    Bytes e2 = e;
    e2[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EXPECT_EQ(verify(e2, sig, k), RC_VERIFY_MISMATCH) << "bit " << bit;
  }
  Bytes sig2 = sig;
  sig2[c.width() - 1] ^= 0x01;  // r's last bit (stays in range)
  EXPECT_EQ(verify(e, sig2, k), RC_VERIFY_MISMATCH);
  sig2 = sig;
  sig2.back() ^= 0x01;
  EXPECT_EQ(verify(e, sig2, k), RC_VERIFY_MISMATCH);
  EXPECT_EQ(verify(e, sig, random_key(c)), RC_VERIFY_MISMATCH);
}

struct VerifyForm {
  const char* name;
  std::function<Bytes(const Curve&, const Bytes& sig)> sig;
};

TEST_P(Signing, FormErrorsAreBadArguments) {
  const Curve& c = curve();
  const std::size_t w = c.width();
  const KeyPair k = random_key(c);
  const Bytes e = random_bytes(c.digest_length());
  const Bytes sig = sign(e, k.d);
  const Bytes n = order_minus(c, 0), n1 = order_minus(c, 1);
  const Bytes zero(w, 0x00);
  auto r_of = [w](const Bytes& s) { return Bytes(s.begin(), s.begin() + static_cast<long>(w)); };
  auto s_of = [w](const Bytes& s) { return Bytes(s.begin() + static_cast<long>(w), s.end()); };
  const std::vector<VerifyForm> cases = {
      {"one byte short",
       [](const Curve&, const Bytes& s) { return Bytes(s.begin(), s.end() - 1); }},
      {"one byte long",
       [](const Curve&, const Bytes& s) {
         return concat({s, {0x00}});
       }},
      {"r = 0",
       [&](const Curve&, const Bytes& s) {
         return concat({zero, s_of(s)});
       }},
      {"s = 0",
       [&](const Curve&, const Bytes& s) {
         return concat({r_of(s), zero});
       }},
      {"r = n",
       [&](const Curve&, const Bytes& s) {
         return concat({n, s_of(s)});
       }},
      {"s = n",
       [&](const Curve&, const Bytes& s) {
         return concat({r_of(s), n});
       }},
      {"r all ones",
       [&](const Curve&, const Bytes& s) {
         return concat({Bytes(w, 0xFF), s_of(s)});
       }},
      {"r + s = n",
       [&](const Curve&, const Bytes&) {
         return concat({concat({Bytes(w - 1, 0), {0x01}}), n1});
       }},
  };
  for (const VerifyForm& f : cases) {
    const Bytes bad = f.sig(c, sig);
    EXPECT_EQ(verify(e, bad, k), RC_BAD_ARGUMENT) << f.name;
  }
  // r = 1, s = n - 2 is in form and only fails to verify.
  const Bytes in_form = concat({concat({Bytes(w - 1, 0), {0x01}}), order_minus(c, 2)});
  EXPECT_EQ(verify(e, in_form, k), RC_VERIFY_MISMATCH);

  EXPECT_EQ(c.verify(nullptr, e.size(), sig.data(), sig.size(), k.x.data(), k.y.data()),
            RC_BAD_ARGUMENT);
  EXPECT_EQ(c.verify(e.data(), 0, sig.data(), sig.size(), k.x.data(), k.y.data()), RC_BAD_ARGUMENT);
  EXPECT_EQ(c.verify(e.data(), e.size(), nullptr, sig.size(), k.x.data(), k.y.data()),
            RC_BAD_ARGUMENT);
  EXPECT_EQ(c.verify(e.data(), e.size(), sig.data(), sig.size(), nullptr, k.y.data()),
            RC_BAD_ARGUMENT);
  EXPECT_EQ(c.verify(e.data(), e.size(), sig.data(), sig.size(), k.x.data(), nullptr),
            RC_BAD_ARGUMENT);
}

TEST_P(Signing, SigningErrors) {
  const Curve& c = curve();
  const KeyPair k = random_key(c);
  const Bytes untouched(2 * c.width(), 0xA5);
  EXPECT_EQ(sign(Bytes{}, k.d, RC_BAD_ARGUMENT), untouched);
  Bytes sig(2 * c.width());
  const Bytes e = random_bytes(32);
  EXPECT_EQ(c.sign(e.data(), e.size(), nullptr, sig.data()), RC_BAD_ARGUMENT);
  EXPECT_EQ(c.sign(e.data(), e.size(), k.d.data(), nullptr), RC_BAD_ARGUMENT);
  // d = n - 2 is the largest usable key.
  const KeyPair top = key_from_scalar(c, bn(order_minus(c, 2)).get());
  const Bytes s2 = sign(e, top.d);
  EXPECT_EQ(verify(e, s2, top), RC_OK);
}

// A private key is d in [1, n - 2]: 0 and the values from n - 1 on are
// refused as arguments, the signature buffer untouched; both ends of the
// range sign.
TEST_P(Signing, PrivateKeyRange) {
  const Curve& c = curve();
  const std::size_t w = c.width();
  const Bytes e = random_bytes(c.digest_length());
  const Bytes untouched(2 * w, 0xA5);
  Bn n_plus_1 = bn(domain(c).n);
  ASSERT_EQ(BN_add_word(n_plus_1.get(), 1), 1);
  struct Case {
    const char* name;
    Bytes d;
  };
  const std::vector<Case> refused = {
      {"d = 0", Bytes(w, 0x00)},          {"d = n - 1", order_minus(c, 1)},
      {"d = n", order_minus(c, 0)},       {"d = n + 1", bn_bytes(n_plus_1.get(), w)},
      {"d = 2^(8w) - 1", Bytes(w, 0xFF)},
  };
  for (const Case& k : refused) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(sign(e, k.d, RC_BAD_ARGUMENT), untouched);
  }
  for (const Bytes& d : {concat({Bytes(w - 1, 0x00), {0x01}}), order_minus(c, 2)}) {
    const KeyPair key = key_from_scalar(c, bn(d).get());
    EXPECT_EQ(verify(e, sign(e, d), key), RC_OK);
  }
}

// BN_bin2bn takes an int length: e longer than INT_MAX bytes is refused, not
// cut to its low 32 bits (where 2^32 + 1 bytes would read as one byte). No
// byte beyond the first is read, so a one-byte buffer stands for the digest.
TEST_P(Signing, DigestLongerThanIntMaxIsRefused) {
  if constexpr (sizeof(std::size_t) > 4) {
    const Curve& c = curve();
    const KeyPair k = random_key(c);
    const Bytes e = {0x5A};
    const Bytes sig = sign(e, k.d);
    ASSERT_EQ(verify(e, sig, k), RC_OK);
    const std::size_t lengths[] = {(std::size_t{1} << 32) + 1,
                                   static_cast<std::size_t>(INT_MAX) + 1, SIZE_MAX};
    for (std::size_t length : lengths) {
      SCOPED_TRACE(length);
      EXPECT_EQ(c.verify(e.data(), length, sig.data(), sig.size(), k.x.data(), k.y.data()),
                RC_BAD_ARGUMENT);
      Bytes out(2 * c.width(), 0xA5);
      EXPECT_EQ(c.sign(e.data(), length, k.d.data(), out.data()), RC_BAD_ARGUMENT);
      EXPECT_EQ(out, Bytes(2 * c.width(), 0xA5));
    }
  }
}

// A verification key written with a coordinate c + p is refused as a form
// error, not taken for the key it stands for.
TEST_P(Signing, KeyCoordinatePlusPIsRefused) {
  const Curve& c = curve();
  const Bytes e = random_bytes(c.digest_length());
  const std::vector<AliasedPoint> aliased = aliased_points(c.group(), c.width());
  ASSERT_FALSE(aliased.empty());
  for (const AliasedPoint& a : aliased) {
    SCOPED_TRACE(a.name);
    // With the point's private key a real signature; otherwise any in form.
    const Bytes sig = a.key.d.empty() ? concat({Bytes(c.width() - 1, 0), {0x01}, order_minus(c, 2)})
                                      : sign(e, a.key.d);
    const ResultCode canonical =
        c.verify(e.data(), e.size(), sig.data(), sig.size(), a.key.x.data(), a.key.y.data());
    EXPECT_EQ(canonical, a.key.d.empty() ? RC_VERIFY_MISMATCH : RC_OK);
    EXPECT_EQ(c.verify(e.data(), e.size(), sig.data(), sig.size(), a.x.data(), a.y.data()),
              RC_BAD_ARGUMENT);
  }
}

// A k for which r + k = n, or one giving s = 0, cannot be used; a random k is
// then drawn again, a fixed one fails.
TEST_P(Signing, FixedKThatMustBeRedrawnFails) {
  const Curve& c = curve();
  const KeyPair k = random_key(c);
  const EC_GROUP* g = c.group();
  BnCtx ctx(BN_CTX_new());
  Bn kk(BN_new()), x1(BN_new()), n = bn(domain(c).n), e(BN_new());
  ASSERT_EQ(BN_rand_range(kk.get(), n.get()), 1);
  Point q(EC_POINT_new(g));
  ASSERT_EQ(EC_POINT_mul(g, q.get(), kk.get(), nullptr, nullptr, ctx.get()), 1);
  ASSERT_EQ(EC_POINT_get_affine_coordinates(g, q.get(), x1.get(), nullptr, ctx.get()), 1);
  // e = (n - k - x1) mod n makes r = n - k, so r + k = n.
  ASSERT_EQ(BN_sub(e.get(), n.get(), kk.get()), 1);
  ASSERT_EQ(BN_mod_sub(e.get(), e.get(), x1.get(), n.get(), ctx.get()), 1);
  const Bytes eb = bn_bytes(e.get(), c.width());
  Bytes sig(2 * c.width());
  EXPECT_EQ(lumetra::curve::sign(c.facade->profile(), eb.data(), eb.size(), k.d.data(), sig.data(),
                                 kk.get()),
            RC_FAILED);
  // e = -x1 mod n makes r = 0.
  ASSERT_EQ(BN_mod_sub(e.get(), n.get(), x1.get(), n.get(), ctx.get()), 1);
  const Bytes ez = bn_bytes(e.get(), c.width());
  EXPECT_EQ(lumetra::curve::sign(c.facade->profile(), ez.data(), ez.size(), k.d.data(), sig.data(),
                                 kk.get()),
            RC_FAILED);
  // With a fresh k the same digests sign and verify.
  EXPECT_EQ(verify(eb, sign(eb, k.d), k), RC_OK);
  EXPECT_EQ(verify(ez, sign(ez, k.d), k), RC_OK);
}

// ---------------------------------------------------------------------------
// Key pair generation.

TEST_P(Signing, GeneratedKeyPairIsConsistent) {
  const Curve& c = curve();
  const std::size_t w = c.width();
  bool saw_leading_zero = false;
  for (int i = 0; i < 5000 && (i < 8 || !saw_leading_zero); ++i) {
    Bytes x(w + 4, 0xA5), y(w + 4, 0xA5), d(w + 4, 0xA5);
    std::size_t xl = x.size(), yl = y.size(), dl = d.size();
    ASSERT_EQ(c.generate_key_pair(x.data(), &xl, y.data(), &yl, d.data(), &dl), 0);
    ASSERT_EQ(xl, w);
    ASSERT_EQ(yl, w);
    ASSERT_EQ(dl, w);
    for (const Bytes* b : {&x, &y, &d})
      EXPECT_EQ(Bytes(b->begin() + static_cast<long>(w), b->end()), Bytes(4, 0xA5));
    x.resize(w);
    y.resize(w);
    d.resize(w);
    saw_leading_zero = saw_leading_zero || x[0] == 0 || y[0] == 0 || d[0] == 0;
    // [d]G computed by OpenSSL is (x, y); 1 <= d <= n - 2.
    const Bn dn = bn(d);
    ASSERT_FALSE(BN_is_zero(dn.get()));
    ASSERT_LT(BN_cmp(dn.get(), bn(order_minus(c, 1)).get()), 0);
    const KeyPair expect = key_from_scalar(c, dn.get());
    ASSERT_EQ(x, expect.x);
    ASSERT_EQ(y, expect.y);
    if (i < 4) {
      const Bytes e = random_bytes(c.digest_length());
      EXPECT_EQ(verify(e, sign(e, d), expect), RC_OK);
    }
  }
  EXPECT_TRUE(saw_leading_zero) << "no generated value with a leading zero byte";
}

TEST_P(Signing, KeyGenerationCapacities) {
  const Curve& c = curve();
  const std::size_t w = c.width();
  for (int short_one = 0; short_one < 3; ++short_one) {
    Bytes x(w, 0xA5), y(w, 0xA5), d(w, 0xA5);
    std::size_t len[3] = {w, w, w};
    len[short_one] = w - 1;
    EXPECT_EQ(c.generate_key_pair(x.data(), &len[0], y.data(), &len[1], d.data(), &len[2]), -1);
    EXPECT_EQ(x, Bytes(w, 0xA5));
    EXPECT_EQ(y, Bytes(w, 0xA5));
    EXPECT_EQ(d, Bytes(w, 0xA5));
    EXPECT_EQ(len[short_one], w - 1);
  }
}

// ---------------------------------------------------------------------------
// Every operation finds its slot empty after CurveRegistry_ReleaseAll, before
// looking at its arguments.

TEST_P(Signing, EmptySlotAfterRelease) {
  const Curve& c = curve();
  const KeyPair k = random_key(c);
  const Bytes e = random_bytes(c.digest_length());
  const Bytes sig = sign(e, k.d);
  CurveRegistry_ReleaseAll();

  Bytes out(2 * c.width(), 0xA5);
  EXPECT_EQ(c.sign(e.data(), e.size(), k.d.data(), out.data()), RC_CURVE_NOT_LOADED);
  EXPECT_EQ(c.sign(nullptr, 0, nullptr, nullptr), RC_CURVE_NOT_LOADED);
  EXPECT_EQ(c.verify(e.data(), e.size(), sig.data(), sig.size(), k.x.data(), k.y.data()),
            RC_CURVE_NOT_LOADED);
  EXPECT_EQ(c.verify(nullptr, 0, nullptr, 3, nullptr, nullptr), RC_CURVE_NOT_LOADED);
  EXPECT_EQ(out, Bytes(2 * c.width(), 0xA5));

  Bytes x(c.width()), y(c.width()), d(c.width());
  std::size_t xl = c.width(), yl = c.width(), dl = c.width();
  EXPECT_EQ(c.generate_key_pair(x.data(), &xl, y.data(), &yl, d.data(), &dl), -1);

  // Building the groups again restores every operation.
  ASSERT_EQ(SM2_InitGroup(), 0);
  ASSERT_EQ(GMECC512_InitGroup(), 0);
  EXPECT_EQ(verify(e, sig, k), RC_OK);
}

INSTANTIATE_TEST_SUITE_P(Curves, Signing, ::testing::Values(kSm2, kEcc512), curve_name);

}  // namespace
}  // namespace sign_test
