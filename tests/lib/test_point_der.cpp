// Point octet strings, public-key objects from coordinates and DER signature
// values, one table of cases per curve.
// EVP_PKEY_get0_EC_KEY reads a key's point as it was set, also off the curve.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/ecdsa.h>

#include <functional>

#include "sign_support.h"

namespace sign_test {
namespace {

// The published base point G = (Gx, Gy), its negation -G = (Gx, p - Gy), and
// the smallest x >= 1 for which x^3 + ax + b has no square root modulo p, all
// computed with OpenSSL from the published domain.
struct Fixture {
  // All of these are big-endian. neg_gy and bad_x are padded to the curve's width, so each can
  // stand in a full-width encoding.
  Bytes gx, gy, neg_gy, bad_x, p;
  // Picks the hybrid tag: 06 goes with an even y, 07 with an odd one.
  bool gy_odd;
};

// Derives every value from the domain, so one table of cases serves both curves. The search for
// bad_x relies on p being an odd prime, and neg_gy is below p because Gy is not 0.
Fixture fixture(const Curve& c) {
  const Domain d = domain(c);
  Fixture f;
  f.gx = d.gx;
  f.gy = d.gy;
  f.p = d.p;
  Bn p = bn(d.p), a = bn(d.a), b = bn(d.b);
  Bn gy = bn(d.gy);
  // p is odd, so Gy and p - Gy have opposite parities and this one flag settles the hybrid tag of
  // both points.
  f.gy_odd = BN_is_odd(gy.get());
  Bn neg(BN_new());
  EXPECT_EQ(BN_sub(neg.get(), p.get(), gy.get()), 1);
  f.neg_gy = bn_bytes(neg.get(), c.width());

  BnCtx ctx(BN_CTX_new());
  Bn x(BN_new()), rhs(BN_new()), t(BN_new());
  // About half of all x have no root, so the search ends after a few steps.
  for (BN_ULONG v = 1;; ++v) {
    BN_set_word(x.get(), v);
    // rhs = x^3 + a x + b mod p
    BN_mod_sqr(t.get(), x.get(), p.get(), ctx.get());
    // The sum is built as (x^2 + a) * x + b, which takes one squaring and one multiplication: x =
    // 1 gives 1 + a, then 1 + a again, then 1 + a + b.
    BN_mod_add(t.get(), t.get(), a.get(), p.get(), ctx.get());
    BN_mod_mul(t.get(), t.get(), x.get(), p.get(), ctx.get());
    BN_mod_add(rhs.get(), t.get(), b.get(), p.get(), ctx.get());
    // For a prime p the symbol is 1 for a nonzero square, 0 for 0 and -1 for a value without a
    // root. The 0 must not stop the search, since y = 0 is then a root.
    if (BN_kronecker(rhs.get(), p.get(), ctx.get()) == -1) break;
  }
  f.bad_x = bn_bytes(x.get(), c.width());
  return f;
}

// None serves two kinds of row: refused input, where there is no point to look at, and compressed
// G, whose root is examined in CompressedTagChoosesTheParityOfY.
enum class Expect { G, MinusG, OffCurve, None };

// The octets are a function of the fixture, not stored bytes, because the rows are shared by
// curves with different widths and coordinates.
struct PointCase {
  const char* name;
  std::function<Bytes(const Fixture&)> octets;
  ResultCode rc;
  Expect point;  // what the decoded point is, when rc is RC_OK
};

// The table is built once, on first use, and then serves every curve. Its lambdas must therefore
// capture nothing and take all curve data from their argument.
const std::vector<PointCase>& point_cases() {
  static const std::vector<PointCase> cases = {
      {"uncompressed G",
       [](const Fixture& f) {
         return concat({{0x04}, f.gx, f.gy});
       },
       RC_OK, Expect::G},
      {"uncompressed -G",
       [](const Fixture& f) {
         return concat({{0x04}, f.gx, f.neg_gy});
       },
       RC_OK, Expect::MinusG},
      {"compressed, the even root",
       [](const Fixture& f) {
         return concat({{0x02}, f.gx});
       },
       RC_OK, Expect::None},
      {"compressed, the odd root",
       [](const Fixture& f) {
         return concat({{0x03}, f.gx});
       },
       RC_OK, Expect::None},
      {"hybrid with the parity of Gy",
       [](const Fixture& f) {
         // The cast is needed: the conditional is an int known only at run time, and narrowing it
         // inside braces would not compile.
         return concat({{Bytes::value_type(f.gy_odd ? 7 : 6)}, f.gx, f.gy});
       },
       RC_OK, Expect::G},
      {"hybrid with the parity of p - Gy",
       [](const Fixture& f) {
         // The tags are swapped against the row above, because p - Gy is even exactly when Gy is
         // odd.
         return concat({{Bytes::value_type(f.gy_odd ? 6 : 7)}, f.gx, f.neg_gy});
       },
       RC_OK, Expect::MinusG},
      {"hybrid whose tag disagrees with y",
       [](const Fixture& f) {
         // An odd Gy is sent with 06 and an even one with 07. The coordinates are those of G, so
         // only the parity check can refuse this.
         return concat({{Bytes::value_type(f.gy_odd ? 6 : 7)}, f.gx, f.gy});
       },
       RC_BAD_ARGUMENT, Expect::None},
      {"hybrid whose tag disagrees with -y",
       [](const Fixture& f) {
         return concat({{Bytes::value_type(f.gy_odd ? 7 : 6)}, f.gx, f.neg_gy});
       },
       RC_BAD_ARGUMENT, Expect::None},
      {"uncompressed point off the curve decodes",
       [](const Fixture& f) {
         Bytes y = f.gy;
         // For a given x the curve has only the values y and p - y. Moving Gy by one gives
         // neither, and RC_OK then shows that decoding does not test the curve equation for this
         // tag.
         y.back() ^= 1;
         return concat({{0x04}, f.gx, y});
       },
       RC_OK, Expect::OffCurve},
      {"short coordinates are smaller numbers",
       [](const Fixture&) {
         // The width comes from the length: (3 - 1) / 2 = 1 byte each, so this is x = 1, y = 2.
         return Bytes{0x04, 0x01, 0x02};
       },
       RC_OK, Expect::OffCurve},
      // A coordinate is a field element, below p: p itself would stand for 0.
      {"x = p",
       [](const Fixture& f) {
         return concat({{0x04}, f.p, f.gy});
       },
       RC_BAD_ARGUMENT, Expect::None},
      {"y = p",
       [](const Fixture& f) {
         return concat({{0x04}, f.gx, f.p});
       },
       RC_BAD_ARGUMENT, Expect::None},
      {"compressed x = p",
       [](const Fixture& f) {
         return concat({{0x02}, f.p});
       },
       RC_BAD_ARGUMENT, Expect::None},
      {"hybrid y = p",
       [](const Fixture& f) {
         return concat({{0x07}, f.gx, f.p});
       },
       RC_BAD_ARGUMENT, Expect::None},
      {"compressed x without a square root",
       [](const Fixture& f) {
         // The form is right and x is below p, so the failure appears only when the root is taken.
         // Hence RC_FAILED and not RC_BAD_ARGUMENT.
         return concat({{0x02}, f.bad_x});
       },
       RC_FAILED, Expect::None},
      {"tag 05",
       [](const Fixture& f) {
         return concat({{0x05}, f.gx, f.gy});
       },
       RC_BAD_ARGUMENT, Expect::None},
      {"tag 08",
       [](const Fixture& f) {
         return concat({{0x08}, f.gx, f.gy});
       },
       RC_BAD_ARGUMENT, Expect::None},
      {"tag 00",
       [](const Fixture& f) {
         return concat({{0x00}, f.gx, f.gy});
       },
       RC_BAD_ARGUMENT, Expect::None},
      {"even length",
       [](const Fixture& f) {
         // With a tag the length would be 1 + 2w, which is odd. Without it 2w bytes remain, which
         // cannot be split into a tag and two equal halves.
         return concat({f.gx, f.gy});
       },
       RC_BAD_ARGUMENT, Expect::None},
      {"uncompressed length with a compressed tag",
       [](const Fixture& f) {
         return concat({{0x02}, f.gx, f.gy});
       },
       RC_BAD_ARGUMENT, Expect::None},
      {"coordinates one byte too long",
       [](const Fixture& f) {
         // The added zeros leave both numbers equal to those of G, so it is the length 1 + 2(w +
         // 1) that is refused, not the value.
         return concat({{0x04, 0x00}, f.gx, {0x00}, f.gy});
       },
       RC_BAD_ARGUMENT, Expect::None},
  };
  return cases;
}

class PointDecoding : public WithGroups {};

TEST_P(PointDecoding, TableOfEncodings) {
  const Curve& c = curve();
  const EC_GROUP* g = c.group();
  const Fixture f = fixture(c);
  BnCtx ctx(BN_CTX_new());
  // A copy is needed because EC_POINT_invert works in place and the generator still belongs to the
  // group.
  Point minus_g(EC_POINT_dup(EC_GROUP_get0_generator(g), g));
  ASSERT_EQ(EC_POINT_invert(g, minus_g.get(), ctx.get()), 1);

  for (const PointCase& pc : point_cases()) {
    SCOPED_TRACE(pc.name);
    const Bytes octets = pc.octets(f);
    Point p(EC_POINT_new(g));
    ASSERT_EQ(c.octets_to_point(octets.size(), ctx.get(), octets.data(), p.get()), pc.rc);
    // After a refusal the contents of p are left unexamined; no row relies on them.
    if (pc.rc != RC_OK) continue;
    switch (pc.point) {
      case Expect::G:
        // EC_POINT_cmp gives 0 for equal, 1 for different and -1 for an error, so comparing with 0
        // also catches a failed comparison.
        EXPECT_EQ(EC_POINT_cmp(g, p.get(), EC_GROUP_get0_generator(g), ctx.get()), 0);
        break;
      case Expect::MinusG:
        EXPECT_EQ(EC_POINT_cmp(g, p.get(), minus_g.get(), ctx.get()), 0);
        break;
      case Expect::OffCurve:
        // The exact 0 matters: an error would be -1, which must not count as being off the curve.
        EXPECT_EQ(EC_POINT_is_on_curve(g, p.get(), ctx.get()), 0);
        break;
      case Expect::None:
        break;
    }
  }
}

// 02 || x and 03 || x give the two roots: the one whose y is even and the odd one.
TEST_P(PointDecoding, CompressedTagChoosesTheParityOfY) {
  const Curve& c = curve();
  const EC_GROUP* g = c.group();
  BnCtx ctx(BN_CTX_new());
  // Several random keys make it likely that the key's own point turns up under each of the two
  // tags.
  for (int i = 0; i < 8; ++i) {
    const KeyPair k = random_key(c);
    for (std::uint8_t tag : {0x02, 0x03}) {
      const Bytes octets = concat({{tag}, k.x});
      Point p(EC_POINT_new(g));
      ASSERT_EQ(c.octets_to_point(octets.size(), ctx.get(), octets.data(), p.get()), RC_OK);
      Bn y(BN_new());
      ASSERT_EQ(EC_POINT_get_affine_coordinates(g, p.get(), nullptr, y.get(), ctx.get()), 1);
      EXPECT_EQ(BN_is_odd(y.get()), tag == 0x03);
      // Parity alone would also fit a wrong y; this shows that the value is really a root for x.
      EXPECT_EQ(EC_POINT_is_on_curve(g, p.get(), ctx.get()), 1);
      // One of the two is the key's own point.
      if (BN_is_odd(bn(k.y).get()) == (tag == 0x03)) {
        // Same x and same parity leave only one possible y, so the decoded value must be the
        // key's.
        EXPECT_EQ(bn_bytes(y.get(), c.width()), k.y);
      }
    }
  }
}

// A point of the curve written with a coordinate c + p (which fits in w
// bytes) is the same point under a second encoding: every form of it is
// refused, while the canonical encoding decodes.
TEST_P(PointDecoding, CoordinatePlusPIsRefused) {
  const Curve& c = curve();
  const EC_GROUP* g = c.group();
  BnCtx ctx(BN_CTX_new());
  const std::vector<AliasedPoint> aliased = aliased_points(g, c.width());
  // With an empty list the loop below would pass without checking anything.
  ASSERT_FALSE(aliased.empty());
  for (const AliasedPoint& a : aliased) {
    SCOPED_TRACE(a.name);
    // Both coordinates have the normal width, so a refusal below cannot be due to the length.
    ASSERT_EQ(a.x.size(), c.width());
    ASSERT_EQ(a.y.size(), c.width());
    // The tag follows the low bit of y as written. Adding the odd p flips that bit, and a tag
    // taken from the real y would be refused for its parity instead of its range.
    const std::uint8_t hybrid = (a.y.back() & 1) ? 0x07 : 0x06;
    std::vector<Bytes> forms = {a.point(), concat({{hybrid}, a.x, a.y})};
    // Only for an altered x: if y alone was altered, the compressed form would hold a canonical x
    // and decode.
    if (a.x != a.key.x) forms.push_back(concat({{0x02}, a.x}));  // x + p, compressed
    for (const Bytes& octets : forms) {
      Point p(EC_POINT_new(g));
      EXPECT_EQ(c.octets_to_point(octets.size(), ctx.get(), octets.data(), p.get()),
                RC_BAD_ARGUMENT)
          << "tag " << int(octets[0]);
    }
    // The control: the same point with both coordinates below p decodes, so the refusals above
    // come from the added p alone.
    Point p(EC_POINT_new(g));
    const Bytes canonical = a.key.point();
    ASSERT_EQ(c.octets_to_point(canonical.size(), ctx.get(), canonical.data(), p.get()), RC_OK);
    EXPECT_EQ(EC_POINT_is_on_curve(g, p.get(), ctx.get()), 1);
  }
}

TEST_P(PointDecoding, MissingArgumentsAndEmptySlot) {
  const Curve& c = curve();
  const EC_GROUP* g = c.group();
  BnCtx ctx(BN_CTX_new());
  Point p(EC_POINT_new(g));
  const Bytes octets = domain(c).generator();
  // Each call leaves out one argument and keeps the others good, so each refusal has a single
  // cause.
  EXPECT_EQ(c.octets_to_point(octets.size(), nullptr, octets.data(), p.get()), RC_BAD_ARGUMENT);
  EXPECT_EQ(c.octets_to_point(octets.size(), ctx.get(), nullptr, p.get()), RC_BAD_ARGUMENT);
  EXPECT_EQ(c.octets_to_point(octets.size(), ctx.get(), octets.data(), nullptr), RC_BAD_ARGUMENT);
  EXPECT_EQ(c.octets_to_point(0, ctx.get(), octets.data(), p.get()), RC_BAD_ARGUMENT);

  // The point was made from the group, so it is freed while the group is still loaded. Neither p
  // nor g is used after the release.
  p.reset();
  CurveRegistry_ReleaseAll();
  // With the group loaded, a null point gave RC_BAD_ARGUMENT above. The different code here shows
  // that the slot is looked at before the arguments.
  EXPECT_EQ(c.octets_to_point(octets.size(), ctx.get(), octets.data(), nullptr),
            RC_CURVE_NOT_LOADED);
}

// A public-key object holds the coordinates as given, on or off the curve, as
// long as they are below p.
TEST_P(PointDecoding, PublicKeyFromCoordinates) {
  const Curve& c = curve();
  const KeyPair k = random_key(c);
  Bytes off_y = k.y;
  off_y.back() ^= 1;
  for (const Bytes& y : {k.y, off_y}) {
    // No lengths are passed, so both buffers must hold the full width of the curve.
    Pkey pkey(c.public_key_from_xy(k.x.data(), y.data()));
    ASSERT_NE(pkey, nullptr);
    ASSERT_EQ(EVP_PKEY_get_base_id(pkey.get()), EVP_PKEY_EC);
    // The key is borrowed from pkey: it must not be freed here and is valid only while pkey lives.
    const EC_KEY* key = EVP_PKEY_get0_EC_KEY(pkey.get());
    ASSERT_NE(key, nullptr);
    BnCtx ctx(BN_CTX_new());
    Bn px(BN_new()), py(BN_new());
    // Reading coordinates does not test the curve equation, so this succeeds for off_y too.
    ASSERT_EQ(EC_POINT_get_affine_coordinates(EC_KEY_get0_group(key), EC_KEY_get0_public_key(key),
                                              px.get(), py.get(), ctx.get()),
              1);
    EXPECT_EQ(bn_bytes(px.get(), c.width()), k.x);
    EXPECT_EQ(bn_bytes(py.get(), c.width()), y);
    EXPECT_EQ(EC_POINT_is_on_curve(EC_KEY_get0_group(key), EC_KEY_get0_public_key(key), ctx.get()),
              y == k.y ? 1 : 0);
  }

  // A coordinate written as c + p is refused: the object comes back empty.
  for (const AliasedPoint& a : aliased_points(c.group(), c.width())) {
    SCOPED_TRACE(a.name);
    Pkey aliased(c.public_key_from_xy(a.x.data(), a.y.data()));
    ASSERT_NE(aliased, nullptr);
    // A refusal is not a null pointer. A caller has to look at the key type to notice it.
    EXPECT_EQ(EVP_PKEY_get_base_id(aliased.get()), EVP_PKEY_NONE);
    Pkey canonical(c.public_key_from_xy(a.key.x.data(), a.key.y.data()));
    EXPECT_EQ(EVP_PKEY_get_base_id(canonical.get()), EVP_PKEY_EC);
  }

  // k is plain bytes and does not depend on the group, so it can still be used after the release.
  CurveRegistry_ReleaseAll();
  Pkey empty(c.public_key_from_xy(k.x.data(), k.y.data()));
  ASSERT_NE(empty, nullptr);  // the object itself exists, without a key in it
  EXPECT_EQ(EVP_PKEY_get_base_id(empty.get()), EVP_PKEY_NONE);
}

INSTANTIATE_TEST_SUITE_P(Curves, PointDecoding, ::testing::Values(kSm2, kEcc512), curve_name);

// ---------------------------------------------------------------------------
// DER signature values.

Bytes openssl_der(const Bytes& r, const Bytes& s) {
  ECDSA_SIG* sig = ECDSA_SIG_new();
  // ECDSA_SIG_set0 takes ownership of both numbers, hence release(). ECDSA_SIG_free below then
  // frees them with the signature.
  EXPECT_EQ(ECDSA_SIG_set0(sig, bn(r).release(), bn(s).release()), 1);
  unsigned char* der = nullptr;
  // With der null, i2d_ECDSA_SIG allocates the buffer itself; it is copied into out and then has
  // to go back through OPENSSL_free.
  const int len = i2d_ECDSA_SIG(sig, &der);
  ECDSA_SIG_free(sig);
  EXPECT_GT(len, 0);
  Bytes out(der, der + len);
  OPENSSL_free(der);
  return out;
}

// 00 00 05 becomes 05. A value of all zeros becomes empty, which is how the decoder is expected to
// report r = 0: with length 0.
Bytes strip_zeros(const Bytes& b) {
  auto it = b.begin();
  while (it != b.end() && *it == 0) ++it;
  return Bytes(it, b.end());
}

// Both functions must return exactly the curve's width in bytes, since the encoder is given no
// lengths.
struct DerCase {
  const char* name;
  std::function<Bytes(const Curve&)> r, s;
};

// The head fixes the leading bytes that decide the INTEGER's length, and the rest is random. It
// must not be longer than the width. The value may exceed n, as with a head of FF, because
// encoding looks at the form only.
Bytes pattern(const Curve& c, std::initializer_list<std::uint8_t> head) {
  Bytes b = random_bytes(c.width());
  std::size_t i = 0;
  for (std::uint8_t h : head) b[i++] = h;
  return b;
}

const std::vector<DerCase>& der_cases() {
  static const std::vector<DerCase> cases = {
      {"r = 1, s = n - 1",
       [](const Curve& c) {
         return concat({Bytes(c.width() - 1, 0x00), {0x01}});
       },
       [](const Curve& c) { return order_minus(c, 1); }},
      {"top bits set: the longest encoding", [](const Curve& c) { return pattern(c, {0xFF}); },
       [](const Curve& c) { return pattern(c, {0x80}); }},
      {"top bits clear", [](const Curve& c) { return pattern(c, {0x7F}); },
       [](const Curve& c) { return pattern(c, {0x01}); }},
      {"r with one leading zero byte",
       [](const Curve& c) {
         return pattern(c, {0x00, 0x9C});
       },
       [](const Curve& c) { return pattern(c, {0xC0}); }},
      {"s with two leading zero bytes", [](const Curve& c) { return pattern(c, {0x40}); },
       [](const Curve& c) {
         return pattern(c, {0x00, 0x00, 0x05});
       }},
      {"r = 0", [](const Curve& c) { return Bytes(c.width(), 0x00); },
       [](const Curve& c) { return pattern(c, {0x33}); }},
  };
  return cases;
}

class DerSignature : public WithGroups {};

TEST_P(DerSignature, EncodesLikeOpenSslAndDecodesToMinimalHalves) {
  const Curve& c = curve();
  for (const DerCase& dc : der_cases()) {
    SCOPED_TRACE(dc.name);
    // Each call draws new random bytes, so the results are kept and used for every comparison in
    // this round.
    const Bytes r = dc.r(c), s = dc.s(c);
    ASSERT_EQ(r.size(), c.width());
    ASSERT_EQ(s.size(), c.width());
    // The strict decoder reads what OpenSSL writes: halves with a leading
    // zero byte, with the top bit set (a 00 octet in the INTEGER), r = 0.
    {
      const Bytes theirs = openssl_der(r, s);
      // Full width is enough for any half here: the 00 octet before a set top bit is not part of
      // the decoded value.
      Bytes r1(c.width()), s1(c.width());
      int rl = -1, sl = -1;
      ASSERT_EQ(c.decode_signature_der(theirs.data(), static_cast<int>(theirs.size()), r1.data(),
                                       &rl, s1.data(), &sl),
                0);
      EXPECT_EQ(Bytes(r1.begin(), r1.begin() + rl), strip_zeros(r));
      EXPECT_EQ(Bytes(s1.begin(), s1.begin() + sl), strip_zeros(s));
    }
    int len = -7;
    ASSERT_EQ(c.encode_signature_der(r.data(), s.data(), nullptr, &len), 0);  // length only
    Bytes der(static_cast<std::size_t>(len));
    int len2 = 0;
    // The encoder is told no capacity, so der must already have the length the first call gave. A
    // separate len2 shows that both calls agree.
    ASSERT_EQ(c.encode_signature_der(r.data(), s.data(), der.data(), &len2), 0);
    EXPECT_EQ(len2, len);
    EXPECT_LE(static_cast<std::size_t>(len), c.facade->max_signature_der_length());
    EXPECT_EQ(to_hex(der), to_hex(openssl_der(r, s)));

    // The EE filling keeps bytes the decoder did not write from passing for the value. Halves come
    // back at the start of the buffer without padding, so a user needing full width must pad them
    // on the left.
    Bytes r2(c.width(), 0xEE), s2(c.width(), 0xEE);
    int rl = -1, sl = -1;
    ASSERT_EQ(c.decode_signature_der(der.data(), len, r2.data(), &rl, s2.data(), &sl), 0);
    const Bytes rmin = strip_zeros(r), smin = strip_zeros(s);
    ASSERT_EQ(rl, static_cast<int>(rmin.size()));
    ASSERT_EQ(sl, static_cast<int>(smin.size()));
    EXPECT_EQ(Bytes(r2.begin(), r2.begin() + rl), rmin);
    EXPECT_EQ(Bytes(s2.begin(), s2.begin() + sl), smin);
  }
}

// r = 1, s = n - 1 on the SM2 curve: 30 26 02 01 01 02 21 00 || n - 1; the
// ECC512 twin needs 72 bytes. The longest values take 72 and 137 bytes.
TEST_P(DerSignature, ExactBytesAndLongestLength) {
  const Curve& c = curve();
  const Bytes one = concat({Bytes(c.width() - 1, 0x00), {0x01}});
  const Bytes n1 = order_minus(c, 1);
  int len = 0;
  // The maximum length is allocated since the encoder cannot be told how much room there is.
  Bytes der(c.facade->max_signature_der_length());
  ASSERT_EQ(c.encode_signature_der(one.data(), n1.data(), der.data(), &len), 0);
  // 3 bytes for 02 01 01, 2 for the second tag and length, 1 for the 00 before the set top bit of
  // n - 1, then n - 1 itself. SM2: 6 + 32 = 38 = 0x26. ECC512: 6 + 64 = 70 = 0x46, still below
  // 0x80, so one length octet is enough on both curves.
  const std::uint8_t body = static_cast<std::uint8_t>(3 + 2 + 1 + c.width());
  const Bytes expected = concat(
      {{0x30, body, 0x02, 0x01, 0x01, 0x02, static_cast<std::uint8_t>(c.width() + 1), 0x00}, n1});
  EXPECT_EQ(to_hex(Bytes(der.begin(), der.begin() + len)), to_hex(expected));
  if (c.facade == &lumetra::Curve::sm2()) {
    EXPECT_EQ(len, 40);
  }

  // All ones forces a 00 octet into both INTEGERs. SM2: 2 * (2 + 33) = 70, plus a 2-byte header,
  // is 72. ECC512: 2 * (2 + 65) = 134 needs the header 30 81 86, so 137.
  const Bytes top(c.width(), 0xFF);
  ASSERT_EQ(c.encode_signature_der(top.data(), top.data(), der.data(), &len), 0);
  EXPECT_EQ(static_cast<std::size_t>(len), c.facade->max_signature_der_length());
  EXPECT_EQ(static_cast<std::size_t>(len), openssl_der(top, top).size());
}

// rc separates two refusals: -2 when the bytes are not the DER form of a pair of INTEGERs, -1 when
// they are but a half is negative or wider than the field.
struct BadDer {
  const char* name;
  std::function<Bytes(const Curve&)> der;
  int rc;
};

// |body| under the tag with its length written in one more octet than DER
// allows (81 LL for a short length, 82 00 LL for one below 256).
Bytes long_form(std::uint8_t tag, const Bytes& body) {
  // Holds only for bodies below 256 bytes; a longer one would lose its high bits here.
  const auto n = static_cast<std::uint8_t>(body.size());
  return concat({body.size() < 0x80 ? Bytes{tag, 0x81, n} : Bytes{tag, 0x82, 0x00, n}, body});
}

// The contents of the SEQUENCE of a DER signature value (after its header).
Bytes sequence_body(const Bytes& der) {
  // In the long form the low seven bits count the length octets that follow: 30 81 85 has a header
  // of 2 + 1 = 3 bytes. The value must have at least two bytes.
  const std::size_t header = der[1] & 0x80 ? 2 + (der[1] & 0x7F) : 2;
  return Bytes(der.begin() + static_cast<long>(header), der.end());
}

TEST_P(DerSignature, DecodingRefusesWhatIsNotThePairOfIntegers) {
  const Curve& c = curve();
  // A signature value OpenSSL writes, and BER forms of it: OpenSSL's decoder
  // reads them all, but only the DER bytes are the value's one encoding.
  auto valid = [](const Curve& cv) {
    // 9C needs a 00 octet and 41 does not, so the body is 35 + 34 = 69 bytes on SM2 and 67 + 66 =
    // 133 on ECC512. That takes long_form through both of its branches.
    return openssl_der(pattern(cv, {0x9C}), pattern(cv, {0x41}));
  };
  const std::vector<BadDer> cases = {
      {"DER followed by DEADBEEF",
       [&](const Curve& cv) {
         return concat({valid(cv), from_hex("DEADBEEF")});
       },
       -2},
      {"DER followed by one zero byte",
       [&](const Curve& cv) {
         return concat({valid(cv), {0x00}});
       },
       -2},
      {"indefinite length",
       [&](const Curve& cv) {
         // 80 announces contents of unstated length, which run up to the closing 00 00.
         return concat({{0x30, 0x80}, sequence_body(valid(cv)), {0x00, 0x00}});
       },
       -2},
      {"outer length in the long form",
       [&](const Curve& cv) { return long_form(0x30, sequence_body(valid(cv))); }, -2},
      {"INTEGER length in the long form",
       [](const Curve&) { return from_hex("3007028101010201 01"); }, -2},
      {"INTEGER with a leading zero byte it does not need",
       [](const Curve&) { return from_hex("300702020001020101"); }, -2},
      {"a bare INTEGER", [](const Curve&) { return from_hex("020101"); }, -2},
      {"a SEQUENCE of one INTEGER", [](const Curve&) { return from_hex("3003020101"); }, -2},
      {"a SEQUENCE of three INTEGERs",
       [](const Curve&) { return from_hex("3009020101020101020101"); }, -2},
      {"an OCTET STRING for s", [](const Curve&) { return from_hex("3006020101040101"); }, -2},
      {"truncated", [](const Curve&) { return from_hex("30060201010201"); }, -2},
      {"wrong outer length", [](const Curve&) { return from_hex("3007020101020101"); }, -2},
      {"empty", [](const Curve&) { return Bytes{}; }, -2},
      {"r longer than the field",
       [](const Curve& cv) {
         // 01 and w zero bytes are 2^(8w), the smallest number that does not fit in w bytes. The
         // encoding itself is valid DER, hence -1.
         return openssl_der(concat({{0x01}, Bytes(cv.width(), 0x00)}), Bytes{0x01});
       },
       -1},
      {"negative r", [](const Curve&) { return from_hex("30060201FF020101"); }, -1},
  };
  for (const BadDer& bd : cases) {
    SCOPED_TRACE(bd.name);
    const Bytes der = bd.der(c);
    Bytes r(c.width()), s(c.width());
    int rl = 0, sl = 0;
    // The empty case passes a null pointer along with length 0, so it covers missing input as
    // well.
    EXPECT_EQ(c.decode_signature_der(der.empty() ? nullptr : der.data(),
                                     static_cast<int>(der.size()), r.data(), &rl, s.data(), &sl),
              bd.rc);
  }
}

INSTANTIATE_TEST_SUITE_P(Curves, DerSignature, ::testing::Values(kSm2, kEcc512), curve_name);

}  // namespace
}  // namespace sign_test
