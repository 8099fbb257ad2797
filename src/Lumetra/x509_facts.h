// The facts of certificates, requests, their names, extensions and public
// keys, read with OpenSSL's decoders into plain values, so that a front end
// renders them without holding any X.509 object itself.
//
// Texts are UTF-8. OIDs come as dotted text and, where OpenSSL knows the
// type, its short name (otherwise the dotted text again). No function throws
// except std::bad_alloc; OpenSSL's error queue is left as it was.
#pragma once

#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

class Curve;

namespace x509_facts {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// Names.

struct NameAttribute {
  std::string name;         // short name ("CN"), or the OID
  std::string oid;          // dotted
  std::string value;        // as UTF-8 (BMPString, UniversalString converted; T61String as
                            // Latin-1), or "#" and the hex of the value when it cannot be converted
  std::string string_type;  // "UTF8STRING", "PRINTABLESTRING", ... ("unknown")
};

struct Name {
  std::string line;  // "C=CN, O=..., CN=..." in the order of the attributes; "" when empty
  std::vector<NameAttribute> attributes;
};

// ---------------------------------------------------------------------------
// Extensions.

struct Extension {
  enum class Kind {
    BasicConstraints,  // ca, path_length
    KeyUsage,          // list: the usage names set, in bit order
    SubjectKeyId,      // key_id
    AuthorityKeyId,    // key_id, issuer (list of names), serial: each when present
    AltNames,          // list: "email:...", "DNS:...", "URI:...", "IP:...", "DirName:...", ...
    ExtendedKeyUsage,  // list: "name (oid)"
    Text,              // text: OpenSSL's printed form, lines joined with "; "
    Undecoded,         // value_der: the extnValue octets (unknown or undecodable)
  };
  std::string name;  // OpenSSL's short name, or "unknown"
  std::string oid;
  bool critical = false;
  Kind kind = Kind::Undecoded;
  bool ca = false;
  std::optional<long long> path_length;
  std::vector<std::string> list;
  std::optional<Bytes> key_id;
  std::optional<std::vector<std::string>> issuer;
  std::optional<Bytes> serial;
  std::string text;
  Bytes value_der;
};

// ---------------------------------------------------------------------------
// Public keys (SubjectPublicKeyInfo, and the algorithm of private keys).

enum class ParameterForm {
  Named,     // a curve OID
  Explicit,  // ECParameters spelled out
  Absent,    // no parameters (the SM2 algorithm OID implies its curve)
  Other,     // something else (NULL, an unreadable value)
};

struct KeyAlgorithm {
  std::string name;  // of the algorithm OID
  std::string oid;
  bool elliptic = false;  // id-ecPublicKey or the SM2 algorithm
  ParameterForm form = ParameterForm::Other;
  std::string curve_oid;           // Named: the curve OID
  std::string curve_name;          // Named: its short name, when OpenSSL has one
  bool explicit_readable = false;  // Explicit: the parameters decode as a curve
  // The curve of ours the parameters give (named SM2, or explicit parameters
  // equal to a domain); null for none.
  const Curve* parameters_curve = nullptr;
  // The key's curve: parameters_curve, except that a named SM2 curve over an
  // ECC512-sized point is ECC512 (signed_object::x509_key_curve).
  const Curve* curve = nullptr;
  bool ecc512_in_sm2_form = false;  // that exception applied
};

struct Point {
  Bytes octets;               // as the key carries them
  bool uncompressed = false;  // 04 || x || y of the curve's length
  bool compressed = false;    // otherwise: starts with 02 or 03
  bool on_curve = false;
  Bytes full;               // 04 || x || y when not given so and it decodes on the curve
  std::optional<Bytes> xy;  // x || y when on the curve
};

struct PublicKey {
  bool readable = false;  // the SubjectPublicKeyInfo's parts can be read
  KeyAlgorithm algorithm;
  Point point;  // octets always; the rest when algorithm.curve is set
};

// key_algorithm reads |algorithm| (of a SubjectPublicKeyInfo or a PKCS #8
// PrivateKeyInfo); |point_length| is the key's point length, 0 when unknown.
// The curve groups are built for the comparison when the caller has not.
KeyAlgorithm key_algorithm(const X509_ALGOR* algorithm, std::size_t point_length);

// public_key reads |info|; null gives readable = false.
PublicKey public_key(const X509_PUBKEY* info);

// point_on reads |octets| as a point of |curve| (04 || x || y, or compressed).
Point point_on(const Curve& curve, const std::uint8_t* octets, std::size_t length);

// ---------------------------------------------------------------------------
// Certificates and requests.

struct Certificate {
  long long version = 0;  // 1, 2, 3
  std::string serial;     // upper-case hex, "-" in front when negative; "00"; "unreadable"
  std::string signature_algorithm;  // "name (oid)" of the outer algorithm
  Name issuer;
  Name subject;
  bool self_issued = false;  // issuer and subject names compare equal
  std::string not_before;    // "YYYY-MM-DDTHH:MM:SSZ", "absent", or "unreadable (...)"
  std::string not_after;
  PublicKey public_key;
  std::vector<Extension> extensions;
  std::optional<Bytes> subject_key_id;
  std::optional<Bytes> authority_key_id;
};

struct RequestAttribute {
  std::string name;
  std::string oid;
  std::optional<std::string> value;  // a string value, as UTF-8
};

struct Request {
  long long version = 0;
  std::string signature_algorithm;
  Name subject;
  PublicKey public_key;
  std::vector<RequestAttribute> attributes;  // other than the extension request
  std::vector<Extension> requested_extensions;
};

// certificate and request read |length| bytes at |der| that are exactly one
// certificate (request) as OpenSSL's decoder reads it; nothing otherwise.
std::optional<Certificate> certificate(const std::uint8_t* der, std::size_t length);
std::optional<Request> request(const std::uint8_t* der, std::size_t length);

// issuer_name_matches: |cert|'s issuer name equals |issuer|'s subject name
// (both DER certificates, read as certificate reads them); nothing when
// either is not a certificate.
std::optional<bool> issuer_name_matches(const std::uint8_t* cert, std::size_t cert_length,
                                        const std::uint8_t* issuer, std::size_t issuer_length);

}  // namespace x509_facts
}  // namespace lumetra
