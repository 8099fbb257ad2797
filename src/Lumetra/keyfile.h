// Reading keys from the files other tools and this one write: SEC 1
// ECPrivateKey ("EC PRIVATE KEY", "SM2 PRIVATE KEY"; also in the traditional
// DES-EDE3-CBC encrypted PEM form), PKCS #8 PrivateKeyInfo ("PRIVATE KEY")
// and EncryptedPrivateKeyInfo ("ENCRYPTED PRIVATE KEY"; PBES2 with PBKDF2
// over HMAC-SM3 and SM4-CBC is decrypted here, every other scheme by
// OpenSSL), SubjectPublicKeyInfo ("PUBLIC KEY"), each as PEM or DER, with
// the named SM2 curve or explicit parameters of either of our curves; the raw
// key bytes and their hex text; and a certificate's public key.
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

#include "Lumetra/result_code.h"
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

// label_of returns the PEM label lumetra writes a structure under ("EC
// PRIVATE KEY", "PRIVATE KEY", "ENCRYPTED PRIVATE KEY", "PUBLIC KEY",
// "CERTIFICATE", "CERTIFICATE REQUEST"); structure_of_label reads it back.
const char* label_of(Structure structure);

// key_file_text returns in |text| a key file's contents as text that the
// readers above take from a text box: PEM text as it is, hex text (hex
// digits and white space) as it is, and a DER key file, certificate or
// request (identify) armoured as one PEM block under label_of its
// structure. False, with |text| empty, for anything else (binary data that
// is no such structure, text with other characters, a null |data| with a
// non-zero length).
bool key_file_text(const std::uint8_t* data, std::size_t length, std::string* text);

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

// The parameters of a PKCS #8 file encrypted with PBES2 (RFC 8018 A.4), as
// the file gives them, whether or not lumetra can decrypt it. Names are
// OpenSSL's short names, ours for the algorithms OpenSSL does not know
// ("hmacWithSM3"), or the dotted OID when neither has one.
struct Pbes2Facts {
  bool present = false;  // the encryption algorithm is PBES2 and its parameters were read
  std::string kdf_name, kdf_oid;
  bool pbkdf2 = false;  // the KDF is PBKDF2: the fields below up to the cipher are given
  std::size_t salt_length = 0;
  std::uint64_t iterations = 0;
  std::size_t key_length = 0;  // 0: the file does not give one
  std::string prf_name, prf_oid;
  bool prf_default = false;  // the file leaves the PRF out: hmacWithSHA1
  std::string cipher_name, cipher_oid;
  std::size_t iv_length = 0;  // the cipher's parameters when they are an OCTET STRING IV
};

struct Facts {
  Structure structure = Structure::EcPrivateKey;
  bool encrypted = false;
  // The encryption: for a PKCS #8 file its algorithm, "name (oid)"; for the
  // traditional PEM form the cipher's name.
  std::string encryption;
  Pbes2Facts pbes2;     // PKCS #8 files encrypted with PBES2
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

// ---------------------------------------------------------------------------
// Writing encrypted key files.

// The ciphers an encrypted PKCS #8 key file is written with: PBES2 with
// PBKDF2, whose PRF is HMAC-SM3 for SM4-CBC and HMAC-SHA256 for AES-256-CBC.
enum class Pbes2Cipher {
  Sm4Cbc,     // "sm4-cbc"
  Aes256Cbc,  // "aes-256-cbc"
};

// The cipher of a name as the command line spells it ("sm4-cbc",
// "aes-256-cbc"); false for any other.
bool pbes2_cipher_by_name(const std::string& name, Pbes2Cipher* cipher);
const char* pbes2_cipher_name(Pbes2Cipher cipher);

// PBKDF2 iterations of the files lumetra writes, and the most it runs when it
// reads one (a file asking for more is refused as Damaged rather than kept
// busy for minutes).
inline constexpr std::uint32_t PBES2_WRITE_ITERATIONS = 600000;
inline constexpr std::uint64_t PBES2_MAX_ITERATIONS = 10000000;

// encode_encrypted_private_key writes the private key |d| (curve.width()
// bytes, in [1, n - 2]) of |curve| as a PKCS #8 EncryptedPrivateKeyInfo:
// the PrivateKeyInfo with the curve's explicit parameters, encrypted with
// PBES2 (PBKDF2 with PBES2_WRITE_ITERATIONS iterations and a fresh random
// 16-byte salt, then |cipher| in CBC mode with PKCS #7 padding and a fresh
// random IV) under the |passLength| bytes at |pass|. |pem| chooses an
// "ENCRYPTED PRIVATE KEY" PEM block over bare DER. The curve's group must be
// built (CurveScope).
//
// Size-query rule on |out|: with a null |out| the length is stored in
// *outLength (RC_OK) without deriving the key, and the length of a call that
// writes is the same; a capacity below it stores it and gives RC_NO_MEMORY.
// RC_BAD_ARGUMENT for a null |d|, |outLength|, or |pass| with a non-zero
// length, an empty pass phrase, a |d| of the wrong length or out of range, or
// a group not built. The bytes written hold the key encrypted; the caller
// writes them to a file.
ResultCode encode_encrypted_private_key(const Curve& curve, const std::uint8_t* d,
                                        std::size_t dLength, Pbes2Cipher cipher, const char* pass,
                                        std::size_t passLength, bool pem, std::uint8_t* out,
                                        std::size_t* outLength);

}  // namespace keyfile
}  // namespace lumetra
