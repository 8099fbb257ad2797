// The signed-object module: requests and certificates split into their three
// parts in strict DER, checked with each identity, the identity diagnosis,
// DER signature values as fixed-width r || s, and the rules the library
// writes these objects by.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <string>
#include <utility>
#include <vector>

#include "Lumetra/curve.h"
#include "Lumetra/signed_object.h"
#include "lib/cert_support.h"

namespace cert_test {
namespace {

namespace so = lumetra::signed_object;

// The TLVs filling [p, p + n), read with OpenSSL's own TLV reader.
std::vector<Bytes> tlvs(const std::uint8_t* p, std::size_t n) {
  // Collects each element with its header, since start is taken before the header is read. An
  // unreadable header ends the loop, so a damaged range gives fewer elements than expected, and a
  // size check in the test catches it.
  std::vector<Bytes> out;
  const unsigned char* q = p;
  const unsigned char* end = p + n;
  while (q < end) {
    const unsigned char* start = q;
    long length = 0;
    int tag = 0, cls = 0;
    // Moves q to the element's contents and sets length. Bit 0x80 of the result reports a bad
    // header or contents running past end, so adding length below stays within the range.
    if (ASN1_get_object(&q, &length, &tag, &cls, end - q) & 0x80) break;
    q += length;
    out.emplace_back(start, q);
  }
  return out;
}

// The three elements inside the outer SEQUENCE of |der|.
std::vector<Bytes> inner(const Bytes& der) {
  // The call moves p past the outer header, and only length octets are handed on, so anything
  // after the outer element is left out. The header result is not looked at here: der has to start
  // with a readable element.
  const unsigned char* p = der.data();
  long length = 0;
  int tag = 0, cls = 0;
  ASN1_get_object(&p, &length, &tag, &cls, static_cast<long>(der.size()));
  return tlvs(p, static_cast<std::size_t>(length));
}

std::string pem_of(const Bytes& der, const char* label) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio(bio, label, "", der.data(), static_cast<long>(der.size()));
  char* text = nullptr;
  const long n = BIO_get_mem_data(bio, &text);
  // The text belongs to the BIO and has no terminating zero to rely on, so it is copied by its
  // length before BIO_free releases it.
  std::string pem(text, static_cast<std::size_t>(n));
  BIO_free(bio);
  return pem;
}

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// An element with its length octets written in the long form |octets| wide,
// one more than the shortest form needs.
Bytes widened(const Bytes& tlv) {
  const unsigned char* p = tlv.data();
  long length = 0;
  int tag = 0, cls = 0;
  ASN1_get_object(&p, &length, &tag, &cls, static_cast<long>(tlv.size()));
  // 0x83 announces three length octets, the first of them zero for contents up to 65535 octets. A
  // length of 300 becomes 83 00 01 2C where DER has 82 01 2C. Only the tag octet is taken over
  // from the old header, so the tag must be a single octet.
  Bytes out = {tlv[0], 0x83, static_cast<std::uint8_t>(length >> 16),
               static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  out.insert(out.end(), p, p + length);
  return out;
}

// Runs each test once per curve api. Every test starts from a new key, a request signed with it,
// and a root certificate made from that request and signed with the same key, so key_ verifies
// both objects.
class SignedObjectTest : public testing::TestWithParam<const CurveApi*> {
 protected:
  void SetUp() override {
    // The scope is set up before the first key is made, and as the first member declared it is
    // destroyed last, after the key and both objects.
    scope_ = std::make_unique<CurveScope>();
    key_ = make_key(api());
    request_ = sign_csr(api(), create_csr(api(), key_, default_subject()), key_);
    const Bytes unsigned_root = create_root(api(), request_, 365, from_hex("01"));
    root_ = sign_cert(api(), unsigned_root, key_);
  }
  const CurveApi& api() const { return *GetParam(); }
  const lumetra::Curve& curve() const { return *api().facade; }

  std::unique_ptr<CurveScope> scope_;
  KeyPair key_;
  Bytes request_;
  Bytes root_;
};

TEST_P(SignedObjectTest, SplitsRequestsAndCertificatesAsReceived) {
  // The expected parts come from OpenSSL's TLV reader, so the split is compared with a separate
  // reading of the same bytes, headers included.
  for (const Bytes* object : {&request_, &root_}) {
    const std::vector<Bytes> parts = inner(*object);
    ASSERT_EQ(parts.size(), 3u);
    const std::optional<so::Parts> split = so::split(object->data(), object->size());
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->to_be_signed, parts[0]);
    EXPECT_EQ(split->algorithm, parts[1]);
    // The BIT STRING's contents after the unused-bits octet.
    const unsigned char* p = parts[2].data();
    long length = 0;
    int tag = 0, cls = 0;
    ASN1_get_object(&p, &length, &tag, &cls, static_cast<long>(parts[2].size()));
    // The BIT STRING has to end exactly where the third part ends. Its length counts the
    // unused-bits octet, so the signature compared below is length - 1 octets long.
    ASSERT_EQ(p + length, parts[2].data() + parts[2].size());
    ASSERT_EQ(*p, 0x00);
    EXPECT_EQ(split->signature, Bytes(p + 1, p + length));
    EXPECT_TRUE(split->whole_octets);
  }
}

TEST_P(SignedObjectTest, SplitsThePemBlockChosenByItsLabel) {
  // Text before the block, a block of another label first, text after it.
  const std::string text = "Certificate:\n    Data: ...\n" +
                           pem_of(Bytes{0x01, 0x02}, "PRIVATE KEY") + pem_of(root_, "CERTIFICATE") +
                           "trailing words\n";
  const Bytes pem = bytes_of(text);
  // The first block holds 01 02, which is no certificate, so a split that simply took the first
  // block would fail here.
  const std::optional<so::Parts> split = so::split(pem.data(), pem.size());
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(split->to_be_signed, inner(root_)[0]);
  EXPECT_EQ(so::verify_certificate(curve(), pem.data(), pem.size(), so::Identity::standard(),
                                   key_.xy().data()),
            RC_OK);

  // Requests are also accepted under this older label.
  const Bytes request_pem = bytes_of(pem_of(request_, "NEW CERTIFICATE REQUEST"));
  EXPECT_EQ(
      so::verify_request(curve(), request_pem.data(), request_pem.size(), so::Identity::standard()),
      RC_OK);

  // The certificate bytes are the ones accepted above and only the label differs, so the refusal
  // can come from nothing but the label.
  const Bytes other = bytes_of(pem_of(root_, "PUBLIC KEY"));
  EXPECT_FALSE(so::split(other.data(), other.size()).has_value());
}

// Encodings that are not the one DER encoding of a signed object: each is
// refused by the split, and by the certificate entry points, even where
// OpenSSL's decoder reads it and the signature covers the bytes as they are.
TEST_P(SignedObjectTest, RefusesCertificatesThatAreNotStrictDer) {
  const std::vector<Bytes> parts = inner(root_);
  const Bytes& tbs = parts[0];
  const Bytes& algorithm = parts[1];
  const Bytes body = concat({tbs, algorithm, parts[2]});
  // Writes the length in two octets, or in four with two leading zeros: 400 octets give 30 82 01
  // 90, or 30 84 00 00 01 90 when wide. The narrow form is the shortest one only for contents of
  // 256 to 65535 octets, and the assertion below confirms that it rebuilds root_ exactly. Each
  // case then differs from a good certificate only by the change it names.
  const auto sequence = [](const Bytes& contents, bool wide) {
    const std::size_t n = contents.size();
    Bytes header =
        wide ? Bytes{0x30,
                     0x84,
                     0,
                     0,
                     static_cast<std::uint8_t>(n >> 8),
                     static_cast<std::uint8_t>(n)}
             : Bytes{0x30, 0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    return concat({header, contents});
  };
  ASSERT_EQ(sequence(body, false), root_);  // the fixture's own encoding

  struct Case {
    const char* name;
    Bytes der;
    bool openssl_reads;  // OpenSSL's decoder takes it as a certificate
  };
  // Widening the to-be-signed part changes the bytes that the signature covers, so that case is
  // signed afresh. The other cases leave that part as it is and reuse the signature from root_.
  const std::vector<Case> cases = {
      {"outer length in a wider form", sequence(body, true), true},
      {"to-be-signed length in a wider form", signed_over(curve(), key_, widened(tbs), algorithm),
       true},
      {"algorithm length in a wider form",
       sequence(concat({tbs, widened(algorithm), parts[2]}), false), true},
      {"signature length in a wider form",
       sequence(concat({tbs, algorithm, widened(parts[2])}), false), true},
      {"a byte after the certificate", concat({root_, Bytes{0x00}}), true},
      {"a NULL after the signature", sequence(concat({body, from_hex("0500")}), false), false},
      {"indefinite outer length", concat({Bytes{0x30, 0x80}, body, Bytes{0x00, 0x00}}), true},
      {"cut short", Bytes(root_.begin(), root_.end() - 1), false},
      {"a SET outside", concat({Bytes{0x31}, Bytes(root_.begin() + 1, root_.end())}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Shows that the encoding is one OpenSSL tolerates, so the refusals below come from the
    // stricter rule. Where the flag is false, nothing is asserted about OpenSSL.
    if (c.openssl_reads) {
      ASSERT_NE(parse_cert(c.der), nullptr);
    }
    EXPECT_FALSE(so::split(c.der.data(), c.der.size()).has_value());
    EXPECT_NE(so::verify_certificate(curve(), c.der.data(), c.der.size(), so::Identity::standard(),
                                     key_.xy().data()),
              RC_OK);
    EXPECT_NE(api().verify_cert(c.der.data(), static_cast<int>(c.der.size()), key_.x.data(),
                                key_.y.data()),
              RC_OK);
  }
}

// One to-be-signed part signed with each identity, checked with each: only
// the identity it was signed with verifies, and the diagnosis names it.
TEST_P(SignedObjectTest, VerifiesWithTheIdentityItWasSignedWith) {
  const std::vector<Bytes> parts = inner(root_);
  const std::string alice = "alice@example.org";
  const std::string longest(so::max_identity_length(), 'i');
  struct Signer {
    const char* name;
    std::string id;  // empty: the empty identity
    so::Identity identity;
    so::Diagnosis diagnosis;
  };
  // The diagnosis tells apart only the default and the empty identity. It is not told of a given
  // one, so a signature that is good under alice or the longest identity is still reported as
  // Fails.
  const std::vector<Signer> signers = {
      {"default", kDistId, so::Identity::standard(), so::Diagnosis::DefaultIdentity},
      {"empty", "", so::Identity::empty(), so::Diagnosis::EmptyIdentity},
      {"given", alice,
       so::Identity::of(reinterpret_cast<const std::uint8_t*>(alice.data()), alice.size()),
       so::Diagnosis::Fails},
      {"longest", longest,
       so::Identity::of(reinterpret_cast<const std::uint8_t*>(longest.data()), longest.size()),
       so::Diagnosis::Fails},
  };
  for (const Signer& signer : signers) {
    SCOPED_TRACE(signer.name);
    // The to-be-signed part and the algorithm are the same for every signer, so the results can
    // differ only through the identity.
    const Bytes cert = signed_over(curve(), key_, parts[0], parts[1], signer.id);
    const std::optional<so::Parts> split = so::split(cert.data(), cert.size());
    ASSERT_TRUE(split.has_value());
    for (const Signer& checker : signers) {
      SCOPED_TRACE(checker.name);
      // Signer and checker are matched by address, which works because both loops take references
      // into the same vector; copying the elements in either loop would make every pair look
      // different. Of the 16 pairs, the four on the diagonal verify.
      EXPECT_EQ(so::verify(curve(), *split, checker.identity, key_.xy().data()),
                &checker == &signer ? RC_OK : RC_VERIFY_MISMATCH);
    }
    // The last argument is false, which leaves out the raw r || s form without Z;
    // DiagnosesSignaturesThatAreNotDer covers both settings.
    EXPECT_EQ(so::diagnose(curve(), *split, key_.xy().data(), false), signer.diagnosis);
    // Another key verifies with none of them.
    const KeyPair other = make_key(api());
    EXPECT_EQ(so::diagnose(curve(), *split, other.xy().data(), false), so::Diagnosis::Fails);
  }
}

// sign over an object keeps its to-be-signed part and algorithm byte for
// byte, and the signature verifies with the identity it was made with only.
TEST_P(SignedObjectTest, SignsWithTheIdentityGiven) {
  const std::string alice = "alice@example.org";
  const std::vector<std::pair<const char*, so::Identity>> identities = {
      {"default", so::Identity::standard()},
      {"empty", so::Identity::empty()},
      {"given",
       so::Identity::of(reinterpret_cast<const std::uint8_t*>(alice.data()), alice.size())},
  };
  const std::vector<Bytes> before = inner(root_);
  for (const auto& [name, identity] : identities) {
    SCOPED_TRACE(name);
    Bytes cert;
    // The input already carries a signature. Its first two parts are kept and a new signature is
    // made for the identity, which the comparison with before checks.
    ASSERT_EQ(so::sign(curve(), root_.data(), root_.size(), identity, key_.xy().data(),
                       key_.d.data(), &cert),
              RC_OK);
    const std::vector<Bytes> after = inner(cert);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    for (const auto& [other_name, other] : identities) {
      // This compares the pointers, not the text. It holds because both loops read the same vector
      // and the three names are different literals.
      EXPECT_EQ(so::verify_certificate(curve(), cert.data(), cert.size(), other, key_.xy().data()),
                other_name == name ? RC_OK : RC_VERIFY_MISMATCH)
          << other_name;
    }
  }
  Bytes out;
  // Dropping the last octet leaves an object that is not complete DER, which is reported as a bad
  // argument, not as a failed signature.
  EXPECT_EQ(so::sign(curve(), root_.data(), root_.size() - 1, so::Identity::standard(),
                     key_.xy().data(), key_.d.data(), &out),
            RC_BAD_ARGUMENT);
  // A null identity of length zero is refused and does not stand for the empty identity; that one
  // has to be asked for with Identity::empty().
  EXPECT_EQ(so::sign(curve(), root_.data(), root_.size(), so::Identity::of(nullptr, 0),
                     key_.xy().data(), key_.d.data(), &out),
            RC_BAD_ARGUMENT);
}

TEST_P(SignedObjectTest, RefusesIdentitiesZCannotTake) {
  const std::optional<so::Parts> split = so::split(root_.data(), root_.size());
  ASSERT_TRUE(split.has_value());
  // Z holds the identity's length in bits in a 16-bit field: 8191 * 8 = 65528 fits, while 8192 * 8
  // = 65536 does not.
  EXPECT_EQ(so::max_identity_length(), 8191u);
  const Bytes too_long(so::max_identity_length() + 1, 'i');
  EXPECT_EQ(so::verify(curve(), *split, so::Identity::of(too_long.data(), too_long.size()),
                       key_.xy().data()),
            RC_BAD_ARGUMENT);
  EXPECT_EQ(so::verify(curve(), *split, so::Identity::of(nullptr, 0), key_.xy().data()),
            RC_BAD_ARGUMENT);
}

TEST_P(SignedObjectTest, VerifiesARequestWithItsOwnKey) {
  // No key is passed in: the check uses the public key inside the request, so success shows that
  // the signer held the matching private key.
  EXPECT_EQ(so::verify_request(curve(), request_.data(), request_.size(), so::Identity::standard()),
            RC_OK);
  EXPECT_EQ(so::verify_request(curve(), request_.data(), request_.size(), so::Identity::empty()),
            RC_VERIFY_MISMATCH);
  // The same key is read in two forms: request_key is given the curve and returns what xy() holds,
  // while request_key_octets takes no curve and returns the encoded point.
  const std::optional<Bytes> key = so::request_key(curve(), request_.data(), request_.size());
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*key, key_.xy());
  const std::optional<Bytes> octets = so::request_key_octets(request_.data(), request_.size());
  ASSERT_TRUE(octets.has_value());
  EXPECT_EQ(*octets, key_.point());
  // A request signed by another key than its own does not verify.
  const KeyPair other = make_key(api());
  const std::vector<Bytes> parts = inner(request_);
  // The to-be-signed part still names key_ while other makes the signature. The object stays well
  // formed, so the result is a mismatch and not a bad argument.
  const Bytes forged = signed_over(curve(), other, parts[0], parts[1]);
  EXPECT_EQ(so::verify_request(curve(), forged.data(), forged.size(), so::Identity::standard()),
            RC_VERIFY_MISMATCH);
}

TEST_P(SignedObjectTest, DiagnosesSignaturesThatAreNotDer) {
  const std::vector<Bytes> parts = inner(request_);
  const std::optional<so::Parts> split = so::split(request_.data(), request_.size());
  ASSERT_TRUE(split.has_value());

  // r || s over H(toBeSigned) without Z, as early requests carried it.
  Bytes e(curve().id_digest_length());
  ZY_Digest(parts[0].data(), static_cast<std::uint32_t>(parts[0].size()), e.data(),
            curve().id_digest());
  // Only the signature field is replaced in this copy, so the to-be-signed part is still the one
  // hashed above.
  so::Parts raw = *split;
  raw.signature.assign(curve().signature_length(), 0);
  ASSERT_EQ(curve().sign(e.data(), e.size(), key_.d.data(), raw.signature.data()), RC_OK);
  // The flag alone decides between these two results: the raw form is recognised when it is true,
  // and the same bytes count as malformed when it is false. verify takes no flag and refuses the
  // raw form.
  EXPECT_EQ(so::diagnose(curve(), raw, key_.xy().data(), true), so::Diagnosis::RawNoZ);
  EXPECT_EQ(so::diagnose(curve(), raw, key_.xy().data(), false), so::Diagnosis::Malformed);
  EXPECT_EQ(so::verify(curve(), raw, so::Identity::standard(), key_.xy().data()), RC_BAD_ARGUMENT);

  so::Parts changed = raw;
  // The flipped bit leaves the length right, so the value is still tried as raw r || s and ends as
  // Fails instead of Malformed.
  changed.signature[5] ^= 0x01;
  EXPECT_EQ(so::diagnose(curve(), changed, key_.xy().data(), true), so::Diagnosis::Fails);

  so::Parts unused_bits = *split;
  // The signature octets stay those of the good request. Clearing whole_octets is enough to have
  // the value refused.
  unused_bits.whole_octets = false;
  EXPECT_EQ(so::diagnose(curve(), unused_bits, key_.xy().data(), true), so::Diagnosis::Malformed);
  EXPECT_EQ(so::verify(curve(), unused_bits, so::Identity::standard(), key_.xy().data()),
            RC_BAD_ARGUMENT);
}

// DER signature values whose halves need padding, a 00 octet in front, or
// do not fit: r || s comes out at the fixed width or not at all.
TEST_P(SignedObjectTest, SignatureValuesToFixedWidth) {
  const std::size_t w = curve().width();
  // The length is a single octet, so contents must stay below 128 octets; the longest used here is
  // w + 1.
  const auto integer = [](const Bytes& contents) {
    return concat({Bytes{0x02, static_cast<std::uint8_t>(contents.size())}, contents});
  };
  const auto sequence = [](const Bytes& contents) {
    // Both forms are needed. Two halves with a 00 in front take 2 * (2 + 33) = 70 octets at w =
    // 32, giving 30 46, but 2 * (2 + 65) = 134 at w = 64, giving 30 81 86.
    Bytes header = contents.size() < 0x80
                       ? Bytes{0x30, static_cast<std::uint8_t>(contents.size())}
                       : Bytes{0x30, 0x81, static_cast<std::uint8_t>(contents.size())};
    return concat({header, contents});
  };
  const Bytes top(w, 0xC5);                 // top bit set: 00 in front in DER
  const Bytes short_half = from_hex("01");  // one octet: w - 1 zeros in front
  Bytes zero_led(w, 0x33);
  zero_led[0] = 0x00;  // w - 1 significant octets
  // 7F has its top bit clear, so the DER INTEGER starts with it and needs no 00 in front. Decoding
  // must put back the one zero octet that DER drops.
  zero_led[1] = 0x7F;
  const Bytes zero_led_der(zero_led.begin() + 1, zero_led.end());
  const auto padded = [w](const Bytes& half) {
    return concat({Bytes(w - half.size(), 0x00), half});
  };
  struct Case {
    const char* name;
    Bytes der;
    so::SignatureDecoding expected;
    // Compared only when Ok is expected; the refused cases leave it empty.
    Bytes rs;
  };
  // Three boundaries are drawn here. A half of w + 1 octets is fine when the first is the 00 sign
  // octet and OutOfRange when it is 01. A well-formed but negative INTEGER is OutOfRange, while a
  // needless leading zero is NotDer. Zero halves come out as Ok, because the conversion judges
  // encoding and width and leaves the range of r and s to verification.
  const std::vector<Case> cases = {
      {"top bit set in both halves",
       sequence(concat({integer(concat({Bytes{0x00}, top})), integer(concat({Bytes{0x00}, top}))})),
       so::SignatureDecoding::Ok, concat({top, top})},
      {"short r, top-bit s",
       sequence(concat({integer(short_half), integer(concat({Bytes{0x00}, top}))})),
       so::SignatureDecoding::Ok, concat({padded(short_half), top})},
      {"r with a leading zero octet in the fixed form",
       sequence(concat({integer(zero_led_der), integer(short_half)})), so::SignatureDecoding::Ok,
       concat({zero_led, padded(short_half)})},
      {"zero halves", sequence(concat({integer(Bytes{0x00}), integer(Bytes{0x00})})),
       so::SignatureDecoding::Ok, Bytes(2 * w, 0x00)},
      {"r one octet too long",
       sequence(concat({integer(concat({Bytes{0x01}, top})), integer(short_half)})),
       so::SignatureDecoding::OutOfRange,
       {}},
      {"negative s",
       sequence(concat({integer(short_half), integer(from_hex("FF"))})),
       so::SignatureDecoding::OutOfRange,
       {}},
      {"INTEGER not minimal",
       sequence(concat({integer(from_hex("0001")), integer(short_half)})),
       so::SignatureDecoding::NotDer,
       {}},
      {"byte after the SEQUENCE",
       concat({sequence(concat({integer(short_half), integer(short_half)})), Bytes{0x00}}),
       so::SignatureDecoding::NotDer,
       {}},
      {"raw r || s", Bytes(2 * w, 0x11), so::SignatureDecoding::NotDer, {}},
      {"empty", {}, so::SignatureDecoding::NotDer, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A one-octet marker that no case produces, so a refusal that cleared or partly filled the
    // output would show.
    Bytes rs = {0xEE};
    EXPECT_EQ(so::signature_to_rs(curve(), c.der.data(), c.der.size(), &rs), c.expected);
    if (c.expected == so::SignatureDecoding::Ok) {
      EXPECT_EQ(rs, c.rs);
    } else {
      EXPECT_EQ(rs, Bytes{0xEE});  // left alone
    }
  }
}

TEST_P(SignedObjectTest, KeepsOnlyTheIssuersExtensions) {
  // A certificate with a requested subjectAltName beside the issuer's four.
  Cert cert = parse_cert(root_);
  ASSERT_NE(cert, nullptr);
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, nullptr, cert.get(), nullptr, nullptr, 0);
  X509_EXTENSION* san =
      X509V3_EXT_nconf_nid(nullptr, &ctx, NID_subject_alt_name, "DNS:example.org");
  ASSERT_NE(san, nullptr);
  // X509_add_ext stores a copy, so san is still owned here and is freed next. Position -1 appends
  // it after the extensions already present.
  ASSERT_EQ(X509_add_ext(cert.get(), san, -1), 1);
  X509_EXTENSION_free(san);
  // Encodes the to-be-signed part again. Without this, i2d_X509 could write the bytes cached when
  // the certificate was parsed, without the new extension. The signature is not remade, and this
  // test looks only at extensions.
  ASSERT_GT(i2d_re_X509_tbs(cert.get(), nullptr), 0);
  const Bytes with_san = der_of(cert.get(), i2d_X509);

  const std::optional<Bytes> kept =
      so::without_requested_extensions(with_san.data(), with_san.size());
  ASSERT_TRUE(kept.has_value());
  Cert out = parse_cert(*kept);
  ASSERT_NE(out, nullptr);
  // A negative index means that the extension is absent.
  EXPECT_LT(X509_get_ext_by_NID(out.get(), NID_subject_alt_name, -1), 0);
  // Each of the four has to be named by the rule and also survive the removal, so the rule and the
  // function that applies it are checked together.
  for (int nid : {NID_basic_constraints, NID_key_usage, NID_subject_key_identifier,
                  NID_authority_key_identifier}) {
    EXPECT_TRUE(so::issuer_sets_extension(nid));
    EXPECT_GE(X509_get_ext_by_NID(out.get(), nid, -1), 0) << OBJ_nid2sn(nid);
  }
  EXPECT_FALSE(so::issuer_sets_extension(NID_subject_alt_name));
  EXPECT_FALSE(so::issuer_sets_extension(NID_ext_key_usage));
  // A request is not a certificate, so there is no result at all, not an unchanged copy.
  EXPECT_FALSE(so::without_requested_extensions(request_.data(), request_.size()).has_value());
}

// Both curves' keys sit in requests and certificates under the SM2 curve
// OID; the point's length tells an ECC512 key.
TEST_P(SignedObjectTest, KeysCarryTheSm2CurveOid) {
  Cert cert = parse_cert(root_);
  ASSERT_NE(cert, nullptr);
  X509_ALGOR* algorithm = nullptr;
  const unsigned char* octets = nullptr;
  int length = 0;
  // The pointers returned here point into cert and are not freed; they are valid only while cert
  // lives.
  ASSERT_EQ(X509_PUBKEY_get0_param(nullptr, &octets, &length, &algorithm,
                                   X509_get_X509_PUBKEY(cert.get())),
            1);
  const void* parameter = nullptr;
  int type = 0;
  X509_ALGOR_get0(nullptr, &type, &parameter, algorithm);
  // An OBJECT parameter means a named curve; explicit parameters would be a SEQUENCE. The cast
  // below depends on this check.
  ASSERT_EQ(type, V_ASN1_OBJECT);
  EXPECT_EQ(oid_text(static_cast<const ASN1_OBJECT*>(parameter)), so::key_curve_oid());
  EXPECT_EQ(static_cast<std::size_t>(length), curve().point_length());
  // SM2 is passed as the named curve for both instances, so the length alone has to lead back to
  // the curve under test.
  EXPECT_EQ(so::x509_key_curve(&lumetra::Curve::sm2(), false, static_cast<std::size_t>(length)),
            &curve());
}

TEST(SignedObjectRules, KeyCurveFromParametersAndPointLength) {
  const lumetra::Curve* sm2 = &lumetra::Curve::sm2();
  const lumetra::Curve* ecc512 = &lumetra::Curve::ecc512();
  struct Case {
    const lumetra::Curve* parameters;
    bool explicit_parameters;
    std::size_t point_length;
    const lumetra::Curve* expected;
  };
  // Only a named SM2 curve is reinterpreted, and only by the 129-octet point, which is 1 + 2 * 64.
  // The compressed length 33 stays SM2, explicit parameters are taken as they stand even with 129,
  // and a named ECC512 curve is kept with 65. Without a known curve the length decides nothing and
  // the result stays null.
  const Case cases[] = {
      {sm2, false, 65, sm2},          {sm2, false, 33, sm2},       {sm2, false, 129, ecc512},
      {sm2, true, 129, sm2},          {ecc512, true, 129, ecc512}, {ecc512, false, 65, ecc512},
      {nullptr, false, 129, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(so::x509_key_curve(c.parameters, c.explicit_parameters, c.point_length), c.expected)
        << c.point_length << (c.explicit_parameters ? " explicit" : " named");
  }
}

// Runs every TEST_P above for both curves. SignedObjectRules is a plain TEST and runs once, since
// it names its curves itself.
INSTANTIATE_TEST_SUITE_P(Curves, SignedObjectTest, testing::Values(&kSm2Api, &kGmEcc512Api),
                         ApiName);

}  // namespace
}  // namespace cert_test
