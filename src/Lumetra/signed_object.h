// Signed objects: certification requests (PKCS #10) and certificates
// (RFC 5280), both SEQUENCE { toBeSigned, signatureAlgorithm, BIT STRING }.
//
// What a front end needs to take one apart and check it: the split into the
// to-be-signed bytes, algorithm and signature exactly as received (strict
// DER: definite minimal lengths, nothing after the object); the signature
// checked over e = H(Z || toBeSigned) with a chosen identity; the diagnosis of
// which identity a signature verifies with; the DER signature value as
// fixed-width r || s; and the rules the library writes these objects by (the
// key's curve OID, the extensions the issuer sets).
//
// A curve is named by its facade object (Lumetra/curve.h); its groups must be
// built (CurveScope) for the functions that verify. No function throws
// except std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Lumetra/result_code.h"

namespace lumetra {

class Curve;

namespace signed_object {

// ---------------------------------------------------------------------------
// Identities.

// max_identity_length is the longest identity Z can take: ENTL holds its bit
// length in two bytes, so 65535 / 8 = 8191 bytes.
std::size_t max_identity_length();

// The identity that enters Z = H(ENTL || ID || a || b || xG || yG || xA || yA).
struct Identity {
  enum class Kind {
    Default,  // "1234567812345678", the identity of GB/T 35276 and of this library
    Empty,    // ENTL = 0 and no identity bytes: what signers that set none use
    Given,    // |bytes|
  };
  Kind kind = Kind::Default;
  std::vector<std::uint8_t> bytes;  // Given only

  static Identity standard() { return Identity(); }
  static Identity empty() {
    Identity id;
    id.kind = Kind::Empty;
    return id;
  }
  static Identity of(const std::uint8_t* data, std::size_t length) {
    Identity id;
    id.kind = Kind::Given;
    if (length > 0) id.bytes.assign(data, data + length);
    return id;
  }
};

// ---------------------------------------------------------------------------
// The split.

struct Parts {
  std::vector<std::uint8_t> to_be_signed;  // the whole TLV, byte for byte as received
  std::vector<std::uint8_t> algorithm;     // the whole TLV of signatureAlgorithm
  std::vector<std::uint8_t> signature;     // the BIT STRING's octets after the unused-bits octet
  bool whole_octets = true;                // the unused-bits octet is 0
};

// split takes a request or certificate as DER, or as the first PEM block
// labelled CERTIFICATE, X509 CERTIFICATE, CERTIFICATE REQUEST or NEW
// CERTIFICATE REQUEST (text around the block is skipped), and returns its
// three parts. Nothing when the bytes are not SEQUENCE { SEQUENCE, SEQUENCE,
// BIT STRING } in strict DER (a length not in its shortest form, an
// indefinite length, bytes after the object or after the signature are
// refused). It checks the outer form only: what the to-be-signed part holds
// is not read.
std::optional<Parts> split(const std::uint8_t* data, std::size_t length);

// der_of returns the DER of a request or certificate given as DER (returned
// as it is) or in a PEM block as split finds it; nothing when a PEM text has
// no such block.
std::optional<std::vector<std::uint8_t>> der_of(const std::uint8_t* data, std::size_t length);

// ---------------------------------------------------------------------------
// DER signature values.

enum class SignatureDecoding {
  Ok,
  NotDer,      // not the curve's SEQUENCE { r INTEGER, s INTEGER } in its one encoding
  OutOfRange,  // r or s negative or longer than w bytes
};

// signature_to_rs decodes the DER signature value |der| for |curve| into
// r || s, each half left-padded to w bytes (2w bytes in |rs|, set only on
// Ok). A half with leading zero octets or one whose top bit forced a 00
// octet in front comes out at its fixed width.
SignatureDecoding signature_to_rs(const Curve& curve, const std::uint8_t* der, std::size_t length,
                                  std::vector<std::uint8_t>* rs);

// ---------------------------------------------------------------------------
// Verification.

// verify checks |parts|' signature, a DER signature value, over
// e = H(Z || toBeSigned) with |identity| and the public key x || y (2w bytes
// at |xy|). RC_OK when it verifies; RC_VERIFY_MISMATCH when it is well formed
// and does not; RC_BAD_ARGUMENT when the signature is not a DER signature
// value of the curve (or has unused bits), the identity is Given and empty or
// longer than max_identity_length(), or |xy| is null; RC_CURVE_NOT_LOADED; the
// curve's errors for a key that is not a point of it.
ResultCode verify(const Curve& curve, const Parts& parts, const Identity& identity,
                  const std::uint8_t* xy);

// request_key returns the public key a request carries, as x || y of |curve|:
// its subjectPublicKey octets when they are 04 || x || y or a compressed point
// of the curve. Nothing when the bytes are not a request (DER or PEM) or the
// key is not a point of the curve.
std::optional<std::vector<std::uint8_t>> request_key(const Curve& curve, const std::uint8_t* data,
                                                     std::size_t length);

// verify_request checks a request (DER or PEM) with its own public key and
// |identity|, as verify does. RC_BAD_ARGUMENT when it cannot be split or its
// key is not a point of |curve|.
ResultCode verify_request(const Curve& curve, const std::uint8_t* data, std::size_t length,
                          const Identity& identity);

// verify_certificate checks a certificate (DER or PEM) with the issuer's
// public key x || y and |identity|, as verify does.
ResultCode verify_certificate(const Curve& curve, const std::uint8_t* data, std::size_t length,
                              const Identity& identity, const std::uint8_t* xy);

// sign signs the request or certificate |data| (DER, or PEM as split reads
// it; signed or not) with the private key d (w bytes) over
// e = H(Z || toBeSigned), Z of |identity| and the key x || y (2w bytes at
// |xy|: the request's own key, or the certificate issuer's). The
// toBeSigned part and the signature algorithm are kept byte for byte; the
// signature BIT STRING is replaced by the new DER signature value. Whether d
// belongs to x || y is not checked: verify the result to know. RC_OK with
// the signed object's DER in |signed_der|; RC_BAD_ARGUMENT when |data| cannot
// be split, a pointer is null or the identity is Given and empty or too
// long; the curve's errors otherwise (RC_CURVE_NOT_LOADED, a d out of range).
ResultCode sign(const Curve& curve, const std::uint8_t* data, std::size_t length,
                const Identity& identity, const std::uint8_t* xy, const std::uint8_t* d,
                std::vector<std::uint8_t>* signed_der);

// How a signature checked out against one key.
enum class Diagnosis {
  DefaultIdentity,  // verifies with "1234567812345678"
  EmptyIdentity,    // verifies only with the empty identity
  RawNoZ,           // a raw r || s over H(toBeSigned) without Z (early requests)
  Fails,            // verifies with neither identity
  Malformed,        // the signature value is not a DER signature of the curve
};

// diagnose tells which identity |parts|' signature verifies with under the
// key x || y: the default first, then the empty one. With |allow_raw| (SM2
// requests) a signature of exactly 2w octets that is not DER is taken as
// r || s over H(toBeSigned) without Z.
Diagnosis diagnose(const Curve& curve, const Parts& parts, const std::uint8_t* xy, bool allow_raw);

// ---------------------------------------------------------------------------
// How the library writes requests and certificates.

// key_curve_oid is the namedCurve OID in the subjectPublicKeyInfo of the
// requests and certificates the library writes, for both curves: the SM2
// curve OID. An ECC512 key is told apart by its point (1 + 2 * 64 octets).
const char* key_curve_oid();

// x509_key_curve returns the curve of a subjectPublicKeyInfo whose parameters
// give |parameters_curve| (null: none of ours) and whose point has
// |point_length| octets: the ECC512 curve for a named (not explicit) SM2
// curve over an ECC512-sized point, otherwise |parameters_curve|.
const Curve* x509_key_curve(const Curve* parameters_curve, bool explicit_parameters,
                            std::size_t point_length);

// issuer_sets_extension is true for the extensions that the issuer writes on
// every certificate itself, whatever the request asks for: basicConstraints,
// keyUsage, subjectKeyIdentifier and authorityKeyIdentifier. |nid| is
// OpenSSL's number of the extension type.
bool issuer_sets_extension(int nid);

// without_requested_extensions returns the certificate |der| (signed or not)
// re-encoded without the extensions that issuer_sets_extension does not
// name; nothing when the bytes are not a certificate or cannot be encoded.
// Its signature, if any, no longer matches: sign it afterwards.
std::optional<std::vector<std::uint8_t>> without_requested_extensions(const std::uint8_t* der,
                                                                      std::size_t length);

// ---------------------------------------------------------------------------
// Reading requests and certificates as OpenSSL's decoder reads them.

// request_length and certificate_length return how many bytes at |der| the
// request (certificate) that starts there takes; nothing when none starts
// there. Bytes after it are the caller's to refuse.
std::optional<std::size_t> request_length(const std::uint8_t* der, std::size_t length);
std::optional<std::size_t> certificate_length(const std::uint8_t* der, std::size_t length);

// request_key_octets returns the subjectPublicKey octets of the request
// |der| as they are (any point form); nothing when it is not a request.
std::optional<std::vector<std::uint8_t>> request_key_octets(const std::uint8_t* der,
                                                            std::size_t length);

// subject_has reports whether the subject name of the request |der| holds an
// attribute with OpenSSL's short name |short_name| ("CN", "emailAddress");
// nothing when the request cannot be read.
std::optional<bool> subject_has(const std::uint8_t* der, std::size_t length,
                                const std::string& short_name);

}  // namespace signed_object
}  // namespace lumetra
