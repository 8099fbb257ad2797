// X.509 v3 root and user certificates (RFC 5280) with SM2 signatures, for
// either curve profile, and the check of a certificate's signature.
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstring>
#include <ctime>

#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/curve/x509.h"
#include "Lumetra/signed_object.h"

namespace lumetra::curve {

namespace {

struct FixedExtension {
  int nid;
  const char* value;
};

// The four extension types the issuer writes itself, on root and user
// certificates alike (signed_object::issuer_sets_extension names them).
// Root: a CA certificate whose authority key identifier is its own subject key
// identifier. keyUsage bits 0 to 6 encode as 03 02 01 FE.
constexpr std::array<FixedExtension, 4> kRootExtensions = {{
    {NID_basic_constraints, "critical,CA:TRUE"},
    {NID_subject_key_identifier, "hash"},
    {NID_authority_key_identifier, "keyid:always"},
    {NID_key_usage,
     "digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment,keyAgreement,"
     "keyCertSign,cRLSign"},
}};

// Key usage of a user certificate: 03 02 06 C0 for signing, 03 02 04 30 for
// encryption.
constexpr char kSigningUsage[] = "nonRepudiation,digitalSignature";
constexpr char kEncryptionUsage[] = "keyEncipherment,dataEncipherment";

// The serial bytes as an unsigned big-endian number; none give 0.
bool set_serial(X509* cert, const std::uint8_t* serial, int serialLength) {
  if (serialLength < 0 || (serialLength > 0 && serial == nullptr)) return false;
  auto bn = ossl::adopt(BN_bin2bn(serial, serialLength, nullptr));
  if (!bn) return false;
  return BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)) != nullptr;
}

// notBefore = now, notAfter = now + days. The offset is handed to OpenSSL as a
// day count, so no product days * 86400 is formed and large counts cannot
// wrap; a date that no certificate time can hold (beyond the year 9999 or
// before 1900) is refused. UTCTime for the years 1950 to 2049, GeneralizedTime
// otherwise (RFC 5280, 4.1.2.5).
bool set_validity(X509* cert, int days) {
  std::time_t now = std::time(nullptr);
  return X509_time_adj_ex(X509_getm_notBefore(cert), 0, 0, &now) != nullptr &&
         X509_time_adj_ex(X509_getm_notAfter(cert), days, 0, &now) != nullptr;
}

// The subject public key: id-ecPublicKey with the curve OID in place of
// explicit parameters, and the point as 04 || x || y whatever form the request
// gave it in (a compressed key is written out in full).
bool set_subject_key(X509* cert, const std::vector<std::uint8_t>& point) {
  if (point.empty()) return false;
  ASN1_OBJECT* algorithm = OBJ_txt2obj(EC_PUBLIC_KEY_OID, 1);
  ASN1_OBJECT* curve = OBJ_txt2obj(signed_object::key_curve_oid(), 1);
  auto* bits = static_cast<unsigned char*>(OPENSSL_memdup(point.data(), point.size()));
  if (algorithm == nullptr || curve == nullptr || bits == nullptr ||
      X509_PUBKEY_set0_param(X509_get_X509_PUBKEY(cert), algorithm, V_ASN1_OBJECT, curve, bits,
                             static_cast<int>(point.size())) != 1) {
    ASN1_OBJECT_free(algorithm);
    ASN1_OBJECT_free(curve);
    OPENSSL_free(bits);
    return false;
  }
  return true;
}

// The request's public key as 04 || x || y, or nothing when its octets do not
// decode as a point of the profile's curve.
std::vector<std::uint8_t> request_point(const CurveProfile& profile, X509_REQ* request) {
  const unsigned char* octets = nullptr;
  int length = 0;
  if (X509_PUBKEY_get0_param(nullptr, &octets, &length, nullptr,
                             X509_REQ_get_X509_PUBKEY(request)) != 1 ||
      octets == nullptr || length <= 0) {
    return {};
  }
  std::array<std::uint8_t, kMaxCurveWidth> x{};
  std::array<std::uint8_t, kMaxCurveWidth> y{};
  if (point_coordinates(profile, octets, static_cast<std::size_t>(length), x.data(), y.data()) !=
      RC_OK) {
    return {};
  }
  return uncompressed_point(profile, x.data(), y.data());
}

// SM2 with SM3 (parameters absent) as both the tbsCertificate's signature
// field and the signatureAlgorithm.
bool set_algorithm_identifiers(X509* cert) {
  // OpenSSL has no setter for these two fields short of signing; the
  // accessors return the certificate's own members.
  const X509_ALGOR* outer = nullptr;
  X509_get0_signature(nullptr, &outer, cert);
  X509_ALGOR* targets[] = {const_cast<X509_ALGOR*>(X509_get0_tbs_sigalg(cert)),
                           const_cast<X509_ALGOR*>(outer)};
  for (X509_ALGOR* target : targets) {
    ASN1_OBJECT* sm2_sm3 = OBJ_txt2obj(SM2_SIG_ALG_OID, 1);
    if (target == nullptr || sm2_sm3 == nullptr ||
        X509_ALGOR_set0(target, sm2_sm3, V_ASN1_UNDEF, nullptr) != 1) {
      ASN1_OBJECT_free(sm2_sm3);
      return false;
    }
  }
  return true;
}

// Removes every extension of type |nid|.
void remove_extensions(X509* cert, int nid) {
  for (int i = X509_get_ext_by_NID(cert, nid, -1); i >= 0; i = X509_get_ext_by_NID(cert, nid, -1)) {
    X509_EXTENSION_free(X509_delete_ext(cert, i));
  }
}

std::vector<std::uint8_t> encode_cert(X509* cert) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert, &der);
  const ossl::OwnedBytes owned(der);  // freed also when the copy cannot be made
  if (length <= 0) return {};
  return std::vector<std::uint8_t>(der, der + length);
}

// The fields both builders set the same way: version 3, serial, validity and
// the public key from the request's key object, written as |point|.
ossl::UniquePtr<X509> new_certificate(EVP_PKEY* key, const std::vector<std::uint8_t>& point,
                                      int days, const std::uint8_t* serial, int serialLength) {
  if (point.empty()) return nullptr;  // the request's key does not decode
  auto cert = ossl::adopt(X509_new());
  if (!cert) return nullptr;
  if (X509_set_version(cert.get(), 2) != 1 || !set_serial(cert.get(), serial, serialLength) ||
      !set_validity(cert.get(), days) || X509_set_pubkey(cert.get(), key) != 1 ||
      !set_subject_key(cert.get(), point)) {
    return nullptr;
  }
  return cert;
}

}  // namespace

int create_root_cert(const X509Profile& xp, const std::uint8_t* request, int requestLength,
                     int days, const std::uint8_t* serial, int serialLength, std::uint8_t* out,
                     int* outLength) {
  auto req = parse_request(request, requestLength);
  if (!req) return RC_FAILED;
  // The root builder takes the request's key as it stands; its signature is
  // not checked.
  auto key = ossl::adopt(request_key_object(xp.curve, req.get()));
  if (!key) return RC_FAILED;
  auto cert =
      new_certificate(key.get(), request_point(xp.curve, req.get()), days, serial, serialLength);
  if (!cert) return RC_FAILED;
  X509_NAME* subject = X509_REQ_get_subject_name(req.get());
  if (X509_set_subject_name(cert.get(), subject) != 1 ||
      X509_set_issuer_name(cert.get(), subject) != 1) {
    return RC_FAILED;
  }
  for (const FixedExtension& ext : kRootExtensions) {
    AddCertExtension(cert.get(), cert.get(), ext.nid, ext.value);  // a failure leaves it out
  }
  if (!set_algorithm_identifiers(cert.get())) return RC_FAILED;

  if (out == nullptr || outLength == nullptr) return RC_BAD_ARGUMENT;
  const std::vector<std::uint8_t> bytes = encode_cert(cert.get());
  if (bytes.empty()) return RC_FAILED;
  return write_output(bytes, bytes.size(), out, outLength);
}

int create_user_cert(const X509Profile& xp, int days, const std::uint8_t* request,
                     int requestLength, const std::uint8_t* root, int rootLength,
                     const std::uint8_t* serial, int serialLength, int certUsage, std::uint8_t* out,
                     int* outLength) {
  // Only a request that proves possession of its key becomes a user certificate.
  if (verify_csr(xp, request, requestLength) != RC_OK) return RC_FAILED;
  auto issuer = parse_certificate(root, rootLength);
  auto req = parse_request(request, requestLength);
  if (!issuer || !req) return RC_FAILED;
  const char* usage = certUsage == 0 ? kSigningUsage : kEncryptionUsage;

  auto key = ossl::adopt(request_key_object(xp.curve, req.get()));
  if (!key) return RC_FAILED;
  auto cert =
      new_certificate(key.get(), request_point(xp.curve, req.get()), days, serial, serialLength);
  if (!cert) return RC_FAILED;
  if (X509_set_subject_name(cert.get(), X509_REQ_get_subject_name(req.get())) != 1 ||
      X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer.get())) != 1) {
    return RC_FAILED;
  }
  if (CopyRequestExtensions(req.get(), cert.get()) != 1) return RC_FAILED;

  // The issuer decides these four (the types of kRootExtensions): a requested extension of the same
  // type gives way, so that no type occurs twice. An end entity is no CA, and a path length belongs
  // only to a CA (RFC 5280, 4.2.1.9). The authority key identifier is taken from the root (its
  // subject key identifier, its issuer name and its serial number).
  const std::array<FixedExtension, 4> fixed = {{
      {NID_basic_constraints, "critical,CA:FALSE"},
      {NID_subject_key_identifier, "hash"},
      {NID_authority_key_identifier, "keyid,issuer:always"},
      {NID_key_usage, usage},
  }};
  for (const FixedExtension& ext : fixed) {
    remove_extensions(cert.get(), ext.nid);
    X509* context_issuer = ext.nid == NID_authority_key_identifier ? issuer.get() : cert.get();
    AddCertExtension(context_issuer, cert.get(), ext.nid, ext.value);  // a failure leaves it out
  }
  if (!set_algorithm_identifiers(cert.get())) return RC_FAILED;

  const std::vector<std::uint8_t> bytes = encode_cert(cert.get());
  if (bytes.empty()) return RC_FAILED;
  return write_output(bytes, bytes.size(), out, outLength);
}

ResultCode sign_cert(const X509Profile& xp, const std::uint8_t* cert, int certLength,
                     const std::uint8_t* x, const std::uint8_t* y, const std::uint8_t* d,
                     int dLength, std::uint8_t* out, int* outLength) {
  const CurveProfile& profile = xp.curve;
  if (outLength == nullptr) return RC_BAD_ARGUMENT;
  auto parsed = parse_certificate(cert, certLength);
  if (!parsed) return RC_FAILED;
  SignedParts parts;
  if (!split_signed(cert, static_cast<std::size_t>(certLength), &parts)) return RC_FAILED;
  if (profile.group() == nullptr) return RC_CURVE_NOT_LOADED;
  if (x == nullptr || y == nullptr) return RC_BAD_ARGUMENT;

  // Z over the issuer's key, given by the caller and not compared with anything
  // in the certificate.
  const std::vector<std::uint8_t> octets = uncompressed_point(profile, x, y);
  std::array<std::uint8_t, kMaxCurveWidth> ix{};
  std::array<std::uint8_t, kMaxCurveWidth> iy{};
  if (ResultCode rc =
          point_coordinates(profile, octets.data(), octets.size(), ix.data(), iy.data());
      rc != RC_OK) {
    return rc;
  }

  std::vector<std::uint8_t> signed_cert;
  if (ResultCode rc =
          sign_to_be_signed(profile, parts, ix.data(), iy.data(), d, dLength, &signed_cert);
      rc != RC_OK) {
    return rc;
  }
  return write_output(signed_cert, signed_length_bound(profile, parts), out, outLength);
}

int verify_cert(const X509Profile& xp, const std::uint8_t* cert, int certLength,
                const std::uint8_t* x, const std::uint8_t* y) {
  const CurveProfile& profile = xp.curve;
  auto parsed = parse_certificate(cert, certLength);
  if (!parsed) return RC_FAILED;
  SignedParts parts;
  if (!split_signed(cert, static_cast<std::size_t>(certLength), &parts)) return RC_FAILED;
  if (x == nullptr || y == nullptr) return RC_BAD_ARGUMENT;

  // Only a DER signature value is accepted here (an empty one gives -2).
  std::array<std::uint8_t, kMaxCurveWidth> r{};
  std::array<std::uint8_t, kMaxCurveWidth> s{};
  if (int rc = decode_signature_fixed(profile, parts.signature.data, parts.signature.size, r.data(),
                                      s.data());
      rc != 0) {
    return rc;
  }
  if (profile.group() == nullptr) return RC_CURVE_NOT_LOADED;

  const std::vector<std::uint8_t> octets = uncompressed_point(profile, x, y);
  std::array<std::uint8_t, kMaxCurveWidth> px{};
  std::array<std::uint8_t, kMaxCurveWidth> py{};
  if (ResultCode rc =
          point_coordinates(profile, octets.data(), octets.size(), px.data(), py.data());
      rc != RC_OK) {
    return rc;
  }
  return verify_to_be_signed(profile, parts.to_be_signed, px.data(), py.data(), r.data(), s.data());
}

}  // namespace lumetra::curve

int AddCertExtension(X509* issuer, X509* subject, int nid, const char* value) {
  if (subject == nullptr || value == nullptr) return -1;
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, subject, nullptr, nullptr, 0);
  // A text OpenSSL cannot make an extension of is refused by the result
  // alone; its complaint is not left in the caller's error queue.
  ossl::UniquePtr<X509_EXTENSION> ext;
  {
    ossl::ErrorMark mark;
    ext.reset(X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value));
  }
  if (!ext) return -1;
  return X509_add_ext(subject, ext.get(), -1) == 1 ? 1 : -1;
}

int CopyRequestExtensions(X509_REQ* request, X509* cert) {
  if (request == nullptr || cert == nullptr) return 0;
  // A request without an extensionRequest attribute asks for nothing (and
  // OpenSSL's lookup of the missing attribute is no error of the caller's).
  STACK_OF(X509_EXTENSION)* requested = nullptr;
  {
    ossl::ErrorMark mark;
    requested = X509_REQ_get_extensions(request);
  }
  if (requested == nullptr) return 1;
  int result = 1;
  for (int i = 0; i < sk_X509_EXTENSION_num(requested); ++i) {
    X509_EXTENSION* ext = sk_X509_EXTENSION_value(requested, i);
    const ASN1_OBJECT* type = X509_EXTENSION_get_object(ext);
    for (int at = X509_get_ext_by_OBJ(cert, type, -1); at >= 0;
         at = X509_get_ext_by_OBJ(cert, type, -1)) {
      X509_EXTENSION_free(X509_delete_ext(cert, at));
    }
    if (X509_add_ext(cert, ext, -1) != 1) {
      result = 0;
      break;
    }
  }
  sk_X509_EXTENSION_pop_free(requested, X509_EXTENSION_free);
  return result;
}

namespace lumetra::signed_object {

bool issuer_sets_extension(int nid) {
  for (const curve::FixedExtension& ext : curve::kRootExtensions) {
    if (ext.nid == nid) return true;
  }
  return false;
}

}  // namespace lumetra::signed_object
