// Root and user certificates on both curves: fields, validity, extensions,
// signing over the tbsCertificate as received, checking, and OpenSSL's view of
// what we make (signature checks and chain verification on the SM2 curve).
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include "lib/cert_support.h"

namespace cert_test {
namespace {

using Store = ossl::UniquePtr<X509_STORE>;
using StoreCtx = ossl::UniquePtr<X509_STORE_CTX>;

Bytes integer_der(const ASN1_INTEGER* v) {
  unsigned char* der = nullptr;
  const int n = i2d_ASN1_INTEGER(v, &der);
  Bytes out(der, der + n);
  OPENSSL_free(der);
  return out;
}

Bytes name_der(const X509_NAME* name) {
  unsigned char* der = nullptr;
  const int n = i2d_X509_NAME(name, &der);
  Bytes out(der, der + n);
  OPENSSL_free(der);
  return out;
}

// extnValue of the extension of type |nid|; |critical| receives its flag.
Bytes extension_value(X509* cert, int nid, int* critical = nullptr) {
  const int at = X509_get_ext_by_NID(cert, nid, -1);
  if (at < 0) return {};
  X509_EXTENSION* ext = X509_get_ext(cert, at);
  if (critical != nullptr) *critical = X509_EXTENSION_get_critical(ext);
  return der_of_string(X509_EXTENSION_get_data(ext));
}

int extension_count(X509* cert, int nid) {
  int count = 0;
  for (int at = X509_get_ext_by_NID(cert, nid, -1); at >= 0;
       at = X509_get_ext_by_NID(cert, nid, at)) {
    ++count;
  }
  return count;
}

Bytes key_bits(X509* cert) {
  const unsigned char* bits = nullptr;
  int n = 0;
  X509_PUBKEY_get0_param(nullptr, &bits, &n, nullptr, X509_get_X509_PUBKEY(cert));
  return Bytes(bits, bits + n);
}

// DER of an OCTET STRING (the extnValue of a subject key identifier).
Bytes octet_string(const Bytes& id) {
  Bytes out{0x04, static_cast<std::uint8_t>(id.size())};
  out.insert(out.end(), id.begin(), id.end());
  return out;
}

Bytes cert_der(X509* cert) {
  Bytes out = der_of(cert, i2d_X509);
  return out;
}

Bytes sha1(const Bytes& m) {
  Bytes out(20);
  unsigned int n = 0;
  EVP_Digest(m.data(), m.size(), out.data(), &n, EVP_sha1(), nullptr);
  return out;
}

class CertTest : public testing::TestWithParam<const CurveApi*> {
 protected:
  void SetUp() override {
    scope_ = std::make_unique<CurveScope>();
    root_key_ = make_key(api());
    user_key_ = make_key(api());
    root_csr_ =
        sign_csr(api(), create_csr(api(), root_key_, Subject().c("CN").o("Root Org").cn("Root CA")),
                 root_key_);
    user_csr_ = sign_csr(api(), create_csr(api(), user_key_, default_subject()), user_key_);
  }
  const CurveApi& api() const { return *GetParam(); }

  Bytes signed_root(int days = 3650, const Bytes& serial = {0x01}) {
    return sign_cert(api(), create_root(api(), root_csr_, days, serial), root_key_);
  }
  Bytes signed_user(const Bytes& root, int usage = 0, const Bytes& csr = {}) {
    return sign_cert(api(),
                     create_user(api(), csr.empty() ? user_csr_ : csr, root, 365, {0x02}, usage),
                     root_key_);
  }
  int verify(const Bytes& cert, const KeyPair& k) {
    return api().verify_cert(cert.data(), static_cast<int>(cert.size()), k.x.data(), k.y.data());
  }

  std::unique_ptr<CurveScope> scope_;
  KeyPair root_key_, user_key_;
  Bytes root_csr_, user_csr_;
};

TEST_P(CertTest, SerialNumberEncodings) {
  struct Case {
    Bytes serial;
    const char* der;
  };
  const Case cases[] = {{{0x01}, "020101"},
                        {{0x80}, "02020080"},
                        {{}, "020100"},
                        {{0x00, 0x00, 0x7F}, "02017F"},
                        {{0x12, 0x34, 0x56, 0x78, 0x9A}, "0205123456789A"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.der);
    Cert cert = parse_cert(create_root(api(), root_csr_, 30, c.serial));
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(to_hex(integer_der(X509_get0_serialNumber(cert.get()))), c.der);
    EXPECT_EQ(X509_get_version(cert.get()), 2);
  }
}

TEST_P(CertTest, ValidityDaysAndTimeTypes) {
  struct Case {
    int days;
    int after_type;  // 0: only the difference is checked
  };
  // 30000 days exceed the signed 32-bit count of seconds; -30000 days lie
  // before 1950 (GeneralizedTime), 10000 days from now after 2049.
  const Case cases[] = {{0, V_ASN1_UTCTIME},
                        {-1, V_ASN1_UTCTIME},
                        {365, V_ASN1_UTCTIME},
                        {10000, V_ASN1_GENERALIZEDTIME},
                        {30000, V_ASN1_GENERALIZEDTIME},
                        {-30000, V_ASN1_GENERALIZEDTIME},
                        {2000000, V_ASN1_GENERALIZEDTIME}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days);
    Cert cert = parse_cert(create_root(api(), root_csr_, c.days, {0x01}));
    ASSERT_NE(cert, nullptr);
    const ASN1_TIME* before = X509_get0_notBefore(cert.get());
    const ASN1_TIME* after = X509_get0_notAfter(cert.get());
    EXPECT_EQ(ASN1_STRING_type(before), V_ASN1_UTCTIME);
    EXPECT_EQ(ASN1_STRING_type(after), c.after_type);
    int day = 0, sec = 0;
    ASSERT_EQ(ASN1_TIME_diff(&day, &sec, before, after), 1);
    EXPECT_EQ(day, c.days);
    EXPECT_EQ(sec, 0);
  }
  // A notAfter that no certificate time can hold (beyond the year 9999) is refused.
  for (int days : {3000000, INT_MAX, INT_MIN}) {
    Bytes out(kPage);
    int len = kPage;
    EXPECT_EQ(api().create_root_cert(root_csr_.data(), static_cast<int>(root_csr_.size()), days,
                                     nullptr, 0, out.data(), &len),
              RC_FAILED)
        << days;
  }
}

TEST_P(CertTest, RootFieldsAndExtensions) {
  const Bytes der = create_root(api(), root_csr_, 3650, {0x05});
  Cert cert = parse_cert(der);
  Req req = parse_req(root_csr_);
  ASSERT_NE(cert, nullptr);
  ASSERT_NE(req, nullptr);

  EXPECT_EQ(name_der(X509_get_subject_name(cert.get())),
            name_der(X509_REQ_get_subject_name(req.get())));
  EXPECT_EQ(name_der(X509_get_issuer_name(cert.get())),
            name_der(X509_get_subject_name(cert.get())));

  // Algorithm identifiers: SM2-with-SM3 twice without parameters, the curve
  // OID in the key's algorithm, the key as 04 || x || y.
  int ptype = 0;
  const ASN1_OBJECT* oid = nullptr;
  const void* pval = nullptr;
  X509_ALGOR_get0(&oid, &ptype, nullptr, X509_get0_tbs_sigalg(cert.get()));
  EXPECT_EQ(oid_text(oid), "1.2.156.10197.1.501");
  EXPECT_EQ(ptype, V_ASN1_UNDEF);
  const X509_ALGOR* outer = nullptr;
  const ASN1_BIT_STRING* sig = nullptr;
  X509_get0_signature(&sig, &outer, cert.get());
  X509_ALGOR_get0(&oid, &ptype, nullptr, outer);
  EXPECT_EQ(oid_text(oid), "1.2.156.10197.1.501");
  EXPECT_EQ(ptype, V_ASN1_UNDEF);
  EXPECT_EQ(ASN1_STRING_length(sig), 0);
  EXPECT_EQ(Bytes(der.end() - 3, der.end()), from_hex("030100"));
  X509_ALGOR* pkalg = nullptr;
  X509_PUBKEY_get0_param(nullptr, nullptr, nullptr, &pkalg, X509_get_X509_PUBKEY(cert.get()));
  X509_ALGOR_get0(&oid, &ptype, &pval, pkalg);
  EXPECT_EQ(oid_text(oid), "1.2.840.10045.2.1");
  ASSERT_EQ(ptype, V_ASN1_OBJECT);
  EXPECT_EQ(oid_text(static_cast<const ASN1_OBJECT*>(pval)), "1.2.156.10197.1.301");
  EXPECT_EQ(key_bits(cert.get()), root_key_.point());

  // Extensions in order, with their encodings.
  const int order[] = {NID_basic_constraints, NID_subject_key_identifier,
                       NID_authority_key_identifier, NID_key_usage};
  ASSERT_EQ(X509_get_ext_count(cert.get()), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(X509_get_ext(cert.get(), i))), order[i]);
  }
  int critical = -1;
  EXPECT_EQ(to_hex(extension_value(cert.get(), NID_basic_constraints, &critical)), "30030101FF");
  EXPECT_EQ(critical, 1);
  EXPECT_EQ(to_hex(extension_value(cert.get(), NID_key_usage, &critical)), "030201FE");
  EXPECT_EQ(critical, 0);

  // SKI = SHA-1 of the key bits; AKI keyIdentifier = SKI.
  const Bytes ski = sha1(key_bits(cert.get()));
  EXPECT_EQ(extension_value(cert.get(), NID_subject_key_identifier), octet_string(ski));
  const ASN1_OCTET_STRING* aki = X509_get0_authority_key_id(cert.get());
  ASSERT_NE(aki, nullptr);
  EXPECT_EQ(der_of_string(aki), ski);
}

TEST_P(CertTest, UserFieldsAndExtensions) {
  const Bytes root = signed_root(3650, {0x80, 0x01});
  Cert root_cert = parse_cert(root);
  ASSERT_NE(root_cert, nullptr);
  struct Case {
    int usage;
    const char* key_usage;
  };
  for (const Case& c : {Case{0, "030206C0"}, Case{1, "03020430"}, Case{7, "03020430"}}) {
    SCOPED_TRACE(c.usage);
    Cert cert = parse_cert(create_user(api(), user_csr_, root, 365, {0x02}, c.usage));
    ASSERT_NE(cert, nullptr);
    Req req = parse_req(user_csr_);
    EXPECT_EQ(name_der(X509_get_subject_name(cert.get())),
              name_der(X509_REQ_get_subject_name(req.get())));
    EXPECT_EQ(name_der(X509_get_issuer_name(cert.get())),
              name_der(X509_get_subject_name(root_cert.get())));
    EXPECT_EQ(key_bits(cert.get()), user_key_.point());

    const int order[] = {NID_basic_constraints, NID_subject_key_identifier,
                         NID_authority_key_identifier, NID_key_usage};
    ASSERT_EQ(X509_get_ext_count(cert.get()), 4);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(X509_get_ext(cert.get(), i))), order[i]);
    }
    int critical = -1;
    // CA:FALSE and no path length: an empty SEQUENCE (RFC 5280, 4.2.1.9).
    EXPECT_EQ(to_hex(extension_value(cert.get(), NID_basic_constraints, &critical)), "3000");
    EXPECT_EQ(critical, 1);
    EXPECT_EQ(to_hex(extension_value(cert.get(), NID_key_usage, &critical)), c.key_usage);
    EXPECT_EQ(critical, 0);
    EXPECT_EQ(extension_value(cert.get(), NID_subject_key_identifier),
              octet_string(sha1(user_key_.point())));

    // AKI: the root's key identifier, the root's issuer and serial number.
    EXPECT_EQ(der_of_string(X509_get0_authority_key_id(cert.get())),
              der_of_string(X509_get0_subject_key_id(root_cert.get())));
    const GENERAL_NAMES* issuer = X509_get0_authority_issuer(cert.get());
    ASSERT_NE(issuer, nullptr);
    ASSERT_EQ(sk_GENERAL_NAME_num(issuer), 1);
    const GENERAL_NAME* gn = sk_GENERAL_NAME_value(issuer, 0);
    ASSERT_EQ(gn->type, GEN_DIRNAME);
    EXPECT_EQ(name_der(gn->d.directoryName), name_der(X509_get_issuer_name(root_cert.get())));
    EXPECT_EQ(integer_der(X509_get0_authority_serial(cert.get())),
              integer_der(X509_get0_serialNumber(root_cert.get())));
  }
}

TEST_P(CertTest, UnsignedRequestMakesARootButNoUserCertificate) {
  const Bytes unsigned_csr = create_csr(api(), user_key_, default_subject());
  Bytes out(kPage);
  int len = kPage;
  EXPECT_EQ(api().create_root_cert(unsigned_csr.data(), static_cast<int>(unsigned_csr.size()), 30,
                                   nullptr, 0, out.data(), &len),
            0);
  const Bytes root = signed_root();
  len = kPage;
  EXPECT_EQ(api().create_user_cert(30, unsigned_csr.data(), static_cast<int>(unsigned_csr.size()),
                                   root.data(), static_cast<int>(root.size()), nullptr, 0, 0,
                                   out.data(), &len),
            RC_FAILED);
  // A request with a broken signature is refused too.
  Bytes broken = user_csr_;
  broken[broken.size() - 5] ^= 0x01;
  len = kPage;
  EXPECT_EQ(api().create_user_cert(30, broken.data(), static_cast<int>(broken.size()), root.data(),
                                   static_cast<int>(root.size()), nullptr, 0, 0, out.data(), &len),
            RC_FAILED);
}

TEST_P(CertTest, SignaturesVerifyWithTheIssuerKeyOnly) {
  const Bytes root_unsigned = create_root(api(), root_csr_, 3650, {0x01});
  const Bytes root = sign_cert(api(), root_unsigned, root_key_);
  const Bytes again = sign_cert(api(), root_unsigned, root_key_);
  EXPECT_NE(root, again);
  EXPECT_EQ(verify(root, root_key_), RC_OK);
  EXPECT_EQ(verify(again, root_key_), RC_OK);
  EXPECT_EQ(verify(root, user_key_), RC_VERIFY_MISMATCH);

  const Bytes user = signed_user(root);
  EXPECT_EQ(verify(user, root_key_), RC_OK);
  EXPECT_EQ(verify(user, user_key_), RC_VERIFY_MISMATCH);

  // The check looks at nothing but the signature: dates before notBefore pass.
  const Bytes expired = signed_root(-1);
  EXPECT_EQ(verify(expired, root_key_), RC_OK);

  // Unsigned: the empty signature value is not a DER signature.
  EXPECT_EQ(verify(root_unsigned, root_key_), -2);
  EXPECT_EQ(verify(create_user(api(), user_csr_, root, 30, {}, 0), root_key_), -2);

  // One changed byte of the tbsCertificate (the serial number).
  Bytes changed = root;
  const Bytes serial = from_hex("020101");
  auto at = std::search(changed.begin(), changed.end(), serial.begin(), serial.end());
  ASSERT_NE(at, changed.end());
  at[2] = 0x02;
  ASSERT_NE(parse_cert(changed), nullptr);
  EXPECT_EQ(verify(changed, root_key_), RC_VERIFY_MISMATCH);
}

TEST_P(CertTest, SignatureWithLeadingZeroHalfVerifies) {
  const Bytes unsigned_root = create_root(api(), root_csr_, 3650, {0x01});
  bool found = false;
  for (int attempt = 0; attempt < 5000 && !found; ++attempt) {
    const Bytes root = sign_cert(api(), unsigned_root, root_key_);
    Cert cert = parse_cert(root);
    ASSERT_NE(cert, nullptr);
    const ASN1_BIT_STRING* sig = nullptr;
    X509_get0_signature(&sig, nullptr, cert.get());
    if (!has_short_half(sig, api().width())) continue;
    found = true;
    EXPECT_EQ(verify(root, root_key_), RC_OK);
    if (api().openssl_knows_curve) {
      X509_set0_distinguishing_id(cert.get(), dist_id(kDistId));
      EXPECT_EQ(X509_verify(cert.get(), X509_get0_pubkey(cert.get())), 1);
    }
  }
  EXPECT_TRUE(found) << "no signature with a short r or s in 5000 attempts";
}

TEST_P(CertTest, RequestedExtensionsNeverDuplicateTheIssuers) {
  // A request asking for a subjectAltName twice (the later one wins), and for
  // basicConstraints CA:TRUE and keyUsage keyCertSign, which the issuer sets.
  Req req = parse_req(create_csr(api(), user_key_, default_subject()));
  ASSERT_NE(req, nullptr);
  STACK_OF(X509_EXTENSION)* exts = sk_X509_EXTENSION_new_null();
  const std::pair<int, const char*> asked[] = {
      {NID_subject_alt_name, "DNS:first.example"},
      {NID_basic_constraints, "critical,CA:TRUE"},
      {NID_key_usage, "keyCertSign"},
      {NID_subject_alt_name, "DNS:second.example"},
  };
  for (const auto& [nid, text] : asked) {
    sk_X509_EXTENSION_push(exts, X509V3_EXT_nconf_nid(nullptr, nullptr, nid, text));
  }
  ASSERT_EQ(X509_REQ_add_extensions(req.get(), exts), 1);
  sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free);
  const Bytes with_exts = der_of(req.get(), i2d_X509_REQ);
  const Bytes csr = sign_csr(api(), with_exts, user_key_);

  const Bytes root = signed_root();
  Cert cert = parse_cert(signed_user(root, 0, csr));
  ASSERT_NE(cert, nullptr);
  EXPECT_EQ(extension_count(cert.get(), NID_subject_alt_name), 1);
  EXPECT_EQ(extension_count(cert.get(), NID_basic_constraints), 1);
  EXPECT_EQ(extension_count(cert.get(), NID_key_usage), 1);
  EXPECT_EQ(to_hex(extension_value(cert.get(), NID_basic_constraints)), "3000");
  EXPECT_EQ(to_hex(extension_value(cert.get(), NID_key_usage)), "030206C0");
  const Bytes san = extension_value(cert.get(), NID_subject_alt_name);
  EXPECT_TRUE(contains(san, Bytes{'s', 'e', 'c', 'o', 'n', 'd'}));
  // Requested extensions come first.
  EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(X509_get_ext(cert.get(), 0))),
            NID_subject_alt_name);
  EXPECT_EQ(X509_get_ext_count(cert.get()), 5);
  EXPECT_EQ(verify(cert_der(cert.get()), root_key_), RC_OK);
}

TEST_P(CertTest, OpenSslReadsAndAcceptsOurCertificates) {
  const Bytes root = signed_root();
  const Bytes user = signed_user(root);
  Cert root_cert = parse_cert(root);
  Cert user_cert = parse_cert(user);
  ASSERT_NE(root_cert, nullptr);
  ASSERT_NE(user_cert, nullptr);
  if (!api().openssl_knows_curve) return;  // OpenSSL does not know the 512-bit curve

  X509_set0_distinguishing_id(root_cert.get(), dist_id(kDistId));
  X509_set0_distinguishing_id(user_cert.get(), dist_id(kDistId));
  EXPECT_EQ(X509_verify(root_cert.get(), X509_get0_pubkey(root_cert.get())), 1);
  EXPECT_EQ(X509_verify(user_cert.get(), X509_get0_pubkey(root_cert.get())), 1);
  EXPECT_NE(X509_verify(user_cert.get(), X509_get0_pubkey(user_cert.get())), 1);

  // Chain verification of the user certificates (both usages) under the
  // root, as OpenSSL does it by default and with its RFC 5280 strict checks
  // (no path length on a certificate that is not a CA, among others).
  for (int usage : {0, 1}) {
    Cert user_usage = parse_cert(signed_user(root, usage));
    ASSERT_NE(user_usage, nullptr);
    X509_set0_distinguishing_id(user_usage.get(), dist_id(kDistId));
    for (unsigned long flags : {0UL, static_cast<unsigned long>(X509_V_FLAG_X509_STRICT)}) {
      SCOPED_TRACE(testing::Message() << "usage " << usage << ", flags " << flags);
      Store store(X509_STORE_new());
      ASSERT_EQ(X509_STORE_add_cert(store.get(), root_cert.get()), 1);
      ASSERT_EQ(X509_STORE_set_flags(store.get(), flags), 1);
      StoreCtx ctx(X509_STORE_CTX_new());
      ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), user_usage.get(), nullptr), 1);
      EXPECT_EQ(X509_verify_cert(ctx.get()), 1)
          << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
      EXPECT_EQ(X509_STORE_CTX_get_error(ctx.get()), X509_V_OK);
    }
  }
}

// A request whose key is written compressed (02/03 || x) gives certificates
// whose key is 04 || x || y, with the subject key identifier over that form.
// OpenSSL writes such requests for the SM2 curve; the 512-bit curve's
// requests carry their key uncompressed.
TEST_P(CertTest, CompressedRequestKeyIsWrittenUncompressed) {
  if (!api().openssl_knows_curve) return;
  // The user's key as an OpenSSL key object that writes its point compressed.
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  ASSERT_NE(bld, nullptr);
  Bn d = bn(user_key_.d);
  const Bytes point = user_key_.point();
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, d.get());
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "compressed", 0);
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  OSSL_PARAM_BLD_free(bld);
  PkeyCtx pctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
  EVP_PKEY* raw = nullptr;
  ASSERT_EQ(EVP_PKEY_fromdata_init(pctx.get()), 1);
  ASSERT_EQ(EVP_PKEY_fromdata(pctx.get(), &raw, EVP_PKEY_KEYPAIR, params), 1);
  OSSL_PARAM_free(params);
  Pkey key(raw);

  Req req = parse_req(create_csr(api(), user_key_, default_subject()));
  ASSERT_NE(req, nullptr);
  ASSERT_EQ(X509_REQ_set_pubkey(req.get(), key.get()), 1);
  const Bytes unsigned_csr = der_of(req.get(), i2d_X509_REQ);
  const Bytes csr = sign_csr(api(), unsigned_csr, user_key_);
  Req compressed = parse_req(csr);
  ASSERT_NE(compressed, nullptr);
  const unsigned char* bits = nullptr;
  int bits_length = 0;
  X509_PUBKEY_get0_param(nullptr, &bits, &bits_length, nullptr,
                         X509_REQ_get_X509_PUBKEY(compressed.get()));
  ASSERT_EQ(bits_length, 33) << "the request's key is not compressed";
  ASSERT_EQ(api().verify_csr(csr.data(), static_cast<int>(csr.size())), RC_OK);

  const Bytes root = signed_root();
  for (const Bytes& der_cert : {signed_user(root, 0, csr),
                                sign_cert(api(), create_root(api(), csr, 30, {0x07}), user_key_)}) {
    Cert cert = parse_cert(der_cert);
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(key_bits(cert.get()), user_key_.point());
    EXPECT_EQ(extension_value(cert.get(), NID_subject_key_identifier),
              octet_string(sha1(user_key_.point())));
  }
}

// The unused-bits octet of the signature BIT STRING of a signed object
// replaced by |bits|. The octet opens the last element's contents.
Bytes with_unused_bits(const Bytes& der, std::uint8_t bits) {
  const unsigned char* p = der.data();
  const long total = static_cast<long>(der.size());
  long length = 0;
  int tag = 0, cls = 0;
  ASN1_get_object(&p, &length, &tag, &cls, total);  // into the outer SEQUENCE
  for (int i = 0; i < 2; ++i) {                     // over the to-be-signed part and algorithm
    const unsigned char* q = p;
    ASN1_get_object(&q, &length, &tag, &cls, total - (p - der.data()));
    p = q + length;
  }
  ASN1_get_object(&p, &length, &tag, &cls, total - (p - der.data()));
  EXPECT_EQ(tag, V_ASN1_BIT_STRING);
  EXPECT_EQ(*p, 0x00);
  Bytes out = der;
  out[static_cast<std::size_t>(p - der.data())] = bits;
  return out;
}

// What the checker refuses besides a wrong signature: bytes after the
// certificate, and a signature BIT STRING with unused bits (OpenSSL calls
// those "invalid bit string bits left"). The request checker inside the user
// builder refuses the same forms of a request.
TEST_P(CertTest, TrailingBytesAndUnusedSignatureBitsAreRefused) {
  const Bytes root = signed_root();
  const Bytes user = signed_user(root);
  ASSERT_EQ(verify(user, root_key_), RC_OK);
  struct Case {
    const char* name;
    Bytes der;
  };
  const std::vector<Case> certificates = {
      {"one zero byte after the certificate", concat({user, {0x00}})},
      {"DEADBEEF after the certificate", concat({user, from_hex("DEADBEEF")})},
      {"one unused bit", with_unused_bits(user, 0x01)},
      {"seven unused bits", with_unused_bits(user, 0x07)},
  };
  for (const Case& c : certificates) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verify(c.der, root_key_), RC_FAILED);
  }

  Bytes out(kPage);
  const std::vector<Case> requests = {
      {"one zero byte after the request", concat({user_csr_, {0x00}})},
      {"DEADBEEF after the request", concat({user_csr_, from_hex("DEADBEEF")})},
      {"one unused bit", with_unused_bits(user_csr_, 0x01)},
  };
  for (const Case& c : requests) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(api().verify_csr(c.der.data(), static_cast<int>(c.der.size())), RC_FAILED);
    int len = kPage;
    EXPECT_EQ(
        api().create_user_cert(30, c.der.data(), static_cast<int>(c.der.size()), root.data(),
                               static_cast<int>(root.size()), nullptr, 0, 0, out.data(), &len),
        RC_FAILED);
  }
}

// Keys written with a coordinate c + p: no request is made for one, a request
// that carries one makes no certificate, and no certificate is checked
// against one.
TEST_P(CertTest, KeyCoordinatePlusPIsRefused) {
  const std::vector<AliasedPoint> aliased = aliased_points(api().facade->group(), api().width());
  ASSERT_FALSE(aliased.empty());
  const Bytes cert = signed_root();
  const Subject subject = default_subject();
  for (const AliasedPoint& a : aliased) {
    SCOPED_TRACE(a.name);
    Bytes out(kPage);
    int len = kPage;
    EXPECT_EQ(api().create_csr(&subject.info, a.x.data(), a.y.data(), out.data(), &len), RC_FAILED);

    // The canonical request with its key octets replaced (the same length).
    Bytes csr = create_csr(api(), a.key, subject);
    const Bytes canonical = a.key.point(), written = a.point();
    const auto at = std::search(csr.begin(), csr.end(), canonical.begin(), canonical.end());
    ASSERT_NE(at, csr.end());
    std::copy(written.begin(), written.end(), at);
    len = kPage;
    EXPECT_EQ(api().create_root_cert(csr.data(), static_cast<int>(csr.size()), 30, nullptr, 0,
                                     out.data(), &len),
              RC_FAILED);
    EXPECT_EQ(api().verify_csr(csr.data(), static_cast<int>(csr.size())), RC_BAD_ARGUMENT);

    EXPECT_EQ(api().verify_cert(cert.data(), static_cast<int>(cert.size()), a.x.data(), a.y.data()),
              RC_BAD_ARGUMENT);
  }
  EXPECT_EQ(verify(cert, root_key_), RC_OK);
}

TEST_P(CertTest, FailuresAndBufferRules) {
  const Bytes root = signed_root();
  const Bytes unsigned_root = create_root(api(), root_csr_, 30, {0x01});
  const int d_len = static_cast<int>(root_key_.d.size());
  Bytes out(kPage);
  int len = kPage;

  const Bytes garbage = from_hex("3003020101");
  EXPECT_EQ(api().sign_cert(garbage.data(), 5, root_key_.x.data(), root_key_.y.data(),
                            root_key_.d.data(), d_len, out.data(), &len),
            RC_FAILED);
  EXPECT_EQ(api().verify_cert(garbage.data(), 5, root_key_.x.data(), root_key_.y.data()),
            RC_FAILED);
  EXPECT_EQ(api().create_root_cert(garbage.data(), 5, 30, nullptr, 0, out.data(), &len), RC_FAILED);
  EXPECT_EQ(api().create_user_cert(30, user_csr_.data(), static_cast<int>(user_csr_.size()),
                                   garbage.data(), 5, nullptr, 0, 0, out.data(), &len),
            RC_FAILED);
  // The root builder wants an output buffer.
  EXPECT_EQ(api().create_root_cert(root_csr_.data(), static_cast<int>(root_csr_.size()), 30,
                                   nullptr, 0, nullptr, &len),
            RC_BAD_ARGUMENT);

  // Capacity too small: the length reported is enough for a retry.
  len = 16;
  EXPECT_EQ(api().sign_cert(unsigned_root.data(), static_cast<int>(unsigned_root.size()),
                            root_key_.x.data(), root_key_.y.data(), root_key_.d.data(), d_len,
                            out.data(), &len),
            RC_NO_MEMORY);
  Bytes exact(static_cast<std::size_t>(len));
  EXPECT_EQ(api().sign_cert(unsigned_root.data(), static_cast<int>(unsigned_root.size()),
                            root_key_.x.data(), root_key_.y.data(), root_key_.d.data(), d_len,
                            exact.data(), &len),
            RC_OK);
  len = static_cast<int>(unsigned_root.size()) - 1;
  EXPECT_EQ(api().create_root_cert(root_csr_.data(), static_cast<int>(root_csr_.size()), 30,
                                   nullptr, 0, out.data(), &len),
            RC_NO_MEMORY);
  EXPECT_EQ(len, static_cast<int>(unsigned_root.size()));

  // Signing in place.
  Bytes buffer(kPage);
  std::copy(unsigned_root.begin(), unsigned_root.end(), buffer.begin());
  len = kPage;
  ASSERT_EQ(
      api().sign_cert(buffer.data(), static_cast<int>(unsigned_root.size()), root_key_.x.data(),
                      root_key_.y.data(), root_key_.d.data(), d_len, buffer.data(), &len),
      RC_OK);
  EXPECT_EQ(api().verify_cert(buffer.data(), len, root_key_.x.data(), root_key_.y.data()), RC_OK);

  CurveRegistry_ReleaseAll();
  len = kPage;
  EXPECT_EQ(api().sign_cert(unsigned_root.data(), static_cast<int>(unsigned_root.size()),
                            root_key_.x.data(), root_key_.y.data(), root_key_.d.data(), d_len,
                            out.data(), &len),
            RC_CURVE_NOT_LOADED);
  EXPECT_EQ(verify(root, root_key_), RC_CURVE_NOT_LOADED);
  EXPECT_EQ(verify(unsigned_root, root_key_), -2) << "the signature is examined first";
}

INSTANTIATE_TEST_SUITE_P(Curves, CertTest, testing::Values(&kSm2Api, &kGmEcc512Api), ApiName);

// A self-signed SM2 certificate made by OpenSSL verifies with our check when
// OpenSSL signed it with the identity 1234567812345678, not with its empty
// default identity.
TEST(CertInterop, OpenSslSignedCertificates) {
  CurveScope scope;
  struct Case {
    const char* id;
    int expected;
  };
  for (const Case& c : {Case{kDistId, RC_OK}, Case{nullptr, RC_VERIFY_MISMATCH}}) {
    SCOPED_TRACE(c.id != nullptr ? c.id : "default identity");
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
    ASSERT_NE(key, nullptr);
    Cert cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("OpenSSL root"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    ASSERT_EQ(X509_set_pubkey(cert.get(), key.get()), 1);
    Sm2SignCtx signer = sm2_sign_ctx(key.get(), c.id);
    ASSERT_GT(X509_sign_ctx(cert.get(), signer.md.get()), 0);
    const Bytes der = cert_der(cert.get());

    std::uint8_t point[65] = {};
    std::size_t point_len = 0;
    ASSERT_EQ(EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point,
                                              sizeof point, &point_len),
              1);
    ASSERT_EQ(point_len, 65u);
    EXPECT_EQ(
        OpenSSL_SM2VerifyCert(der.data(), static_cast<int>(der.size()), point + 1, point + 33),
        c.expected);
  }
}

TEST(CertExtensions, AddAndCopy) {
  Cert cert(X509_new());
  EXPECT_EQ(AddCertExtension(cert.get(), cert.get(), NID_basic_constraints, "CA:maybe"), -1);
  EXPECT_EQ(X509_get_ext_count(cert.get()), 0);
  EXPECT_EQ(AddCertExtension(cert.get(), cert.get(), NID_key_usage, "digitalSignature"), 1);
  EXPECT_EQ(AddCertExtension(cert.get(), cert.get(), NID_basic_constraints, "CA:FALSE"), 1);
  ASSERT_EQ(X509_get_ext_count(cert.get()), 2);
  EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(X509_get_ext(cert.get(), 1))),
            NID_basic_constraints);

  // A request without extensions copies nothing and succeeds.
  Req req(X509_REQ_new());
  EXPECT_EQ(CopyRequestExtensions(req.get(), cert.get()), 1);
  EXPECT_EQ(X509_get_ext_count(cert.get()), 2);
  // A requested keyUsage replaces the certificate's.
  STACK_OF(X509_EXTENSION)* exts = sk_X509_EXTENSION_new_null();
  sk_X509_EXTENSION_push(exts,
                         X509V3_EXT_nconf_nid(nullptr, nullptr, NID_key_usage, "keyEncipherment"));
  X509_REQ_add_extensions(req.get(), exts);
  sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free);
  EXPECT_EQ(CopyRequestExtensions(req.get(), cert.get()), 1);
  ASSERT_EQ(X509_get_ext_count(cert.get()), 2);
  EXPECT_EQ(to_hex(extension_value(cert.get(), NID_key_usage)), "03020520");
}

}  // namespace
}  // namespace cert_test
