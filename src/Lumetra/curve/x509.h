// Certificate requests, certificates and key files over a curve profile: one
// implementation behind the OpenSSL_SM2* and OpenSSL_GMECC512* entry points.
// Internal to the library.
#pragma once

#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/curve/profile.h"
#include "Lumetra/curve_types.h"
#include "Lumetra/x509_extensions.h"

namespace lumetra::curve {

// What requests and certificates add to a curve profile.
struct X509Profile {
  const CurveProfile& curve;
  // A request whose signature BIT STRING holds exactly 2w bytes is taken as a
  // raw r || s over H(M) without Z (accepted for SM2 requests only).
  bool raw_request_signature;
};

extern const X509Profile kSm2X509;
extern const X509Profile kGmEcc512X509;

// ---------------------------------------------------------------------------
// Signed objects: CertificationRequest and Certificate share one outer form,
// SEQUENCE { toBeSigned, signatureAlgorithm AlgorithmIdentifier, BIT STRING }.

struct DerSpan {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

struct SignedParts {
  DerSpan to_be_signed;  // the whole TLV, byte for byte as in the input
  DerSpan algorithm;     // the whole TLV of signatureAlgorithm
  DerSpan signature;     // BIT STRING contents after the unused-bits octet
};

// Splits |der| into its three parts without re-encoding anything. Definite
// lengths only; nothing may follow the outer SEQUENCE (OpenSSL's decoders
// ignore such bytes; here they are refused), and the signature BIT STRING has
// no unused bits. False when the bytes do not have that form.
bool split_signed(const std::uint8_t* der, std::size_t length, SignedParts* parts);

// split_outer is split_signed without the check of the unused-bits octet,
// which it stores in |unused_bits|.
bool split_outer(const std::uint8_t* der, std::size_t length, SignedParts* parts,
                 std::uint8_t* unused_bits);

// SEQUENCE { toBeSigned, algorithm, BIT STRING (0 unused bits) signature }.
std::vector<std::uint8_t> assemble_signed(DerSpan to_be_signed, DerSpan algorithm,
                                          const std::uint8_t* signature,
                                          std::size_t signature_length);

// OpenSSL's decoders over a caller's buffer; null for a missing buffer, a
// length <= 0 or bytes that do not parse.
ossl::UniquePtr<X509_REQ> parse_request(const std::uint8_t* der, int length);
ossl::UniquePtr<X509> parse_certificate(const std::uint8_t* der, int length);

// 04 || x || y from two w-byte coordinates.
std::vector<std::uint8_t> uncompressed_point(const CurveProfile& profile, const std::uint8_t* x,
                                             const std::uint8_t* y);

// Copies |bytes| to the caller: RC_BAD_ARGUMENT without |outLength|; a size
// query (RC_OK, length stored) without |out|; RC_NO_MEMORY with |needed| stored
// when the capacity is below bytes.size(). |needed| may exceed bytes.size()
// where a retry must fit whatever the next call produces (a fresh signature).
int write_output(const std::vector<std::uint8_t>& bytes, std::size_t needed, std::uint8_t* out,
                 int* outLength);

// Decodes point octets with the profile's decoder and writes its affine
// coordinates as w-byte fields. RC_FAILED when a coordinate needs more than w
// bytes; RC_NO_MEMORY for allocation failures; the decoder's errors unchanged.
ResultCode point_coordinates(const CurveProfile& profile, const std::uint8_t* octets,
                             std::size_t length, std::uint8_t* x, std::uint8_t* y);

// e = H(Z || toBeSigned), signature by d, its DER value, and the signed
// object assembled with the algorithm identifier as received. (x, y) is the
// key whose Z enters e: the subject's for a request, the issuer's for a
// certificate. d is 1 to w bytes, big-endian.
ResultCode sign_to_be_signed(const CurveProfile& profile, const SignedParts& parts,
                             const std::uint8_t* x, const std::uint8_t* y, const std::uint8_t* d,
                             int dLength, std::vector<std::uint8_t>* signed_der);

// The longest signed object that sign_to_be_signed can produce for |parts|.
std::size_t signed_length_bound(const CurveProfile& profile, const SignedParts& parts);

// Decodes a DER signature value into w-byte r and s (left-padded). Returns the
// decoder's result: 0, -2 not the SEQUENCE, -1 an INTEGER that cannot be read
// (negative, or longer than w bytes). r and s are zero unless it returns 0.
int decode_signature_fixed(const CurveProfile& profile, const std::uint8_t* der, std::size_t length,
                           std::uint8_t* r, std::uint8_t* s);

// Verifies (r, s), w bytes each, over e = H(Z || toBeSigned) for the key (x, y).
ResultCode verify_to_be_signed(const CurveProfile& profile, DerSpan to_be_signed,
                               const std::uint8_t* x, const std::uint8_t* y, const std::uint8_t* r,
                               const std::uint8_t* s);

// ---------------------------------------------------------------------------
// Requests.

int create_csr(const X509Profile& xp, const CertSubjectInfo* subject, const std::uint8_t* x,
               const std::uint8_t* y, std::uint8_t* out, int* outLength);
ResultCode sign_csr(const X509Profile& xp, std::uint8_t* out, int* outLength,
                    const std::uint8_t* request, int requestLength, const std::uint8_t* d,
                    int dLength);
ResultCode verify_csr(const X509Profile& xp, const std::uint8_t* request, int requestLength);

// The request's public key as a key object: OpenSSL's decoding of its
// subjectPKInfo or, failing that, one built from the 1 + 2w key octets. Null
// when neither works.
EVP_PKEY* request_key_object(const CurveProfile& profile, X509_REQ* request);

// ---------------------------------------------------------------------------
// Certificates.

int create_root_cert(const X509Profile& xp, const std::uint8_t* request, int requestLength,
                     int days, const std::uint8_t* serial, int serialLength, std::uint8_t* out,
                     int* outLength);
int create_user_cert(const X509Profile& xp, int days, const std::uint8_t* request,
                     int requestLength, const std::uint8_t* root, int rootLength,
                     const std::uint8_t* serial, int serialLength, int certUsage, std::uint8_t* out,
                     int* outLength);
ResultCode sign_cert(const X509Profile& xp, const std::uint8_t* cert, int certLength,
                     const std::uint8_t* x, const std::uint8_t* y, const std::uint8_t* d,
                     int dLength, std::uint8_t* out, int* outLength);
int verify_cert(const X509Profile& xp, const std::uint8_t* cert, int certLength,
                const std::uint8_t* x, const std::uint8_t* y);

// ---------------------------------------------------------------------------
// Key files (objectType 0 private key, 1 public key, 2 certificate).

int write_key_file(const CurveProfile& profile, const unsigned char* data, int dataLength,
                   int objectType, const char* fileName, int encoding, const char* password);

// The PKCS #8 PrivateKeyInfo of the private key |d| (profile.width bytes, in
// [1, n - 2]) with its public key, on the profile's group written with
// explicit parameters, as key files are. RC_BAD_ARGUMENT for a key out of
// range or a group not built. The caller wipes |der|.
ResultCode encode_private_key_info(const CurveProfile& profile, const std::uint8_t* d,
                                   std::vector<std::uint8_t>* der);

// The bytes write_key_file writes, into |out| under the size-query rule (the
// encrypted PEM form draws a fresh IV on every call; its length does not
// change). RC_BAD_ARGUMENT when the object cannot be built or encoded. Works
// for every profile; |out| holds a private key when objectType is 0.
ResultCode encode_key_file(const CurveProfile& profile, const unsigned char* data, int dataLength,
                           int objectType, int encoding, const char* password, std::uint8_t* out,
                           std::size_t* outLength);

}  // namespace lumetra::curve
