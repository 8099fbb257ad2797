// Certification requests on both curves: layout, subject encodings, signing
// over the request info as received, checking, and both directions of
// interoperability with OpenSSL on the SM2 curve.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "lib/cert_support.h"

namespace cert_test {
namespace {

// The first element inside the outer SEQUENCE (the to-be-signed part), found
// with OpenSSL's own TLV reader.
Bytes first_inner_element(const Bytes& der) {
  const unsigned char* p = der.data();
  long length = 0;
  int tag = 0, cls = 0;
  ASN1_get_object(&p, &length, &tag, &cls, static_cast<long>(der.size()));
  const unsigned char* start = p;
  ASN1_get_object(&p, &length, &tag, &cls, static_cast<long>(der.size()) - (p - der.data()));
  return Bytes(start, p + length);
}

Bytes sm3(const Bytes& m) {
  Bytes out(32);
  unsigned int n = 0;
  EVP_Digest(m.data(), m.size(), out.data(), &n, EVP_sm3(), nullptr);
  return out;
}

// Replaces the signature BIT STRING of a request (0 unused bits).
Bytes with_signature(const Bytes& request, const Bytes& signature) {
  Req req = parse_req(request);
  ASN1_BIT_STRING* bits = ASN1_BIT_STRING_new();
  ASN1_BIT_STRING_set(bits, const_cast<std::uint8_t*>(signature.data()),
                      static_cast<int>(signature.size()));
  bits->flags &= ~(ASN1_STRING_FLAG_BITS_LEFT | 0x07);
  bits->flags |= ASN1_STRING_FLAG_BITS_LEFT;
  X509_REQ_set0_signature(req.get(), bits);
  Bytes out = der_of(req.get(), i2d_X509_REQ);
  return out;
}

class CsrTest : public testing::TestWithParam<const CurveApi*> {
 protected:
  void SetUp() override {
    scope_ = std::make_unique<CurveScope>();
    key_ = make_key(api());
  }
  const CurveApi& api() const { return *GetParam(); }

  std::unique_ptr<CurveScope> scope_;
  KeyPair key_;
};

TEST_P(CsrTest, UnsignedRequestHasTheFixedLayout) {
  const Bytes csr = create_csr(api(), key_, default_subject());
  Req req = parse_req(csr);
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(X509_REQ_get_version(req.get()), 0);

  // id-ecPublicKey with the curve OID (the same OID on both curves), and the
  // uncompressed point 04 || x || y.
  const ASN1_OBJECT* alg = nullptr;
  const unsigned char* bits = nullptr;
  int bitsLength = 0;
  X509_ALGOR* pkalg = nullptr;
  ASSERT_EQ(X509_PUBKEY_get0_param(nullptr, &bits, &bitsLength, &pkalg,
                                   X509_REQ_get_X509_PUBKEY(req.get())),
            1);
  int ptype = 0;
  const void* pval = nullptr;
  X509_ALGOR_get0(&alg, &ptype, &pval, pkalg);
  EXPECT_EQ(oid_text(alg), "1.2.840.10045.2.1");
  ASSERT_EQ(ptype, V_ASN1_OBJECT);
  EXPECT_EQ(oid_text(static_cast<const ASN1_OBJECT*>(pval)), "1.2.156.10197.1.301");
  EXPECT_EQ(Bytes(bits, bits + bitsLength), key_.point());

  // SM2-with-SM3, parameters absent; no attributes; empty signature.
  const ASN1_BIT_STRING* sig = nullptr;
  const X509_ALGOR* sigalg = nullptr;
  X509_REQ_get0_signature(req.get(), &sig, &sigalg);
  X509_ALGOR_get0(&alg, &ptype, nullptr, sigalg);
  EXPECT_EQ(oid_text(alg), "1.2.156.10197.1.501");
  EXPECT_EQ(ptype, V_ASN1_UNDEF);
  EXPECT_EQ(X509_REQ_get_attr_count(req.get()), 0);
  EXPECT_EQ(ASN1_STRING_length(sig), 0);

  const Bytes info = first_inner_element(csr);
  ASSERT_GE(info.size(), 2u);
  EXPECT_EQ(Bytes(info.end() - 2, info.end()), from_hex("A000")) << "empty attribute set";
  const Bytes tail = from_hex("300A06082A811CCF55018375 030100");
  ASSERT_GE(csr.size(), tail.size());
  EXPECT_EQ(Bytes(csr.end() - static_cast<long>(tail.size()), csr.end()), tail);
}

TEST_P(CsrTest, EmptySubjectEncodesSignsAndVerifies) {
  const Bytes csr = create_csr(api(), key_, Subject());
  Req req = parse_req(csr);
  ASSERT_NE(req, nullptr);
  unsigned char* der = nullptr;
  const int n = i2d_X509_NAME(X509_REQ_get_subject_name(req.get()), &der);
  EXPECT_EQ(Bytes(der, der + n), from_hex("3000"));
  OPENSSL_free(der);
  const Bytes signed_csr = sign_csr(api(), csr, key_);
  EXPECT_EQ(api().verify_csr(signed_csr.data(), static_cast<int>(signed_csr.size())), RC_OK);
}

struct EntryCase {
  const char* label;
  Subject subject;
  int nid;
  bool present;
  int type;         // ASN.1 string type when present
  const char* hex;  // expected contents when present ("" to skip)
};

TEST_P(CsrTest, SubjectEntriesTakeTheirTypesAndLimits) {
  const std::string cn64(64, 'a');
  const std::string cn65(65, 'a');
  const EntryCase cases[] = {
      {"printable CN", Subject().cn("Alice Smith"), NID_commonName, true, V_ASN1_PRINTABLESTRING,
       "416C69636520536D697468"},
      {"underscore makes Teletex", Subject().cn("alice_1"), NID_commonName, true, V_ASN1_T61STRING,
       "616C6963655F31"},
      {"Latin-1 letter makes Teletex", Subject().l("Z\xC3\xBCrich"), NID_localityName, true,
       V_ASN1_T61STRING, "5AFC72696368"},
      {"Chinese CN is a BMPString", Subject().cn("\xE5\xBC\xA0\xE4\xB8\x89"), NID_commonName, true,
       V_ASN1_BMPSTRING, "5F204E09"},
      {"64-character CN kept", Subject().cn(cn64), NID_commonName, true, V_ASN1_PRINTABLESTRING,
       ""},
      {"65-character CN left out", Subject().cn(cn65), NID_commonName, false, 0, ""},
      {"two-letter country kept", Subject().c("CN"), NID_countryName, true, V_ASN1_PRINTABLESTRING,
       "434E"},
      {"three-letter country left out", Subject().c("CHN"), NID_countryName, false, 0, ""},
      {"ASCII e-mail is IA5", Subject().email("a.b@example.org"), NID_pkcs9_emailAddress, true,
       V_ASN1_IA5STRING, "612E62406578616D706C652E6F7267"},
      {"non-ASCII e-mail left out", Subject().email("j\xC3\xBC@example.org"),
       NID_pkcs9_emailAddress, false, 0, ""},
      {"invalid UTF-8 left out", Subject().o("\xFF\xFE"), NID_organizationName, false, 0, ""},
      {"challenge password is a name entry", Subject().challenge("s3cret"),
       NID_pkcs9_challengePassword, true, V_ASN1_PRINTABLESTRING, "733363726574"},
      {"unstructured name prefers IA5 to Teletex", Subject().unstructured("a_b"),
       NID_pkcs9_unstructuredName, true, V_ASN1_IA5STRING, "615F62"},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes csr = create_csr(api(), key_, c.subject);
    Req req = parse_req(csr);
    ASSERT_NE(req, nullptr);
    X509_NAME* name = X509_REQ_get_subject_name(req.get());
    const int at = X509_NAME_get_index_by_NID(name, c.nid, -1);
    if (!c.present) {
      EXPECT_EQ(at, -1);
      EXPECT_EQ(X509_NAME_entry_count(name), 0);
      continue;
    }
    ASSERT_GE(at, 0);
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
    EXPECT_EQ(ASN1_STRING_type(value), c.type);
    if (c.hex[0] != '\0') {
      EXPECT_EQ(to_hex(der_of_string(value)), c.hex);
    }
  }
}

TEST_P(CsrTest, AllNineFieldsInOrder) {
  const Subject s = Subject()
                        .c("CN")
                        .st("Beijing")
                        .l("Haidian")
                        .o("Org")
                        .ou("Unit")
                        .cn("Name")
                        .email("n@example.org")
                        .challenge("pw")
                        .unstructured("un");
  Req req = parse_req(create_csr(api(), key_, s));
  ASSERT_NE(req, nullptr);
  const int expected[] = {
      NID_countryName,        NID_stateOrProvinceName,     NID_localityName,
      NID_organizationName,   NID_organizationalUnitName,  NID_commonName,
      NID_pkcs9_emailAddress, NID_pkcs9_challengePassword, NID_pkcs9_unstructuredName};
  X509_NAME* name = X509_REQ_get_subject_name(req.get());
  ASSERT_EQ(X509_NAME_entry_count(name), 9);
  for (int i = 0; i < 9; ++i) {
    const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
    EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(e)), expected[i]) << "entry " << i;
    EXPECT_EQ(X509_NAME_ENTRY_set(e), i) << "one RDN per entry";
  }
}

TEST_P(CsrTest, SignedRequestVerifiesAndOpenSslReadsIt) {
  const Bytes csr = create_csr(api(), key_, default_subject());
  const Bytes first = sign_csr(api(), csr, key_);
  const Bytes second = sign_csr(api(), csr, key_);
  EXPECT_NE(first, second) << "a fresh k per signature";
  for (const Bytes* signed_csr : {&first, &second}) {
    EXPECT_EQ(api().verify_csr(signed_csr->data(), static_cast<int>(signed_csr->size())), RC_OK);
    Req req = parse_req(*signed_csr);
    ASSERT_NE(req, nullptr);
    // The request info is carried over unchanged.
    EXPECT_EQ(first_inner_element(*signed_csr), first_inner_element(csr));
    if (api().openssl_knows_curve) {
      X509_REQ_set0_distinguishing_id(req.get(), dist_id(kDistId));
      EXPECT_EQ(X509_REQ_verify(req.get(), X509_REQ_get0_pubkey(req.get())), 1)
          << "OpenSSL refuses our SM2 request signature";
    }
  }
}

TEST_P(CsrTest, SigningInPlaceGivesAValidRequest) {
  const Bytes csr = create_csr(api(), key_, default_subject());
  Bytes buffer(kPage);
  std::copy(csr.begin(), csr.end(), buffer.begin());
  int len = kPage;
  ASSERT_EQ(api().sign_csr(buffer.data(), &len, buffer.data(), static_cast<int>(csr.size()),
                           key_.d.data(), static_cast<int>(key_.d.size())),
            RC_OK);
  buffer.resize(static_cast<std::size_t>(len));
  EXPECT_EQ(api().verify_csr(buffer.data(), len), RC_OK);
  EXPECT_EQ(first_inner_element(buffer), first_inner_element(csr));
}

TEST_P(CsrTest, OneChangedSubjectByteIsAMismatch) {
  const Bytes signed_csr = sign_csr(api(), create_csr(api(), key_, default_subject()), key_);
  Bytes changed = signed_csr;
  const std::string cn = "Test User";
  auto at = std::search(changed.begin(), changed.end(), cn.begin(), cn.end());
  ASSERT_NE(at, changed.end());
  *at = 'U';  // still a valid PrintableString
  ASSERT_NE(parse_req(changed), nullptr);
  EXPECT_EQ(api().verify_csr(changed.data(), static_cast<int>(changed.size())), RC_VERIFY_MISMATCH);
}

TEST_P(CsrTest, UnsignedRequestIsRefusedAsOutOfRange) {
  const Bytes csr = create_csr(api(), key_, default_subject());
  EXPECT_EQ(api().verify_csr(csr.data(), static_cast<int>(csr.size())), RC_BAD_ARGUMENT);
}

TEST_P(CsrTest, SignatureWithLeadingZeroHalfVerifies) {
  // About one signature in 128 has an r or s below 2^(8w - 8).
  const Bytes csr = create_csr(api(), key_, default_subject());
  bool found = false;
  for (int attempt = 0; attempt < 5000 && !found; ++attempt) {
    const Bytes signed_csr = sign_csr(api(), csr, key_);
    Req req = parse_req(signed_csr);
    ASSERT_NE(req, nullptr);
    const ASN1_BIT_STRING* sig = nullptr;
    X509_REQ_get0_signature(req.get(), &sig, nullptr);
    if (!has_short_half(sig, api().width())) continue;
    found = true;
    EXPECT_EQ(api().verify_csr(signed_csr.data(), static_cast<int>(signed_csr.size())), RC_OK);
    if (api().openssl_knows_curve) {
      X509_REQ_set0_distinguishing_id(req.get(), dist_id(kDistId));
      EXPECT_EQ(X509_REQ_verify(req.get(), X509_REQ_get0_pubkey(req.get())), 1);
    }
  }
  EXPECT_TRUE(found) << "no signature with a short r or s in 5000 attempts";
}

TEST_P(CsrTest, SignsTheRequestInfoAsReceived) {
  const Bytes csr = create_csr(api(), key_, default_subject());
  const Bytes info = first_inner_element(csr);
  const Bytes signed_csr = sign_csr(api(), csr, key_);
  EXPECT_TRUE(contains(signed_csr, info));
  EXPECT_EQ(api().verify_csr(signed_csr.data(), static_cast<int>(signed_csr.size())), RC_OK);
  if (api().openssl_knows_curve) {
    Req req = parse_req(signed_csr);
    ASSERT_NE(req, nullptr);
    X509_REQ_set0_distinguishing_id(req.get(), dist_id(kDistId));
    EXPECT_EQ(X509_REQ_verify(req.get(), X509_REQ_get0_pubkey(req.get())), 1);
  }
}

TEST_P(CsrTest, RefusesARequestInfoWithANonMinimalLength) {
  // A request info whose outer length is written in a non-minimal long form:
  // OpenSSL's decoder reads it (BER), but it is not DER, and one request has
  // one encoding. Neither signing nor verifying takes it, even when the
  // signature covers exactly those bytes.
  const Bytes csr = create_csr(api(), key_, default_subject());
  const Bytes info = first_inner_element(csr);
  const unsigned char* p = info.data();
  long contents = 0;
  int tag = 0, cls = 0;
  ASN1_get_object(&p, &contents, &tag, &cls, static_cast<long>(info.size()));
  Bytes odd_info = {0x30,
                    0x84,
                    0,
                    0,
                    static_cast<std::uint8_t>(contents >> 8),
                    static_cast<std::uint8_t>(contents)};
  odd_info.insert(odd_info.end(), p, p + contents);
  const Bytes algorithm = from_hex("300A06082A811CCF55018375");
  const Bytes rest = concat({algorithm, from_hex("030100")});
  const std::size_t body = odd_info.size() + rest.size();
  Bytes odd = {0x30, 0x82, static_cast<std::uint8_t>(body >> 8), static_cast<std::uint8_t>(body)};
  odd.insert(odd.end(), odd_info.begin(), odd_info.end());
  odd.insert(odd.end(), rest.begin(), rest.end());
  ASSERT_NE(parse_req(odd), nullptr);

  Bytes out(kPage);
  int len = kPage;
  EXPECT_EQ(api().sign_csr(out.data(), &len, odd.data(), static_cast<int>(odd.size()),
                           key_.d.data(), static_cast<int>(key_.d.size())),
            RC_FAILED);

  const Bytes signed_odd = signed_over(*api().facade, key_, odd_info, algorithm);
  ASSERT_NE(parse_req(signed_odd), nullptr);
  EXPECT_EQ(api().verify_csr(signed_odd.data(), static_cast<int>(signed_odd.size())), RC_FAILED);
  // The same signing over the minimal form verifies: the refusal is the
  // encoding's alone.
  const Bytes signed_info = signed_over(*api().facade, key_, info, algorithm);
  EXPECT_EQ(api().verify_csr(signed_info.data(), static_cast<int>(signed_info.size())), RC_OK);
}

TEST_P(CsrTest, RawSignatureForm) {
  const Bytes csr = create_csr(api(), key_, default_subject());
  const std::size_t w = api().width();
  if (!api().openssl_knows_curve) {
    // ECC512: a 128-byte signature is not taken as raw r || s.
    const Bytes raw = with_signature(csr, Bytes(2 * w, 0x11));
    EXPECT_EQ(api().verify_csr(raw.data(), static_cast<int>(raw.size())), RC_FAILED);
    return;
  }
  // SM2: 64 raw bytes r || s over SM3(M) verify; over SM3(Z || M) they do not.
  const Bytes m = first_inner_element(csr);
  Bytes rs(2 * w);
  const Bytes e = sm3(m);
  ASSERT_EQ(api().facade->sign(e.data(), e.size(), key_.d.data(), rs.data()), RC_OK);
  const Bytes raw = with_signature(csr, rs);
  EXPECT_EQ(api().verify_csr(raw.data(), static_cast<int>(raw.size())), RC_OK);

  Bytes zm(32);
  std::size_t zmLength = zm.size();
  const Bytes pub = key_.point();
  ASSERT_EQ(SM2_ComputeZM(reinterpret_cast<const std::uint8_t*>(kDistId), 16, pub.data(), m.data(),
                          m.size(), zm.data(), &zmLength),
            RC_OK);
  ASSERT_EQ(api().facade->sign(zm.data(), zm.size(), key_.d.data(), rs.data()), RC_OK);
  const Bytes over_zm = with_signature(csr, rs);
  EXPECT_EQ(api().verify_csr(over_zm.data(), static_cast<int>(over_zm.size())), RC_VERIFY_MISMATCH);
}

TEST_P(CsrTest, FailuresAndBufferRules) {
  const Subject subject = default_subject();
  const Bytes csr = create_csr(api(), key_, subject);
  const Bytes signed_csr = sign_csr(api(), csr, key_);
  const int d_len = static_cast<int>(key_.d.size());
  Bytes out(kPage);

  struct Bad {
    const char* label;
    Bytes der;
  };
  const Bytes truncated(signed_csr.begin(), signed_csr.end() - 1);
  const Bad bad[] = {{"garbage", from_hex("010203")},
                     {"empty", {}},
                     {"truncated", truncated},
                     {"certificate-shaped", from_hex("3003020101")}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.label);
    int len = kPage;
    EXPECT_EQ(api().sign_csr(out.data(), &len, b.der.data(), static_cast<int>(b.der.size()),
                             key_.d.data(), d_len),
              RC_FAILED);
    EXPECT_EQ(api().verify_csr(b.der.data(), static_cast<int>(b.der.size())), RC_FAILED);
  }

  // Private keys longer than w, or empty.
  for (int bad_len : {0, d_len + 1}) {
    Bytes d(static_cast<std::size_t>(d_len) + 1, 0x01);
    int len = kPage;
    EXPECT_EQ(api().sign_csr(out.data(), &len, csr.data(), static_cast<int>(csr.size()), d.data(),
                             bad_len),
              RC_BAD_ARGUMENT)
        << "d length " << bad_len;
  }

  // Capacity: too small reports a length that is then enough; no buffer is a
  // size query.
  int len = 10;
  EXPECT_EQ(api().sign_csr(out.data(), &len, csr.data(), static_cast<int>(csr.size()),
                           key_.d.data(), d_len),
            RC_NO_MEMORY);
  EXPECT_GE(len, static_cast<int>(signed_csr.size()) - 2);
  Bytes exact(static_cast<std::size_t>(len));
  EXPECT_EQ(api().sign_csr(exact.data(), &len, csr.data(), static_cast<int>(csr.size()),
                           key_.d.data(), d_len),
            RC_OK);
  int query = 0;
  EXPECT_EQ(api().sign_csr(nullptr, &query, csr.data(), static_cast<int>(csr.size()), key_.d.data(),
                           d_len),
            RC_OK);
  EXPECT_GE(query, static_cast<int>(signed_csr.size()));
  int small = static_cast<int>(csr.size()) - 1;
  EXPECT_EQ(api().create_csr(&subject.info, key_.x.data(), key_.y.data(), out.data(), &small),
            RC_NO_MEMORY);
  EXPECT_EQ(small, static_cast<int>(csr.size()));

  // Without the curve group.
  CurveRegistry_ReleaseAll();
  len = kPage;
  EXPECT_EQ(api().sign_csr(out.data(), &len, csr.data(), static_cast<int>(csr.size()),
                           key_.d.data(), d_len),
            RC_CURVE_NOT_LOADED);
  EXPECT_EQ(api().verify_csr(signed_csr.data(), static_cast<int>(signed_csr.size())),
            RC_CURVE_NOT_LOADED);
  len = kPage;
  EXPECT_EQ(api().create_csr(&subject.info, key_.x.data(), key_.y.data(), out.data(), &len),
            RC_FAILED);
}

INSTANTIATE_TEST_SUITE_P(Curves, CsrTest, testing::Values(&kSm2Api, &kGmEcc512Api), ApiName);

// OpenSSL-made SM2 requests: signed with the identity 1234567812345678 they
// verify; signed with OpenSSL's empty default identity they do not.
TEST(CsrInterop, OpenSslSignedRequests) {
  CurveScope scope;
  struct Case {
    const char* id;  // null: OpenSSL's default
    ResultCode expected;
  };
  for (const Case& c : {Case{kDistId, RC_OK}, Case{nullptr, RC_VERIFY_MISMATCH}}) {
    SCOPED_TRACE(c.id != nullptr ? c.id : "default identity");
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
    ASSERT_NE(key, nullptr);
    Req req(X509_REQ_new());
    X509_REQ_set_version(req.get(), 0);
    ASSERT_EQ(X509_REQ_set_pubkey(req.get(), key.get()), 1);
    X509_NAME_add_entry_by_txt(X509_REQ_get_subject_name(req.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("OpenSSL made"), -1, -1, 0);
    Sm2SignCtx signer = sm2_sign_ctx(key.get(), c.id);
    ASSERT_GT(X509_REQ_sign_ctx(req.get(), signer.md.get()), 0);
    const Bytes bytes = der_of(req.get(), i2d_X509_REQ);
    EXPECT_EQ(OpenSSL_SM2VerifyCSR(bytes.data(), static_cast<int>(bytes.size())), c.expected);
  }
}

}  // namespace
}  // namespace cert_test
