// Helpers shared by the request, certificate and key file tests: the two
// curves as one test parameter, keys made with OpenSSL's own arithmetic,
// subjects, and OpenSSL-side parsing and checking.
#pragma once

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace cert_test {

using namespace lumetra_test;

using Req = ossl::UniquePtr<X509_REQ>;
using Cert = ossl::UniquePtr<X509>;
using Ext = ossl::UniquePtr<X509_EXTENSION>;

constexpr char kDistId[] = "1234567812345678";

// One curve: its entry points and facade (support/curve_doors.h).
using CurveApi = CurveDoors;
inline const CurveApi& kSm2Api = kSm2Doors;
inline const CurveApi& kGmEcc512Api = kEcc512Doors;

inline std::string ApiName(const testing::TestParamInfo<const CurveApi*>& info) {
  return std::string(info.param->facade->label());
}

inline KeyPair make_key(const CurveApi& api) { return random_key(*api.facade); }

// Subject texts by field.
struct Subject {
  CertSubjectInfo info{};
  template <std::size_t N>
  static void put(std::uint8_t (&buf)[N], int* len, const std::string& v) {
    const std::size_t n = std::min(v.size(), N);
    std::memcpy(buf, v.data(), n);
    *len = static_cast<int>(n);
  }
  Subject& c(const std::string& v) {
    put(info.country, &info.countryLength, v);
    return *this;
  }
  Subject& st(const std::string& v) {
    put(info.stateOrProvince, &info.stateOrProvinceLength, v);
    return *this;
  }
  Subject& l(const std::string& v) {
    put(info.locality, &info.localityLength, v);
    return *this;
  }
  Subject& o(const std::string& v) {
    put(info.organisation, &info.organisationLength, v);
    return *this;
  }
  Subject& ou(const std::string& v) {
    put(info.organisationalUnit, &info.organisationalUnitLength, v);
    return *this;
  }
  Subject& cn(const std::string& v) {
    put(info.commonName, &info.commonNameLength, v);
    return *this;
  }
  Subject& email(const std::string& v) {
    put(info.email, &info.emailLength, v);
    return *this;
  }
  Subject& challenge(const std::string& v) {
    put(info.challengePassword, &info.challengePasswordLength, v);
    return *this;
  }
  Subject& unstructured(const std::string& v) {
    put(info.unstructuredName, &info.unstructuredNameLength, v);
    return *this;
  }
};

inline Subject default_subject() {
  return Subject()
      .c("CN")
      .st("Beijing")
      .l("Haidian")
      .o("Pavrel Test")
      .ou("QA")
      .cn("Test User")
      .email("test@example.org");
}

constexpr int kPage = 4096;

inline Bytes create_csr(const CurveApi& api, const KeyPair& k, const Subject& s) {
  Bytes out(kPage);
  int len = kPage;
  EXPECT_EQ(api.create_csr(&s.info, k.x.data(), k.y.data(), out.data(), &len), 0);
  out.resize(static_cast<std::size_t>(len));
  return out;
}

inline Bytes sign_csr(const CurveApi& api, const Bytes& csr, const KeyPair& k) {
  Bytes out(kPage);
  int len = kPage;
  EXPECT_EQ(api.sign_csr(out.data(), &len, csr.data(), static_cast<int>(csr.size()), k.d.data(),
                         static_cast<int>(k.d.size())),
            RC_OK);
  out.resize(static_cast<std::size_t>(len));
  return out;
}

inline Bytes sign_cert(const CurveApi& api, const Bytes& cert, const KeyPair& issuer) {
  Bytes out(kPage);
  int len = kPage;
  EXPECT_EQ(
      api.sign_cert(cert.data(), static_cast<int>(cert.size()), issuer.x.data(), issuer.y.data(),
                    issuer.d.data(), static_cast<int>(issuer.d.size()), out.data(), &len),
      RC_OK);
  out.resize(static_cast<std::size_t>(len));
  return out;
}

inline Bytes create_root(const CurveApi& api, const Bytes& csr, int days, const Bytes& serial) {
  Bytes out(kPage);
  int len = kPage;
  EXPECT_EQ(api.create_root_cert(csr.data(), static_cast<int>(csr.size()), days, serial.data(),
                                 static_cast<int>(serial.size()), out.data(), &len),
            0);
  out.resize(static_cast<std::size_t>(len));
  return out;
}

inline Bytes create_user(const CurveApi& api, const Bytes& csr, const Bytes& root, int days,
                         const Bytes& serial, int usage) {
  Bytes out(kPage);
  int len = kPage;
  EXPECT_EQ(api.create_user_cert(days, csr.data(), static_cast<int>(csr.size()), root.data(),
                                 static_cast<int>(root.size()), serial.data(),
                                 static_cast<int>(serial.size()), usage, out.data(), &len),
            0);
  out.resize(static_cast<std::size_t>(len));
  return out;
}

// A signed object over |tbs| and |algorithm| exactly as given (whatever their
// encoding): e = H(Z || tbs) with the identity |id| (empty: the empty
// identity) under |signer|'s key, its DER signature value in a BIT STRING,
// all in a SEQUENCE with minimal outer lengths.
inline Bytes signed_over(const lumetra::Curve& c, const KeyPair& signer, const Bytes& tbs,
                         const Bytes& algorithm, const std::string& id = kDistId) {
  const Bytes point = signer.point();
  Bytes e(c.id_digest_length());
  std::size_t e_length = e.size();
  const ResultCode zm =
      id.empty()
          ? c.compute_zm_empty_identity(point.data(), tbs.data(), tbs.size(), e.data(), &e_length)
          : c.compute_zm(reinterpret_cast<const std::uint8_t*>(id.data()), id.size(), point.data(),
                         tbs.data(), tbs.size(), e.data(), &e_length);
  EXPECT_EQ(zm, RC_OK);
  Bytes rs(c.signature_length());
  EXPECT_EQ(c.sign(e.data(), e_length, signer.d.data(), rs.data()), RC_OK);
  Bytes sig(SIGN_DER_MAX);
  int sig_length = static_cast<int>(sig.size());
  EXPECT_EQ(c.encode_signature_der(rs.data(), rs.data() + c.width(), sig.data(), &sig_length), 0);
  sig.resize(static_cast<std::size_t>(sig_length));
  const auto header = [](std::uint8_t tag, std::size_t n) {
    Bytes h{tag};
    if (n < 0x80) {
      h.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 0x100) {
      h.insert(h.end(), {0x81, static_cast<std::uint8_t>(n)});
    } else {
      h.insert(h.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    }
    return h;
  };
  const Bytes bits = concat({header(0x03, sig.size() + 1), Bytes{0x00}, sig});
  const Bytes body = concat({tbs, algorithm, bits});
  return concat({header(0x30, body.size()), body});
}

inline Req parse_req(const Bytes& der) {
  const unsigned char* p = der.data();
  Req r(d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size())));
  EXPECT_NE(r, nullptr) << "OpenSSL does not parse the request";
  return r;
}

inline Cert parse_cert(const Bytes& der) {
  const unsigned char* p = der.data();
  Cert c(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  EXPECT_NE(c, nullptr) << "OpenSSL does not parse the certificate";
  return c;
}

inline ASN1_OCTET_STRING* dist_id(const char* id) {
  ASN1_OCTET_STRING* s = ASN1_OCTET_STRING_new();
  ASN1_OCTET_STRING_set(s, reinterpret_cast<const unsigned char*>(id),
                        static_cast<int>(std::strlen(id)));
  return s;
}

using MdCtx = ossl::UniquePtr<EVP_MD_CTX>;
using PkeyCtx = ossl::UniquePtr<EVP_PKEY_CTX>;

// A signing context for OpenSSL's SM2 with SM3 over |key|, with the
// distinguishing identity |id| (null: OpenSSL's default, the empty identity).
// X509_sign and X509_REQ_sign themselves never pass an identity.
struct Sm2SignCtx {
  PkeyCtx pctx;  // not owned by the digest context; outlives it
  MdCtx md;
};

inline Sm2SignCtx sm2_sign_ctx(EVP_PKEY* key, const char* id) {
  Sm2SignCtx c{PkeyCtx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr)), MdCtx(EVP_MD_CTX_new())};
  if (id != nullptr) EVP_PKEY_CTX_set1_id(c.pctx.get(), id, static_cast<int>(std::strlen(id)));
  EVP_MD_CTX_set_pkey_ctx(c.md.get(), c.pctx.get());
  if (EVP_DigestSignInit(c.md.get(), nullptr, EVP_sm3(), nullptr, key) != 1) {
    ADD_FAILURE() << "EVP_DigestSignInit";
  }
  return c;
}

inline std::string oid_text(const ASN1_OBJECT* obj) {
  char buf[128] = {};
  OBJ_obj2txt(buf, sizeof buf, obj, 1);
  return buf;
}

inline Bytes der_of_string(const ASN1_STRING* s) {
  const unsigned char* d = ASN1_STRING_get0_data(s);
  return Bytes(d, d + ASN1_STRING_length(s));
}

// The leading DER signature value of a signed object read by OpenSSL: true
// when r or s is shorter than w bytes (its w-byte form has a leading zero).
inline bool has_short_half(const ASN1_BIT_STRING* sig, std::size_t width) {
  const unsigned char* p = ASN1_STRING_get0_data(sig);
  ECDSA_SIG* es = d2i_ECDSA_SIG(nullptr, &p, ASN1_STRING_length(sig));
  if (es == nullptr) return false;
  const bool shorter = static_cast<std::size_t>(BN_num_bytes(ECDSA_SIG_get0_r(es))) < width ||
                       static_cast<std::size_t>(BN_num_bytes(ECDSA_SIG_get0_s(es))) < width;
  ECDSA_SIG_free(es);
  return shorter;
}

}  // namespace cert_test
