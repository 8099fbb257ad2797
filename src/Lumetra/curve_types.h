// Types and constants that both curves share: the widest field, the default
// identity, the DER signature value, request subjects and the object
// identifiers written into requests and certificates. The SM2 and ECC512
// entry points and the generic curve code include this header; neither curve's
// headers include the other's.
#pragma once

#include <openssl/asn1t.h>

#include <cstddef>
#include <cstdint>

namespace lumetra {

// The widest coordinate or scalar of any curve (64 bytes, ECC512).
inline constexpr std::size_t kMaxCurveWidth = 64;

}  // namespace lumetra

// The identity used when the caller offers none: "1234567812345678" (ENTL 00 80).
inline constexpr char SM2_DEFAULT_USER_ID[] = "1234567812345678";
inline constexpr std::size_t SM2_DEFAULT_USER_ID_LENGTH = 16;

// Size of the scratch buffer the DER signature encoders write into; every DER
// signature value of either curve (72 bytes on SM2, 137 on ECC512) fits.
inline constexpr int SIGN_DER_MAX = 2048;

// SM2SIGN_DATA ::= SEQUENCE { r INTEGER, s INTEGER } (at most 72 bytes)
struct SM2SIGN_DATA {
  ASN1_INTEGER* r;
  ASN1_INTEGER* s;
};
DECLARE_ASN1_FUNCTIONS(SM2SIGN_DATA)

// GMECC512SIGN_DATA ::= SEQUENCE { r INTEGER, s INTEGER } (at most 137 bytes)
struct GMECC512SIGN_DATA {
  ASN1_INTEGER* r;
  ASN1_INTEGER* s;
};
DECLARE_ASN1_FUNCTIONS(GMECC512SIGN_DATA)

// Subject texts of a request: UTF-8 bytes and their lengths; length 0 = absent.
struct CertSubjectInfo {
  std::uint8_t country[32];
  int countryLength;
  std::uint8_t stateOrProvince[32];
  int stateOrProvinceLength;
  std::uint8_t locality[128];
  int localityLength;
  std::uint8_t organisation[128];
  int organisationLength;
  std::uint8_t organisationalUnit[128];
  int organisationalUnitLength;
  std::uint8_t commonName[128];
  int commonNameLength;
  std::uint8_t email[128];
  int emailLength;
  std::uint8_t challengePassword[64];
  int challengePasswordLength;
  std::uint8_t unstructuredName[128];
  int unstructuredNameLength;
};

// Object identifiers written into requests and certificates.
inline constexpr char SM2_CURVE_OID[] = "1.2.156.10197.1.301";
inline constexpr char SM2_SIG_ALG_OID[] = "1.2.156.10197.1.501";
inline constexpr char EC_PUBLIC_KEY_OID[] = "1.2.840.10045.2.1";
