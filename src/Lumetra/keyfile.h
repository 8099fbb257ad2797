// Reading keys from the files other tools and this one write: SEC 1
// ECPrivateKey ("EC PRIVATE KEY", "SM2 PRIVATE KEY"; also in the traditional
// DES-EDE3-CBC encrypted PEM form), PKCS #8 PrivateKeyInfo ("PRIVATE KEY")
// and EncryptedPrivateKeyInfo ("ENCRYPTED PRIVATE KEY"), SubjectPublicKeyInfo
// ("PUBLIC KEY"), each as PEM or DER, with the named SM2 curve or explicit
// parameters of either of our curves; the raw key bytes and their hex text;
// and a certificate's public key.
//
// Key files are read as DER only: minimal definite lengths, nothing after the
// structure, and the version each form has. PEM text is read as
// Lumetra/pem.h reads it (text around the blocks is skipped) and the block is
// chosen by its label. The curve of a key file is recognised from its
// parameters, so a file says which curve it is for; a key on any other curve
// is refused.
//
// Nothing here throws for a bad input: every refusal is an Error whose text
// continues a subject the caller names ("--key: 'alice.key'" + text). Only
// std::bad_alloc escapes. Nothing is left in OpenSSL's error queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Lumetra/x509_facts.h"

namespace lumetra {

class Curve;

namespace keyfile {

// The structure a key file holds (and the two a key may be given by mistake).
enum class Structure {
  EcPrivateKey,         // SEC 1 ECPrivateKey
  PrivateKeyInfo,       // PKCS #8 PrivateKeyInfo
  EncryptedPrivateKey,  // PKCS #8 EncryptedPrivateKeyInfo
  PublicKeyInfo,        // SubjectPublicKeyInfo
  Certificate,
  Request,
};

// How the bytes were given.
enum class Form {
  Pem,
  Der,
  Raw,      // the key's own bytes: d, x || y or 04 || x || y
  HexText,  // those bytes as hex digits of either case, white space anywhere
};

// How a key file gives its curve.
enum class Parameters {
  Named,     // the SM2 curve's OID (or the SM2 algorithm OID without parameters)
  Explicit,  // p, a, b, G, n and h spelled out
  None,      // raw bytes and hex text: the caller's curve
};

enum class Problem {
  None,
  Certificate,       // a certificate where a key is wanted
  Request,           // a certificate request where a key is wanted
  PublicKey,         // a public key where a private key is wanted
  PrivateKey,        // a private key where a public key is wanted
  NotEllipticCurve,  // a key of another algorithm
  UnknownCurve,      // a key on a curve that is neither of ours
  OtherCurve,        // a key on our other curve (Error::curve)
  NeedPassPhrase,    // encrypted, and the callback gave no pass phrase
  WrongPassPhrase,   // encrypted, and it does not decrypt with the pass phrase given
  NotDer,            // BER, or bytes after the structure
  WrongVersion,      // a version the form does not have
  Damaged,           // a structure that cannot be read
  UnknownLabel,      // a PEM block of a label no key file has
  BadPem,            // PEM text whose block cannot be read
  OddHexDigits,      // hex text with an odd number of digits (Error::length of them)
  WrongLength,       // raw bytes or hex text of a length no key of the curve has (Error::length)
  Missing04,         // 2w + 1 raw bytes that do not start with 04
  OutOfRange,        // a private key d outside [1, n - 2]
  NotAKey,           // none of the forms above
  TooLarge,          // more than INT_MAX bytes
};

struct Error {
  Problem problem = Problem::None;
  // The refusal as words that follow the subject: " holds a certificate, not
  // a private key". Empty for None.
  std::string text;
  std::size_t length = 0;        // OddHexDigits, WrongLength: the count found
  const Curve* curve = nullptr;  // OtherCurve: the curve the key is on
};

// A key as read. |bytes| is d (w bytes) or x || y (2w bytes) of |curve|; it
// is wiped when the Key is destroyed or assigned over.
struct Key {
  const Curve* curve = nullptr;
  Structure structure = Structure::EcPrivateKey;  // for Form::Raw and HexText: not meaningful
  Form form = Form::Raw;
  Parameters parameters = Parameters::None;
  bool encrypted = false;
  std::vector<std::uint8_t> bytes;
  // A private key file's own public key x || y (2w bytes), when the file
  // writes one (SEC 1 publicKey); empty for raw keys and files without it.
  // read_private_key does not compare it with [d]G: the caller that uses it
  // does.
  std::vector<std::uint8_t> public_key;

  Key() = default;
  ~Key();
  Key(Key&& other) noexcept;
  Key& operator=(Key&& other) noexcept;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
};

struct Result {
  Error error;  // Problem::None when |key| holds the key
  Key key;
  bool ok() const { return error.problem == Problem::None; }
};

// Asked for the pass phrase, only when the file is encrypted; returns null
// when there is none. The caller owns (and wipes) the string.
using PassPhrase = std::function<const std::string*()>;

// read_private_key reads the |length| bytes at |data| (a file's contents) as
// a private key of |expected|: a key file of any private form, 32 or 64 raw
// bytes, or their hex text. A key file on the other curve is refused with
// OtherCurve; the scalar must lie in [1, n - 2] (OutOfRange). |pass| may be
// empty; it is called at most once.
Result read_private_key(const std::uint8_t* data, std::size_t length, const Curve& expected,
                        const PassPhrase& pass);

// read_public_key reads a public key of |expected|: a PUBLIC KEY file (any
// point form the curve decodes), raw x || y or 04 || x || y, or their hex
// text. The result is x || y; whether the point lies on the curve is left to
// the operation that uses it. A certificate is refused (Certificate): use
// read_certificate_public_key for one.
Result read_public_key(const std::uint8_t* data, std::size_t length, const Curve& expected);

// read_certificate_public_key reads a certificate (PEM "CERTIFICATE" or DER)
// and returns its subject public key, on whichever of our curves it is
// (Parameters as the certificate gives them, Structure Certificate).
Result read_certificate_public_key(const std::uint8_t* data, std::size_t length);

// identify returns the structure of a DER key file (exactly one structure,
// nothing after it), a certificate or a request; false when it is none.
bool identify(const std::uint8_t* der, std::size_t length, Structure* structure);

// structure_of_label returns the structure a PEM block of |label| holds;
// false for a label of anything else.
bool structure_of_label(const std::string& label, Structure* structure);

// ---------------------------------------------------------------------------
// The facts of a key file, for a report of what it is.

// How an algorithm identifier's parameters give the curve (the same forms as
// in a certificate's key).
using ParameterForm = x509_facts::ParameterForm;

struct CurveFacts {
  std::string algorithm_name;  // OpenSSL's short name of the key algorithm, or its OID
  std::string algorithm_oid;   // dotted
  bool elliptic = false;       // id-ecPublicKey or the SM2 algorithm
  ParameterForm form = ParameterForm::Other;
  std::string curve_oid;         // Named: the curve OID, dotted
  std::string curve_name;        // Named: OpenSSL's short name of it, when it has one
  bool readable = false;         // the parameters give a curve OpenSSL can build
  const Curve* curve = nullptr;  // which of our curves; null: none
};

struct PrivateFacts {
  bool usable = false;                       // a scalar of |curve| (of at most w bytes) is present
  bool in_range = false;                     // usable and in [1, n - 2]
  std::vector<std::uint8_t> public_in_file;  // 04 || x || y as the file holds it; empty: none
  std::vector<std::uint8_t> public_derived;  // [d]G when in range (the groups built)
  std::vector<std::uint8_t> scalar;          // d (w bytes), only when asked for; wiped

  PrivateFacts() = default;
  ~PrivateFacts();
  PrivateFacts(PrivateFacts&& other) noexcept;
  PrivateFacts& operator=(PrivateFacts&& other) noexcept;
  PrivateFacts(const PrivateFacts&) = delete;
  PrivateFacts& operator=(const PrivateFacts&) = delete;
};

struct Facts {
  Structure structure = Structure::EcPrivateKey;
  bool encrypted = false;
  // The encryption: for a PKCS #8 file its algorithm, "name (oid)"; for the
  // traditional PEM form the cipher's name.
  std::string encryption;
  bool locked = false;  // encrypted and no pass phrase was given: nothing below is known
  CurveFacts curve;     // all but PUBLIC KEY files: the private key's curve
  PrivateFacts private_key;
  std::vector<std::uint8_t> point;  // PUBLIC KEY: the point's octets as written; |curve| its curve
};

struct Inspection {
  Error error;              // Problem::None when |facts| holds the facts
  bool recognised = false;  // a key file at all (false: certificates, requests, anything else)
  Facts facts;
  bool ok() const { return error.problem == Problem::None; }
};

// inspect describes the key file |der| (the DER of a PEM block labelled
// |label| with its |headers|, or, with |label| empty, DER bytes as given).
// Certificates and requests are not key files (recognised false, no error).
// An encrypted file is opened only when |pass| gives a pass phrase; without
// one the facts are marked locked. |want_scalar| copies d into the facts.
// The groups of our curves must be built (CurveScope) for the derived public
// key and the range check. Error texts follow a subject ("the data").
Inspection inspect(const std::uint8_t* der, std::size_t length, const std::string& label,
                   const std::string& headers, const PassPhrase& pass, bool want_scalar);

}  // namespace keyfile
}  // namespace lumetra
