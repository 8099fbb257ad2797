// PKCS #10 certification requests (RFC 2986) with SM2 signatures, for either
// curve profile.
#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <array>
#include <cstring>

#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/curve/x509.h"
#include "Lumetra/signed_object.h"

namespace lumetra::curve {

const X509Profile kSm2X509 = {kSm2Profile, true};
const X509Profile kGmEcc512X509 = {kGmEcc512Profile, false};

namespace {

// The subjectPublicKey contents of a request (the point octets).
bool request_key_octets(X509_REQ* request, const std::uint8_t** octets, std::size_t* length) {
  X509_PUBKEY* pubkey = X509_REQ_get_X509_PUBKEY(request);
  const unsigned char* bits = nullptr;
  int bitsLength = 0;
  if (pubkey == nullptr ||
      X509_PUBKEY_get0_param(nullptr, &bits, &bitsLength, nullptr, pubkey) != 1 ||
      bits == nullptr || bitsLength <= 0) {
    return false;
  }
  *octets = bits;
  *length = static_cast<std::size_t>(bitsLength);
  return true;
}

// Adds one subject entry. The string type and the size limits come from
// OpenSSL's table for the attribute (PrintableString for countryName, IA5String
// for emailAddress, the first of Printable, Teletex, BMP, UTF8 that holds every
// character for the directory strings), with every type of that table
// permitted. X509_NAME_add_entry_by_txt would narrow the choice further by
// the process-wide string mask (UTF8String only by default); that mask is
// shared with every other user of OpenSSL in the process, so the value is
// converted here with the table's own mask instead. A value that is not UTF-8,
// breaks the limits or holds characters its types cannot carry is refused.
bool add_subject_entry(X509_NAME* name, const char* field, const std::uint8_t* value, int length) {
  const int nid = OBJ_txt2nid(field);
  if (nid == NID_undef) return false;
  unsigned long mask = DIRSTRING_TYPE;
  long min_size = -1;
  long max_size = -1;
  if (const ASN1_STRING_TABLE* table = ASN1_STRING_TABLE_get(nid); table != nullptr) {
    mask = table->mask;
    min_size = table->minsize;
    max_size = table->maxsize;
  }
  ASN1_STRING* converted = nullptr;
  int converted_type = -1;
  {
    ossl::ErrorMark mark;  // an unusable value is left out, not reported
    converted_type =
        ASN1_mbstring_ncopy(&converted, value, length, MBSTRING_UTF8, mask, min_size, max_size);
  }
  if (converted_type <= 0) return false;
  auto owned = ossl::adopt(converted);
  return X509_NAME_add_entry_by_NID(name, nid, ASN1_STRING_type(converted),
                                    ASN1_STRING_get0_data(converted), ASN1_STRING_length(converted),
                                    -1, 0) == 1;
}

template <std::size_t N>
void add_subject_field(X509_NAME* name, const char* field, const std::uint8_t (&value)[N],
                       int length) {
  // Length 0: absent. A length outside the field's buffer is refused like any
  // other unusable value.
  if (length <= 0 || static_cast<std::size_t>(length) > N) return;
  add_subject_entry(name, field, value, length);
}

void add_subject(X509_NAME* name, const CertSubjectInfo& s) {
  add_subject_field(name, "C", s.country, s.countryLength);
  add_subject_field(name, "ST", s.stateOrProvince, s.stateOrProvinceLength);
  add_subject_field(name, "L", s.locality, s.localityLength);
  add_subject_field(name, "O", s.organisation, s.organisationLength);
  add_subject_field(name, "OU", s.organisationalUnit, s.organisationalUnitLength);
  add_subject_field(name, "CN", s.commonName, s.commonNameLength);
  add_subject_field(name, "emailAddress", s.email, s.emailLength);
  add_subject_field(name, "challengePassword", s.challengePassword, s.challengePasswordLength);
  add_subject_field(name, "unstructuredName", s.unstructuredName, s.unstructuredNameLength);
}

}  // namespace

EVP_PKEY* request_key_object(const CurveProfile& profile, X509_REQ* request) {
  {
    // OpenSSL knows the curve OID only for the 256-bit curve: on the other
    // one this is expected to fail, and its complaint is dropped.
    ossl::ErrorMark mark;
    if (EVP_PKEY* decoded = X509_REQ_get_pubkey(request); decoded != nullptr) return decoded;
  }
  // Otherwise build the key from the coordinates in 04 || x || y.
  const std::uint8_t* octets = nullptr;
  std::size_t length = 0;
  if (!request_key_octets(request, &octets, &length) || length != profile.point_length()) {
    return nullptr;
  }
  return public_key_from_xy(profile, octets + 1, octets + 1 + profile.width);
}

int create_csr(const X509Profile& xp, const CertSubjectInfo* subject, const std::uint8_t* x,
               const std::uint8_t* y, std::uint8_t* out, int* outLength) {
  if (subject == nullptr || x == nullptr || y == nullptr || outLength == nullptr) {
    return RC_BAD_ARGUMENT;
  }
  auto request = ossl::adopt(X509_REQ_new());
  if (!request) return RC_FAILED;
  auto key = ossl::adopt(public_key_from_xy(xp.curve, x, y));
  if (!key) return RC_FAILED;
  // A key object that could not be filled is refused here: a request without
  // its public key is no result.
  if (X509_REQ_set_version(request.get(), 0) != 1 ||
      X509_REQ_set_pubkey(request.get(), key.get()) != 1) {
    return RC_FAILED;
  }

  add_subject(X509_REQ_get_subject_name(request.get()), *subject);

  // id-ecPublicKey with the curve OID in place of the explicit parameters
  // that OpenSSL writes for a group without a name.
  ASN1_OBJECT* algorithm = OBJ_txt2obj(EC_PUBLIC_KEY_OID, 1);
  ASN1_OBJECT* curve = OBJ_txt2obj(signed_object::key_curve_oid(), 1);
  if (algorithm == nullptr || curve == nullptr ||
      X509_PUBKEY_set0_param(X509_REQ_get_X509_PUBKEY(request.get()), algorithm, V_ASN1_OBJECT,
                             curve, nullptr, 0) != 1) {
    ASN1_OBJECT_free(algorithm);
    ASN1_OBJECT_free(curve);
    return RC_FAILED;
  }

  // SM2 with SM3, parameters absent (not NULL).
  auto signature_algorithm = ossl::adopt(X509_ALGOR_new());
  ASN1_OBJECT* sm2_sm3 = OBJ_txt2obj(SM2_SIG_ALG_OID, 1);
  if (!signature_algorithm || sm2_sm3 == nullptr ||
      X509_ALGOR_set0(signature_algorithm.get(), sm2_sm3, V_ASN1_UNDEF, nullptr) != 1) {
    ASN1_OBJECT_free(sm2_sm3);
    return RC_FAILED;
  }
  if (X509_REQ_set1_signature_algo(request.get(), signature_algorithm.get()) != 1) {
    return RC_FAILED;
  }

  // The signature stays empty: 03 01 00.
  unsigned char* der = nullptr;
  const int length = i2d_X509_REQ(request.get(), &der);
  const ossl::OwnedBytes owned(der);  // freed also when the copy cannot be made
  if (length <= 0) return RC_FAILED;
  const std::vector<std::uint8_t> bytes(der, der + length);
  return write_output(bytes, bytes.size(), out, outLength);
}

ResultCode sign_csr(const X509Profile& xp, std::uint8_t* out, int* outLength,
                    const std::uint8_t* request, int requestLength, const std::uint8_t* d,
                    int dLength) {
  const CurveProfile& profile = xp.curve;
  if (outLength == nullptr) return RC_BAD_ARGUMENT;
  auto parsed = parse_request(request, requestLength);
  if (!parsed) return RC_FAILED;
  auto key = ossl::adopt(request_key_object(profile, parsed.get()));
  if (!key) return RC_FAILED;
  SignedParts parts;
  if (!split_signed(request, static_cast<std::size_t>(requestLength), &parts)) return RC_FAILED;
  if (profile.group() == nullptr) return RC_CURVE_NOT_LOADED;

  // Z over the request's own public key.
  const std::uint8_t* octets = nullptr;
  std::size_t octetsLength = 0;
  if (!request_key_octets(parsed.get(), &octets, &octetsLength)) return RC_FAILED;
  std::array<std::uint8_t, kMaxCurveWidth> x{};
  std::array<std::uint8_t, kMaxCurveWidth> y{};
  if (ResultCode rc = point_coordinates(profile, octets, octetsLength, x.data(), y.data());
      rc != RC_OK) {
    return rc;
  }

  std::vector<std::uint8_t> signed_request;
  if (ResultCode rc =
          sign_to_be_signed(profile, parts, x.data(), y.data(), d, dLength, &signed_request);
      rc != RC_OK) {
    return rc;
  }
  return write_output(signed_request, signed_length_bound(profile, parts), out, outLength);
}

ResultCode verify_csr(const X509Profile& xp, const std::uint8_t* request, int requestLength) {
  const CurveProfile& profile = xp.curve;
  const std::size_t w = profile.width;
  auto parsed = parse_request(request, requestLength);
  if (!parsed) return RC_FAILED;
  auto key = ossl::adopt(request_key_object(profile, parsed.get()));
  if (!key) return RC_FAILED;
  SignedParts parts;
  if (!split_signed(request, static_cast<std::size_t>(requestLength), &parts)) return RC_FAILED;
  const std::uint8_t* octets = nullptr;
  std::size_t octetsLength = 0;
  if (!request_key_octets(parsed.get(), &octets, &octetsLength)) return RC_FAILED;

  const DerSpan signature = parts.signature;
  const bool raw = signature.size == 2 * w;
  if (raw && !xp.raw_request_signature) return RC_FAILED;

  std::array<std::uint8_t, kMaxCurveWidth> r{};
  std::array<std::uint8_t, kMaxCurveWidth> s{};
  if (!raw) {
    // Contents that do not decode leave r = s = 0, refused as out of range.
    decode_signature_fixed(profile, signature.data, signature.size, r.data(), s.data());
  }
  if (profile.group() == nullptr) return RC_CURVE_NOT_LOADED;
  std::array<std::uint8_t, kMaxCurveWidth> x{};
  std::array<std::uint8_t, kMaxCurveWidth> y{};
  if (ResultCode rc = point_coordinates(profile, octets, octetsLength, x.data(), y.data());
      rc != RC_OK) {
    return rc;
  }

  if (raw) {
    // A raw r || s signs e = H(M) directly, without Z.
    std::array<std::uint8_t, 2 * SM3_DIGEST_LENGTH> e{};
    const DerSpan m = parts.to_be_signed;
    digest(profile.id_digest, {{m.data, m.size}}, e.data());
    return verify(profile, e.data(), profile.id_digest_length(), signature.data, signature.size,
                  x.data(), y.data());
  }
  return verify_to_be_signed(profile, parts.to_be_signed, x.data(), y.data(), r.data(), s.data());
}

}  // namespace lumetra::curve
