// Ciphertext layouts (Lumetra/cipher_layout.h) on both curves: each layout's
// head read back to the same parts, DER that OpenSSL's generic decoder reads
// as the four fields (coordinates with a leading zero or a set top bit
// included), strict DER refused in every way it can be loose, the length
// edges of the raw readings, readings from a head of unknown length, and the
// chooser that refuses two readings whose C3 both matched.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <functional>
#include <string>
#include <vector>

#include "Lumetra/cipher_layout.h"
#include "Lumetra/lumetra.h"
#include "test_support.h"

namespace {

using namespace lumetra_test;
using lumetra::CipherLayout;
using lumetra::CipherReading;

constexpr std::size_t kC3 = lumetra::kCipherC3Length;

class CipherLayoutTest : public WithCurveGroups<const lumetra::Curve*> {
 protected:
  const lumetra::Curve& curve() const { return *GetParam(); }
  std::size_t w() const { return curve().width(); }
};

std::string curve_name(const ::testing::TestParamInfo<const lumetra::Curve*>& p) {
  return std::string(p.param->name());
}

INSTANTIATE_TEST_SUITE_P(Curves, CipherLayoutTest, ::testing::ValuesIn(lumetra::Curve::all()),
                         curve_name);

// The parts of one ciphertext.
struct Parts {
  Bytes c1;  // 04 || x || y
  Bytes c2;
  Bytes c3;
};

Bytes slice(const Bytes& b, std::size_t from, std::size_t length) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + length));
}

Parts encrypt_parts(const lumetra::Curve& c, const KeyPair& key, const Bytes& msg) {
  Bytes out(msg.size() + c.cipher_overhead());
  std::size_t length = out.size();
  EXPECT_EQ(c.encrypt(msg.data(), msg.size(), key.x.data(), key.y.data(), out.data(), &length),
            RC_OK);
  const std::size_t p = c.point_length();
  return {slice(out, 0, p), slice(out, p, msg.size()), slice(out, p + msg.size(), kC3)};
}

Bytes assemble(const lumetra::Curve& c, CipherLayout layout, bool prefixed, const Parts& p) {
  std::uint8_t head[lumetra::kMaxCipherHeadLength];
  const std::size_t n =
      lumetra::encode_cipher_head(c, layout, prefixed, p.c1.data(), p.c3.data(), p.c2.size(), head);
  EXPECT_GT(n, 0u);
  Bytes out(head, head + n);
  out.insert(out.end(), p.c2.begin(), p.c2.end());
  if (layout == CipherLayout::kC1C2C3) out.insert(out.end(), p.c3.begin(), p.c3.end());
  return out;
}

std::vector<CipherReading> on_curve(std::vector<CipherReading> readings) {
  std::erase_if(readings, [](const CipherReading& r) { return !r.c1_on_curve; });
  return readings;
}

const CipherReading* find(const std::vector<CipherReading>& readings, CipherLayout layout,
                          bool prefixed) {
  for (const CipherReading& r : readings) {
    if (r.layout == layout && r.c1_prefixed == prefixed) return &r;
  }
  return nullptr;
}

// A point of the curve whose coordinates have the asked property: the public
// key of random private keys until one fits.
Bytes point_where(const lumetra::Curve& c, const std::function<bool(const KeyPair&)>& fits) {
  for (int i = 0; i < 20000; ++i) {
    const KeyPair k = random_key(c);
    if (fits(k)) return k.point();
  }
  ADD_FAILURE() << "no point found";
  return {};
}

struct LayoutCase {
  CipherLayout layout;
  bool prefixed;
};
const LayoutCase kLayouts[] = {
    {CipherLayout::kC1C2C3, true},  {CipherLayout::kC1C2C3, false}, {CipherLayout::kC1C3C2, true},
    {CipherLayout::kC1C3C2, false}, {CipherLayout::kDer, false},
};

// Every layout, C1 with and without 04, reads back to the same C1, C2 and C3;
// which the key decrypts to the message. The raw layouts always also read
// the other way round (only C3 can tell them apart); DER reads only as DER.
TEST_P(CipherLayoutTest, EveryLayoutReadsBackToItsParts) {
  const KeyPair key = random_key(curve());
  for (std::size_t n : {1u, 31u, 32u, 33u, 200u}) {
    const Bytes msg = random_bytes(n);
    const Parts parts = encrypt_parts(curve(), key, msg);
    for (const LayoutCase& lc : kLayouts) {
      SCOPED_TRACE(std::string(lumetra::cipher_layout_name(lc.layout)) +
                   (lc.prefixed ? " 04" : " bare") + " n=" + std::to_string(n));
      const Bytes cipher = assemble(curve(), lc.layout, lc.prefixed, parts);
      const std::vector<CipherReading> readings =
          on_curve(lumetra::cipher_readings(curve(), cipher));
      ASSERT_EQ(readings.size(), lc.layout == CipherLayout::kDer ? 1u : 2u);
      const CipherReading* r = find(readings, lc.layout, lc.prefixed);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->length, cipher.size());
      EXPECT_EQ(Bytes(r->c1, r->c1 + r->c1_length), parts.c1);
      EXPECT_EQ(slice(cipher, r->c2_offset, r->c2_length), parts.c2);
      EXPECT_EQ(slice(cipher, r->c3_offset, kC3), parts.c3);
      const Bytes again =
          concat({Bytes(r->c1, r->c1 + r->c1_length), slice(cipher, r->c2_offset, r->c2_length),
                  slice(cipher, r->c3_offset, kC3)});
      Bytes plain(again.size());
      std::size_t plainLength = plain.size();
      ASSERT_EQ(
          curve().decrypt(again.data(), again.size(), key.d.data(), plain.data(), &plainLength),
          RC_OK);
      plain.resize(plainLength);
      EXPECT_EQ(plain, msg);
    }
  }
}

// OpenSSL's generic DER decoder reads our DER as SEQUENCE { INTEGER x,
// INTEGER y, OCTET STRING C3, OCTET STRING C2 }, encodes it back to the same
// bytes (so it is DER), and our reader takes it back -- with coordinates that
// need a 00 before a set top bit, and with a leading zero byte that the
// INTEGER leaves out.
TEST_P(CipherLayoutTest, DerIsTheFourFieldSequence) {
  const std::size_t width = w();
  const struct {
    const char* name;
    std::function<bool(const KeyPair&)> fits;
  } kPoints[] = {
      {"x top bit set", [](const KeyPair& k) { return (k.x[0] & 0x80) != 0; }},
      {"x and y top bit clear", [](const KeyPair& k) { return k.x[0] < 0x80 && k.y[0] < 0x80; }},
      {"x leading zero", [](const KeyPair& k) { return k.x[0] == 0; }},
      {"y leading zero", [](const KeyPair& k) { return k.y[0] == 0; }},
  };
  for (const auto& pc : kPoints) {
    SCOPED_TRACE(pc.name);
    Parts parts{point_where(curve(), pc.fits), random_bytes(300), random_bytes(kC3)};
    const Bytes der = assemble(curve(), CipherLayout::kDer, false, parts);

    const unsigned char* p = der.data();
    ASN1_SEQUENCE_ANY* seq = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(p, der.data() + der.size());
    ASSERT_EQ(sk_ASN1_TYPE_num(seq), 4);
    const int kTypes[] = {V_ASN1_INTEGER, V_ASN1_INTEGER, V_ASN1_OCTET_STRING, V_ASN1_OCTET_STRING};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ASN1_TYPE_get(sk_ASN1_TYPE_value(seq, i)), kTypes[i]);
    for (int i = 0; i < 2; ++i) {
      Bn v(ASN1_INTEGER_to_BN(sk_ASN1_TYPE_value(seq, i)->value.integer, nullptr));
      EXPECT_EQ(bn_bytes(v.get(), width), slice(parts.c1, 1 + i * width, width));
    }
    const ASN1_OCTET_STRING* hash = sk_ASN1_TYPE_value(seq, 2)->value.octet_string;
    const ASN1_OCTET_STRING* body = sk_ASN1_TYPE_value(seq, 3)->value.octet_string;
    EXPECT_EQ(Bytes(hash->data, hash->data + hash->length), parts.c3);
    EXPECT_EQ(Bytes(body->data, body->data + body->length), parts.c2);
    unsigned char* encoded = nullptr;
    const int encodedLength = i2d_ASN1_SEQUENCE_ANY(seq, &encoded);
    EXPECT_EQ(Bytes(encoded, encoded + encodedLength), der);
    OPENSSL_free(encoded);
    sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);

    const std::vector<CipherReading> readings = lumetra::cipher_readings(curve(), der);
    const CipherReading* r = find(readings, CipherLayout::kDer, false);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->c1_on_curve);
    EXPECT_EQ(Bytes(r->c1, r->c1 + r->c1_length), parts.c1);
  }
}

// DER pieces, written by hand so that each can be made loose in one way.
Bytes tlv(std::uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  const std::size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<std::uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes minimal_integer(const Bytes& v) {
  std::size_t i = 0;
  while (i + 1 < v.size() && v[i] == 0) ++i;
  Bytes out(v.begin() + static_cast<long>(i), v.end());
  if (out[0] & 0x80) out.insert(out.begin(), 0x00);
  return out;
}

// Each case: the four fields (as TLVs) and what wraps them; the result must
// not read as DER. The first case is the strict form, which must.
TEST_P(CipherLayoutTest, LooseDerIsRefused) {
  const std::size_t width = w();
  // x with its top bit clear, so that a negative form can be made by setting it.
  const Bytes c1 =
      point_where(curve(), [](const KeyPair& k) { return k.x[0] < 0x80 && k.x[0] != 0; });
  const Bytes x = slice(c1, 1, width), y = slice(c1, 1 + width, width);
  const Bytes c2 = random_bytes(40), c3 = random_bytes(kC3);
  const Bytes ix = tlv(0x02, minimal_integer(x)), iy = tlv(0x02, minimal_integer(y));
  const Bytes hash = tlv(0x04, c3), body = tlv(0x04, c2);
  const auto seq = [](const Bytes& content) { return tlv(0x30, content); };
  const Bytes strict = seq(concat({ix, iy, hash, body}));
  ASSERT_EQ(strict, assemble(curve(), CipherLayout::kDer, false, {c1, c2, c3}));

  Bytes negative = minimal_integer(x);
  negative[0] |= 0x80;
  Bytes longLength = strict;  // 30 81 LL where LL < 128, or 30 82 00 LL
  const std::size_t content = strict.size() - (strict[1] == 0x81 ? 3 : 2);
  if (strict[1] == 0x81) {
    longLength.erase(longLength.begin() + 1, longLength.begin() + 3);
    longLength.insert(longLength.begin() + 1, {0x82, 0x00, static_cast<std::uint8_t>(content)});
  } else {
    longLength.insert(longLength.begin() + 1, 0x81);
  }
  Bytes indefinite = concat({Bytes{0x30, 0x80}, ix, iy, hash, body, Bytes{0x00, 0x00}});
  Bytes longer = strict;  // the SEQUENCE claims one byte more than it holds
  longer[longer[1] == 0x81 ? 2 : 1]++;
  Bytes tooWide(width + 1, 0x01);

  const struct {
    const char* name;
    Bytes bytes;
  } kCases[] = {
      {"x with a redundant leading zero",
       seq(concat({tlv(0x02, concat({Bytes{0}, minimal_integer(x)})), iy, hash, body}))},
      {"x negative", seq(concat({tlv(0x02, negative), iy, hash, body}))},
      {"x wider than w bytes", seq(concat({tlv(0x02, tooWide), iy, hash, body}))},
      {"x empty", seq(concat({tlv(0x02, {}), iy, hash, body}))},
      {"hash of 31 bytes", seq(concat({ix, iy, tlv(0x04, slice(c3, 0, 31)), body}))},
      {"hash of 33 bytes", seq(concat({ix, iy, tlv(0x04, concat({c3, Bytes{1}})), body}))},
      {"empty ciphertext", seq(concat({ix, iy, hash, tlv(0x04, {})}))},
      {"a fifth field", seq(concat({ix, iy, hash, body, tlv(0x05, {})}))},
      {"three fields", seq(concat({ix, iy, hash}))},
      {"x as OCTET STRING", seq(concat({tlv(0x04, minimal_integer(x)), iy, hash, body}))},
      {"a SET", tlv(0x31, concat({ix, iy, hash, body}))},
      {"outer length not minimal", longLength},
      {"hash length in long form",
       seq(concat({ix, iy, concat({Bytes{0x04, 0x81, 0x20}, c3}), body}))},
      {"indefinite length", indefinite},
      {"SEQUENCE longer than its fields", longer},
      {"a byte after the SEQUENCE", concat({strict, Bytes{0x00}})},
      {"cut by one byte", cut(strict, strict.size() - 1)},
      {"only the header", cut(strict, strict.size() - c2.size())},
  };
  EXPECT_NE(find(lumetra::cipher_readings(curve(), strict), CipherLayout::kDer, false), nullptr);
  for (const auto& c : kCases) {
    EXPECT_EQ(find(lumetra::cipher_readings(curve(), c.bytes), CipherLayout::kDer, false), nullptr)
        << c.name << ": " << to_hex(c.bytes);
  }
}

// The raw readings need C1, C3 and at least one byte of C2; an off-curve C1 is
// listed as such.
TEST_P(CipherLayoutTest, RawReadingsAtTheLengthEdges) {
  const KeyPair key = random_key(curve());
  const Bytes c1 = key.point();
  const std::size_t overhead = curve().cipher_overhead();
  ASSERT_EQ(overhead, curve().point_length() + kC3);
  const struct {
    const char* name;
    Bytes bytes;
    std::size_t prefixed, bare;  // raw readings expected, both orders counted
  } kCases[] = {
      {"04 C1 and C3 only", concat({c1, random_bytes(kC3)}), 0, 2},
      {"04 C1, C3 and one byte", concat({c1, random_bytes(kC3 + 1)}), 2, 2},
      {"bare C1 and C3 only", concat({slice(c1, 1, 2 * w()), random_bytes(kC3)}), 0, 0},
      {"bare C1, C3 and one byte", concat({slice(c1, 1, 2 * w()), random_bytes(kC3 + 1)}), 0, 2},
      {"empty", {}, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::size_t prefixed = 0, bare = 0;
    for (const CipherReading& r : lumetra::cipher_readings(curve(), c.bytes)) {
      if (r.layout == CipherLayout::kDer) continue;
      (r.c1_prefixed ? prefixed : bare)++;
      EXPECT_EQ(r.c2_length, c.bytes.size() - (r.c1_prefixed ? overhead : overhead - 1));
    }
    EXPECT_EQ(prefixed, c.prefixed);
    EXPECT_EQ(bare, c.bare);
  }

  // The on-curve flag is the curve's check of the C1 read.
  const Bytes good = concat({c1, random_bytes(kC3 + 5)});
  Bytes bad = good;
  bad[curve().point_length() - 1] ^= 1;
  EXPECT_TRUE(
      find(lumetra::cipher_readings(curve(), good), CipherLayout::kC1C2C3, true)->c1_on_curve);
  EXPECT_FALSE(
      find(lumetra::cipher_readings(curve(), bad), CipherLayout::kC1C2C3, true)->c1_on_curve);
  EXPECT_TRUE(find(lumetra::cipher_readings(curve(), slice(good, 1, good.size() - 1)),
                   CipherLayout::kC1C3C2, false)
                  ->c1_on_curve);
}

// From the head of a long ciphertext of unknown length: DER gives its own
// length, raw readings leave C2's end open; with the length known, a head of
// kMaxCipherHeadLength bytes gives what the whole gives.
TEST_P(CipherLayoutTest, ReadingsFromTheHead) {
  const KeyPair key = random_key(curve());
  const Parts parts = encrypt_parts(curve(), key, random_bytes(5000));
  for (const LayoutCase& lc : kLayouts) {
    SCOPED_TRACE(std::string(lumetra::cipher_layout_name(lc.layout)));
    const Bytes cipher = assemble(curve(), lc.layout, lc.prefixed, parts);
    const Bytes head = cut(cipher, lumetra::kMaxCipherHeadLength);
    const auto unknown = on_curve(
        lumetra::cipher_readings(curve(), head.data(), head.size(), lumetra::kCipherLengthUnknown));
    const CipherReading* r = find(unknown, lc.layout, lc.prefixed);
    ASSERT_NE(r, nullptr);
    if (lc.layout == CipherLayout::kDer) {
      EXPECT_EQ(r->length, cipher.size());
      EXPECT_EQ(r->c2_length, parts.c2.size());
    } else {
      EXPECT_EQ(r->c2_length, lumetra::kCipherLengthUnknown);
      EXPECT_EQ(r->c3_offset == lumetra::kCipherLengthUnknown, lc.layout == CipherLayout::kC1C2C3);
    }
    const auto known = lumetra::cipher_readings(curve(), head.data(), head.size(), cipher.size());
    const auto whole = lumetra::cipher_readings(curve(), cipher);
    ASSERT_EQ(known.size(), whole.size());
    for (std::size_t i = 0; i < known.size(); ++i) {
      EXPECT_EQ(known[i].layout, whole[i].layout);
      EXPECT_EQ(known[i].c2_offset, whole[i].c2_offset);
      EXPECT_EQ(known[i].c2_length, whole[i].c2_length);
      EXPECT_EQ(known[i].c3_offset, whole[i].c3_offset);
    }
  }
}

TEST_P(CipherLayoutTest, HeadEncoderRefusals) {
  const Bytes c1 = random_key(curve()).point();
  const Bytes c3 = random_bytes(kC3);
  std::uint8_t out[lumetra::kMaxCipherHeadLength];
  Bytes compressed = c1;
  compressed[0] = 0x02;
  for (CipherLayout l : {CipherLayout::kC1C2C3, CipherLayout::kC1C3C2, CipherLayout::kDer}) {
    SCOPED_TRACE(std::string(lumetra::cipher_layout_name(l)));
    EXPECT_EQ(lumetra::encode_cipher_head(curve(), l, true, c1.data(), c3.data(), 0, out), 0u);
    EXPECT_EQ(lumetra::encode_cipher_head(curve(), l, true, compressed.data(), c3.data(), 1, out),
              0u);
    EXPECT_EQ(lumetra::encode_cipher_head(curve(), l, true, c1.data(), nullptr, 1, out) == 0,
              l != CipherLayout::kC1C2C3);
  }
  // The longest head fits: DER with both coordinates needing a 00 and the
  // longest length.
  const Bytes wide = concat({Bytes{0x04}, Bytes(2 * w(), 0xFF)});
  const std::size_t n =
      lumetra::encode_cipher_head(curve(), CipherLayout::kDer, false, wide.data(), c3.data(),
                                  lumetra::kCipherLengthUnknown - 1000, out);
  EXPECT_GT(n, 0u);
  EXPECT_LE(n, lumetra::kMaxCipherHeadLength);
}

// The chooser, where the decision is made: two readings whose C3 both match
// cannot be produced from a real ciphertext (it takes a collision of the
// digest), so the refusal is shown here, on outcomes.
TEST(CipherChooser, TakesTheOneThatMatchedAndRefusesTwoAnswers) {
  using lumetra::CipherChoice;
  const struct {
    const char* name;
    std::vector<bool> matched;
    bool same;  // what the plaintext comparison answers
    CipherChoice::Kind kind;
    std::size_t index;
  } kCases[] = {
      {"no readings", {}, true, CipherChoice::kNoneMatched, 0},
      {"none matched", {false, false}, true, CipherChoice::kNoneMatched, 0},
      {"the second matched", {false, true}, false, CipherChoice::kChosen, 1},
      {"one of four", {false, false, true, false}, false, CipherChoice::kChosen, 2},
      {"two matched, same plaintext", {true, true}, true, CipherChoice::kChosen, 0},
      {"two matched, different plaintexts", {true, true}, false, CipherChoice::kAmbiguous, 0},
      {"first and last of three, different",
       {true, false, true},
       false,
       CipherChoice::kAmbiguous,
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<lumetra::CipherOutcome> outcomes;
    for (bool m : c.matched) outcomes.push_back({m});
    int asked = 0;
    const CipherChoice choice =
        lumetra::choose_cipher_reading(outcomes, [&](std::size_t a, std::size_t b) {
          ++asked;
          EXPECT_TRUE(c.matched[a] && c.matched[b]);
          return c.same;
        });
    EXPECT_EQ(choice.kind, c.kind);
    if (c.kind == CipherChoice::kChosen) {
      EXPECT_EQ(choice.index, c.index);
    }
    const long matches = std::count(c.matched.begin(), c.matched.end(), true);
    EXPECT_EQ(asked > 0, matches > 1);
  }
}

}  // namespace
