// Reading key files (see Lumetra/keyfile.h). The explicit-parameter key forms
// are read with EC_KEY, deprecated in OpenSSL 3; within the reader it is
// confined to this file.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "Lumetra/curve.h"
#include "Lumetra/curve/curve_params.h"
#include "Lumetra/curve/keyfile_internal.h"
#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/der.h"
#include "Lumetra/hex.h"
#include "Lumetra/keyfile.h"
#include "Lumetra/pem.h"
#include "Lumetra/signed_object.h"
#include "Lumetra/wipe.h"

namespace ossl {
// Turns the bytes of a key file or certificate into a Key, or into an Error that says what was
// found instead. The public readers run in guarded, which catches a Refusal thrown at any depth.
// read_any tries hex text, PEM, DER and raw bytes in that order; PEM and DER go on to key_from,
// which picks a parser by structure and ends in private_key_of or public_key_of. A raw or hex key
// comes back without a curve, and the reader then checks its length and gives it the expected one.
LUMETRA_OSSL_DELETER(EC_KEY, EC_KEY_free);                            // clears the private scalar
LUMETRA_OSSL_DELETER(PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free);  // clears the key octets
LUMETRA_OSSL_DELETER(X509_SIG, X509_SIG_free);
}  // namespace ossl

namespace lumetra::keyfile {

using Bytes = std::vector<std::uint8_t>;
using ecparams::recognise_curve;

namespace detail {

// The length and the curve keep their defaults; the few refusals that know them set them before
// throwing, and guarded copies all four fields to the Error.
Refusal::Refusal(Problem p, std::string t) : problem(p), text(std::move(t)) {}

// OPENSSL_cleanse is used because a plain memset of memory about to be freed may be optimised
// away. The vector keeps its size, so callers that go on using it have to clear or replace it.
void wipe(Bytes& bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace detail

using detail::parse_whole;
using detail::Refusal;

namespace {

bool is_private(Structure s) {
  return s == Structure::EcPrivateKey || s == Structure::PrivateKeyInfo ||
         s == Structure::EncryptedPrivateKey;
}

// Which of our curves |group| is; UnknownCurve naming the curve otherwise.
const Curve& curve_of(const EC_GROUP* group) {
  // recognise_curve decides, not the name, so a curve spelled out by its parameters is found as
  // well. The OpenSSL name serves only for the text of the refusal.
  if (const Curve* curve = recognise_curve(group)) return *curve;
  const int nid = EC_GROUP_get_curve_name(group);
  const char* name = nid != NID_undef ? OBJ_nid2sn(nid) : nullptr;
  throw Refusal(Problem::UnknownCurve,
                " holds a key on " +
                    (name != nullptr ? std::string("the curve ") + name : std::string("a curve")) +
                    ", neither sm2 nor ecc512");
}

// Named needs both the encoding flag and a known curve name: with the flag but without a name
// there is nothing to name, and the parameters count as explicit.
Parameters parameters_of(const EC_GROUP* group) {
  return (EC_GROUP_get_asn1_flag(group) & OPENSSL_EC_NAMED_CURVE) != 0 &&
                 EC_GROUP_get_curve_name(group) != NID_undef
             ? Parameters::Named
             : Parameters::Explicit;
}

Parameters parameters_of(ecparams::ParameterForm form) {
  return form == ecparams::ParameterForm::Explicit ? Parameters::Explicit : Parameters::Named;
}

// The curve named or spelled out in an algorithm identifier's parameters
// (id-ecPublicKey, or the SM2 algorithm with or without parameters).
ecparams::CurveParameters group_of(const X509_ALGOR* algorithm) {
  ecparams::CurveParameters parameters = ecparams::read_curve_parameters(algorithm);
  if (!parameters.elliptic) {
    // When the name equals the dotted identifier there is no real name to show, and the text falls
    // back to a plain "a key".
    const bool named = parameters.algorithm_name != parameters.algorithm_oid;
    throw Refusal(Problem::NotEllipticCurve,
                  " holds " + (named ? std::string("an ") + parameters.algorithm_name : "a") +
                      " key, not an elliptic-curve key");
  }
  if (!parameters.group) {
    throw Refusal(Problem::Damaged, " holds curve parameters that cannot be read");
  }
  // The group is owned by the returned value, so callers keep that object for as long as they use
  // the group.
  return parameters;
}

// d of |key| as w bytes of its curve.
Key private_key_of(const EC_KEY* key) {
  // Every pointer got with get0 is borrowed from |key|, and the result holds copies, so the key
  // may be freed as soon as this returns.
  const EC_GROUP* group = EC_KEY_get0_group(key);
  if (group == nullptr) {
    throw Refusal(Problem::Damaged, " holds a private key without curve parameters");
  }
  const Curve& curve = curve_of(group);
  const BIGNUM* d = EC_KEY_get0_private_key(key);
  const std::size_t w = curve.width();
  // The width is checked before the conversion, because BN_bn2binpad fails on a number that does
  // not fit. The upper limit of d is left to read_private_key, which knows the order of the curve.
  if (d == nullptr || BN_is_zero(d) || static_cast<std::size_t>(BN_num_bytes(d)) > w) {
    throw Refusal(Problem::Damaged,
                  " holds no usable " + std::string(curve.name()) + " private key");
  }
  Key result;
  result.curve = &curve;
  result.parameters = parameters_of(group);
  result.bytes.resize(w);
  // Pads on the left with zeros: on sm2, where w is 32, d = 5 becomes 31 zero bytes and then 05.
  // Callers rely on the fixed width.
  BN_bn2binpad(d, result.bytes.data(), static_cast<int>(w));
  // The public key as the file writes it: OpenSSL computes one for a file
  // without it, which the encoding flag tells apart.
  const EC_POINT* q = EC_KEY_get0_public_key(key);
  // public_key stays empty when the file has no public key or when the point cannot be written
  // out; neither is a reason to refuse the private key.
  if (q != nullptr && (EC_KEY_get_enc_flags(key) & EC_PKEY_NO_PUBKEY) == 0) {
    std::vector<std::uint8_t> octets(1 + 2 * w);
    if (EC_POINT_point2oct(group, q, POINT_CONVERSION_UNCOMPRESSED, octets.data(), octets.size(),
                           nullptr) == octets.size()) {
      // Drops the leading 04 that marks an uncompressed point, leaving x || y in 2 * w bytes.
      result.public_key.assign(octets.begin() + 1, octets.end());
    }
  }
  return result;
}

// A PKCS #8 PrivateKeyInfo: its algorithm's curve and the ECPrivateKey inside.
Key private_key_of(const PKCS8_PRIV_KEY_INFO* info) {
  const ASN1_OBJECT* oid = nullptr;
  const unsigned char* inner = nullptr;
  int inner_length = 0;
  const X509_ALGOR* algorithm = nullptr;
  // All four results point into |info|, which the caller has to keep alive.
  if (PKCS8_pkey_get0(&oid, &inner, &inner_length, &algorithm, info) != 1 || algorithm == nullptr) {
    throw Refusal(Problem::Damaged, " holds a damaged private key");
  }
  ecparams::CurveParameters parameters = group_of(algorithm);
  auto key = ossl::adopt(EC_KEY_new());
  if (!key) throw std::bad_alloc();
  // The group has to be set before the inner key is parsed: a PKCS #8 file normally states its
  // curve only in the algorithm, and an ECPrivateKey without parameters cannot be read on its own.
  if (EC_KEY_set_group(key.get(), parameters.group.get()) != 1) {
    throw Refusal(Problem::Damaged, " holds curve parameters that cannot be used");
  }
  // The inner ECPrivateKey may repeat the parameters or leave them out; the
  // key keeps the algorithm's group when it leaves them out.
  EC_KEY* target = key.get();
  // The parser fills the existing key through |target|, and |key| stays its owner. It also moves
  // |p| forward, so comparing |p| with the end refuses bytes left over after the ECPrivateKey.
  const unsigned char* p = inner;
  if (d2i_ECPrivateKey(&target, &p, inner_length) == nullptr || p != inner + inner_length) {
    throw Refusal(Problem::Damaged, " holds a damaged private key");
  }
  Key result = private_key_of(key.get());
  // Replaces the form that private_key_of read from the group, so that the report says how the
  // PKCS #8 algorithm itself writes the curve.
  result.parameters = parameters_of(parameters.form);
  return result;
}

// x || y of a SubjectPublicKeyInfo's point, on its curve.
// |x509|: the key of a certificate, where the named SM2 curve over a point
// of ECC512's size names an ECC512 key (signed_object::x509_key_curve).
Key public_key_of(const X509_PUBKEY* info, bool x509 = false) {
  ASN1_OBJECT* oid = nullptr;
  const unsigned char* octets = nullptr;
  int length = 0;
  X509_ALGOR* algorithm = nullptr;
  if (X509_PUBKEY_get0_param(&oid, &octets, &length, &algorithm, info) != 1 ||
      algorithm == nullptr) {
    throw Refusal(Problem::Damaged, " holds a damaged public key");
  }
  ecparams::CurveParameters parameters = group_of(algorithm);
  const EC_GROUP* group = parameters.group.get();
  // The curve by the parameters alone. It may be replaced below for a certificate, but |group|
  // always belongs to this one.
  const Curve& named = curve_of(group);
  Key result;
  result.parameters = parameters_of(parameters.form);
  const Curve* chosen = &named;
  // The length of the point decides here, so it is checked to be positive before the cast to
  // size_t. A null answer keeps the named curve.
  if (x509 && length > 0) {
    const Curve* key_curve = signed_object::x509_key_curve(
        &named, result.parameters == Parameters::Explicit, static_cast<std::size_t>(length));
    if (key_curve != nullptr) chosen = key_curve;
  }
  const Curve& curve = *chosen;
  const std::size_t w = curve.width();
  result.curve = &curve;
  result.structure = Structure::PublicKeyInfo;
  result.bytes.resize(2 * w);
  // The uncompressed form is taken as it is, like a raw 04 || x || y; the
  // operation checks the point. Other forms are decoded on the curve.
  if (length > 0 && static_cast<std::size_t>(length) == 1 + 2 * w && octets[0] == 0x04) {
    std::memcpy(result.bytes.data(), octets + 1, 2 * w);
    return result;
  }
  // |group| is the group of the named curve, so decoding a point for the other curve with it would
  // be wrong; the refusal has to come before the OpenSSL calls.
  if (&curve != &named) {
    // Only the uncompressed form tells the curves apart by size.
    throw Refusal(Problem::Damaged, " holds a public key that is not a point of the " +
                                        std::string(curve.name()) + " curve");
  }
  auto ctx = ossl::adopt(BN_CTX_new());
  auto point = ossl::adopt(EC_POINT_new(group));
  auto x = ossl::adopt(BN_new());
  auto y = ossl::adopt(BN_new());
  if (!ctx || !point || !x || !y) throw std::bad_alloc();
  // EC_POINT_oct2point recovers y from a compressed point and fails when the point is not on the
  // curve. The coordinates are then padded to w bytes each, so that y always starts at offset w.
  if (length <= 0 ||
      EC_POINT_oct2point(group, point.get(), octets, static_cast<std::size_t>(length), ctx.get()) !=
          1 ||
      EC_POINT_get_affine_coordinates(group, point.get(), x.get(), y.get(), ctx.get()) != 1 ||
      BN_bn2binpad(x.get(), result.bytes.data(), static_cast<int>(w)) < 0 ||
      BN_bn2binpad(y.get(), result.bytes.data() + w, static_cast<int>(w)) < 0) {
    throw Refusal(Problem::Damaged, " holds a public key that is not a point of the " +
                                        std::string(curve.name()) + " curve");
  }
  return result;
}

// The phrase is asked for only at the moment it is needed, so a file that is not encrypted never
// triggers the callback. The reference returned is to the callback's own string, which has to
// outlive the decryption. A null pointer means that there is no phrase; an empty string is passed
// on as it is.
const std::string& require_pass_phrase(const PassPhrase& pass) {
  const std::string* phrase = pass ? pass() : nullptr;
  if (phrase == nullptr)
    throw Refusal(Problem::NeedPassPhrase, " is encrypted: give its pass phrase");
  return *phrase;
}

// One answer for two causes, as a failed decryption cannot tell a wrong phrase from damaged
// ciphertext.
[[noreturn]] void wrong_pass_phrase() {
  throw Refusal(Problem::WrongPassPhrase,
                " cannot be decrypted: wrong pass phrase, or a damaged file");
}

enum class Want { PrivateKey, PublicKey };

const char* key_noun(Want want) { return want == Want::PrivateKey ? "private" : "public"; }

// Refuses a structure that is not a key of |want|.
void require_kind(Structure structure, Want want) {
  // Certificates and requests are refused for either kind. After those two, a public key offered
  // as private and a private key offered as public get texts of their own, so once this returns
  // the structure fits |want|.
  if (structure == Structure::Certificate) {
    throw Refusal(Problem::Certificate,
                  std::string(" holds a certificate, not a ") + key_noun(want) + " key");
  }
  if (structure == Structure::Request) {
    throw Refusal(Problem::Request,
                  std::string(" holds a certificate request, not a ") + key_noun(want) + " key");
  }
  if (want == Want::PrivateKey && structure == Structure::PublicKeyInfo) {
    throw Refusal(Problem::PublicKey, " holds a public key, not a private key");
  }
  if (want == Want::PublicKey && is_private(structure)) {
    throw Refusal(Problem::PrivateKey, " holds a private key; give the public key");
  }
}

// The key in |der|, a structure of |want|.
Key key_from(Structure structure, const Bytes& der, Want want, const PassPhrase& pass) {
  // The kind comes first, so a file of the wrong kind is named as such, not called damaged, and no
  // pass phrase is asked for it. The strict DER check follows because the d2i parsers below also
  // take looser encodings.
  require_kind(structure, want);
  const auto damaged = []() { return Refusal(Problem::Damaged, " holds a damaged key"); };
  detail::require_der_key(structure, der.data(), der.size(), "");
  switch (structure) {
    case Structure::EcPrivateKey: {
      auto key = parse_whole<EC_KEY>(der.data(), der.size(), d2i_ECPrivateKey);
      if (!key) throw damaged();
      return private_key_of(key.get());
    }
    case Structure::PrivateKeyInfo: {
      auto info = parse_whole<PKCS8_PRIV_KEY_INFO>(der.data(), der.size(), d2i_PKCS8_PRIV_KEY_INFO);
      if (!info) throw damaged();
      return private_key_of(info.get());
    }
    case Structure::EncryptedPrivateKey: {
      // Parsed only to see that the container is whole before the user is asked for a phrase. The
      // decryption works from the DER bytes, not from this object.
      auto sealed = parse_whole<X509_SIG>(der.data(), der.size(), d2i_X509_SIG);
      if (!sealed) throw damaged();
      const std::string& phrase = require_pass_phrase(pass);
      Bytes plain = detail::decrypt_private_key_info(der.data(), der.size(), phrase);
      WipeOnExit wipe(plain);
      // A wrong pass phrase gives bytes that are no PrivateKeyInfo at all;
      // one that reads as BER but not as DER is refused as such.
      auto info =
          parse_whole<PKCS8_PRIV_KEY_INFO>(plain.data(), plain.size(), d2i_PKCS8_PRIV_KEY_INFO);
      // The parse comes before the DER check on purpose: bytes from a wrong phrase should give
      // WrongPassPhrase, not a complaint about their encoding. An empty result of the decryption
      // ends here too.
      if (!info) wrong_pass_phrase();
      detail::require_der_key(Structure::PrivateKeyInfo, plain.data(), plain.size(),
                              " (decrypted)");
      Key key = private_key_of(info.get());
      // Set here because private_key_of sees only the decrypted contents. The structure is set by
      // the callers, so it remains that of the encrypted container.
      key.encrypted = true;
      return key;
    }
    case Structure::PublicKeyInfo: {
      auto info = parse_whole<X509_PUBKEY>(der.data(), der.size(), d2i_X509_PUBKEY);
      if (!info) throw damaged();
      return public_key_of(info.get());
    }
    // require_kind has already refused these two; the cases are listed so that the switch names
    // every structure.
    case Structure::Certificate:
    case Structure::Request:
      break;
  }
  throw damaged();
}

// A label that structure_of_label does not know is never wanted, whichever kind is asked for.
bool wanted_label(const std::string& label, Want want) {
  Structure s;
  if (!structure_of_label(label, &s)) return false;
  return want == Want::PrivateKey ? is_private(s) : s == Structure::PublicKeyInfo;
}

Key key_from_pem(const std::uint8_t* data, std::size_t length, Want want, const PassPhrase& pass) {
  const pem::Blocks blocks = pem::read_blocks(data, length);
  if (blocks.status == pem::Status::TooLarge) throw Refusal(Problem::TooLarge, " is too large");
  // The block is chosen by its label: the first block of a key of the kind
  // wanted; without one, the first block that is not curve parameters says
  // what the file holds instead.
  const pem::Block* chosen = nullptr;
  // The order of blocks matters only among keys of the wanted kind. In a file with a certificate
  // and then a private key, a search for the private key passes over the certificate and takes the
  // second block.
  for (const pem::Block& block : blocks.blocks) {
    if (wanted_label(block.label, want)) {
      chosen = &block;
      break;
    }
  }
  if (chosen == nullptr) {
    // Reached when no block is of the wanted kind. Curve parameters are passed over because they
    // often stand before a key and would say nothing useful about the file.
    for (const pem::Block& block : blocks.blocks) {
      if (!pem::is_parameters(block)) {
        chosen = &block;
        break;
      }
    }
  }
  if (chosen == nullptr) {
    throw Refusal(Problem::BadPem, " looks like PEM but holds no readable key block (cut short?)");
  }
  Structure structure;
  if (!structure_of_label(chosen->label, &structure)) {
    throw Refusal(Problem::UnknownLabel, " holds a PEM block labelled '" + chosen->label +
                                             "', not a key file lumetra reads");
  }
  // Before the block is opened, so that asking for the public key of an encrypted private key
  // gives a refusal and not a request for a phrase.
  require_kind(structure, want);
  Key key;
  // A traditional SEC 1 block may be encrypted as its headers say
  // (Proc-Type, DEK-Info); its body is decrypted in place.
  if (structure == Structure::EcPrivateKey) {
    const detail::Sec1Opened opened = detail::open_sec1_block(*chosen, pass);
    if (opened.encrypted) {
      auto ec = parse_whole<EC_KEY>(opened.der.data(), opened.der.size(), d2i_ECPrivateKey);
      // The same order as in key_from: what cannot be parsed counts as a wrong phrase, and only
      // what parses is held to strict DER.
      if (!ec) wrong_pass_phrase();
      detail::require_der_key(Structure::EcPrivateKey, opened.der.data(), opened.der.size(),
                              " (decrypted)");
      key = private_key_of(ec.get());
      key.encrypted = true;
    }
  }
  // Empty bytes mean that the branch above did not read a key, since a key it read has w bytes.
  // This takes in plain SEC 1 blocks and all the other structures.
  if (key.bytes.empty()) key = key_from(structure, chosen->body, want, pass);
  key.structure = structure;
  key.form = Form::Pem;
  return key;
}

// Hex digits of either case with white space anywhere, at least one digit:
// the bytes they spell; nothing for any other text.
std::optional<Bytes> hex_text(const std::uint8_t* data, std::size_t length) {
  HexText text = read_hex_text(data, length);
  if (text.kind == HexText::Kind::NotHex) return std::nullopt;
  // An odd count is refused here instead of falling through to the raw form, where the text would
  // be reported only as a key of the wrong length. For example 63 digits are one short of a
  // 32-byte key.
  if (text.kind == HexText::Kind::OddDigits) {
    Refusal refusal(Problem::OddHexDigits,
                    ": odd number of hex digits (" + std::to_string(text.digits) + "), cut short?");
    refusal.length = text.digits;
    throw refusal;
  }
  // A member of a local is not moved on return by itself; without std::move the key bytes would be
  // copied and the first copy left behind.
  return std::move(text.bytes);
}

// The key of a file's bytes in any of the forms, before the checks of the
// raw forms' lengths.
Key read_any(const std::uint8_t* data, std::size_t length, Want want, const PassPhrase& pass) {
  Key key;
  // Hex is tried first and raw bytes last, because the raw form accepts anything. So 64 hex digits
  // always mean 32 bytes, never a 64-byte raw key. The curve is left unset here and in the raw
  // form, which is how the readers know that the length is still to be checked.
  if (std::optional<Bytes> text = hex_text(data, length)) {
    key.form = Form::HexText;
    key.bytes = std::move(*text);
    return key;
  }
  if (pem::looks_like_pem(data, length)) return key_from_pem(data, length, want, pass);
  Structure structure;
  if (identify(data, length, &structure)) {
    Bytes der(data, data + length);
    // This copy may hold a private key, so it is wiped also when key_from throws.
    WipeOnExit wipe(der);
    key = key_from(structure, der, want, pass);
    key.structure = structure;
    key.form = Form::Der;
    return key;
  }
  key.form = Form::Raw;
  key.bytes.reserve(length);
  key.bytes.assign(data, data + length);
  return key;
}

void require_curve(const Key& key, const Curve& expected) {
  // Curves are compared by address, so both sides have to be the library's own Curve objects and
  // not copies. A key without a curve passes, as its reader will give it the expected one.
  if (key.curve == nullptr || key.curve == &expected) return;
  Refusal refusal(Problem::OtherCurve, " holds an " + std::string(key.curve->name()) +
                                           " key but the curve is " + std::string(expected.name()));
  // Lets the caller see which curve the key is on without taking the text apart.
  refusal.curve = key.curve;
  throw refusal;
}

template <typename Body>
Result guarded(Body&& body) {
  // Only a Refusal becomes an Error; other exceptions, such as std::bad_alloc, go through to the
  // caller. The thread's OpenSSL error queue is cleared after success and refusal alike, because
  // parsers tried in vain leave entries there.
  Result result;
  ossl::ErrorMark mark;
  try {
    result.key = body();
  } catch (const Refusal& refusal) {
    result.error.problem = refusal.problem;
    result.error.text = refusal.text;
    result.error.length = refusal.length;
    result.error.curve = refusal.curve;
    result.key = Key();
  }
  ERR_clear_error();
  return result;
}

}  // namespace

// Clears |bytes| whether the key is private or public. The vector's own destructor would free the
// memory without clearing it.
Key::~Key() { detail::wipe(bytes); }

// Takes over the buffer instead of copying it, so the secret stays in one place and the key moved
// from has nothing left to wipe.
Key::Key(Key&& other) noexcept
    : curve(other.curve),
      structure(other.structure),
      form(other.form),
      parameters(other.parameters),
      encrypted(other.encrypted),
      bytes(std::move(other.bytes)),
      public_key(std::move(other.public_key)) {
  other.bytes.clear();
}

Key& Key::operator=(Key&& other) noexcept {
  if (this != &other) {
    // The old secret has to be cleared before the vector is assigned, because the assignment frees
    // or replaces its buffer without wiping it. The test for self-assignment keeps this from
    // destroying the key's own bytes.
    detail::wipe(bytes);
    curve = other.curve;
    structure = other.structure;
    form = other.form;
    parameters = other.parameters;
    encrypted = other.encrypted;
    bytes = std::move(other.bytes);
    other.bytes.clear();
    public_key = std::move(other.public_key);
  }
  return *this;
}

Result read_private_key(const std::uint8_t* data, std::size_t length, const Curve& expected,
                        const PassPhrase& pass) {
  return guarded([&]() {
    Key key = read_any(data, length, Want::PrivateKey, pass);
    require_curve(key, expected);
    const std::size_t w = expected.width();
    if (key.curve == nullptr) {
      // Only raw and hex keys get here; a key file has been brought to the width of its curve by
      // private_key_of. The check has to stand before the range check, which is given only a
      // pointer and no length.
      if (key.bytes.size() != w) {
        Refusal refusal(Problem::WrongLength,
                        " is not a " + std::string(expected.name()) + " private key: it holds " +
                            std::to_string(key.bytes.size()) + " bytes, not " + std::to_string(w) +
                            " raw bytes, their hex text or a key file");
        refusal.length = key.bytes.size();
        throw refusal;
      }
      key.curve = &expected;
    }
    // Applies to every form, key files included. It comes after require_curve, since the range
    // depends on the order of the expected curve.
    if (!expected.private_key_in_range(key.bytes.data())) {
      throw Refusal(Problem::OutOfRange,
                    ": a private key d lies in 1 to n - 2 (n the order of the " +
                        std::string(expected.name()) + " curve)");
    }
    return key;
  });
}

Result read_public_key(const std::uint8_t* data, std::size_t length, const Curve& expected) {
  return guarded([&]() {
    // An empty callback will do: private structures are refused by require_kind before a phrase
    // could be needed.
    Key key = read_any(data, length, Want::PublicKey, PassPhrase());
    require_curve(key, expected);
    // A key from a file is already x || y on its curve; what follows deals with the raw and hex
    // forms.
    if (key.curve != nullptr) return key;
    const std::size_t w = expected.width();
    // For sm2, w is 32: 65 bytes have to start with 04, which is removed, 64 bytes are taken as x
    // || y, and any other length is refused. All forms therefore end with 2 * w bytes.
    if (key.bytes.size() == 2 * w + 1) {
      if (key.bytes.front() != 0x04) {
        throw Refusal(Problem::Missing04,
                      ": a " + std::to_string(2 * w + 1) + "-byte public key must start with 04");
      }
      key.bytes.erase(key.bytes.begin());
    } else if (key.bytes.size() != 2 * w) {
      Refusal refusal(Problem::WrongLength, ": a " + std::string(expected.name()) +
                                                " public key is " + std::to_string(2 * w) +
                                                " bytes (x || y) or " + std::to_string(2 * w + 1) +
                                                " (04 || x || y), got " +
                                                std::to_string(key.bytes.size()));
      refusal.length = key.bytes.size();
      throw refusal;
    }
    key.curve = &expected;
    return key;
  });
}

Result read_certificate_public_key(const std::uint8_t* data, std::size_t length) {
  // Unlike the other two readers this one expects no particular curve: it returns the curve that
  // the certificate's key is on.
  return guarded([&]() {
    Bytes der;
    WipeOnExit wipe(der);
    Form form = Form::Der;
    if (pem::looks_like_pem(data, length)) {
      const pem::Blocks blocks = pem::read_blocks(data, length);
      // Picks the first block with one of these labels, so a private key or other blocks in front
      // of the certificate do no harm.
      const pem::Block* block = pem::find(blocks, {"CERTIFICATE", "X509 CERTIFICATE"});
      if (block == nullptr) {
        throw Refusal(Problem::BadPem, " holds no readable CERTIFICATE block");
      }
      der = block->body;
      form = Form::Pem;
    } else {
      der.assign(data, data + length);
    }
    auto cert = parse_whole<X509>(der.data(), der.size(), d2i_X509);
    if (!cert) throw Refusal(Problem::NotAKey, " is no certificate lumetra reads");
    // Borrowed from |cert|, which lives until the end of the lambda; public_key_of copies what it
    // needs.
    const X509_PUBKEY* info = X509_get_X509_PUBKEY(cert.get());
    if (info == nullptr) throw Refusal(Problem::Damaged, " holds a damaged public key");
    Key key = public_key_of(info, /*x509=*/true);
    key.structure = Structure::Certificate;
    key.form = form;
    return key;
  });
}

// Tries one parser after another and takes the first that accepts the input. The leading fields
// keep the types apart: an ECPrivateKey has an OCTET STRING after its version where a
// PrivateKeyInfo has a SEQUENCE, and after an algorithm an encrypted key has an OCTET STRING where
// a public key has a BIT STRING.
bool identify(const std::uint8_t* der, std::size_t length, Structure* structure) {
  Structure found;
  if (parse_whole<EC_KEY>(der, length, d2i_ECPrivateKey)) {
    found = Structure::EcPrivateKey;
  } else if (parse_whole<PKCS8_PRIV_KEY_INFO>(der, length, d2i_PKCS8_PRIV_KEY_INFO)) {
    found = Structure::PrivateKeyInfo;
  } else if (parse_whole<X509_SIG>(der, length, d2i_X509_SIG)) {
    found = Structure::EncryptedPrivateKey;
  } else if (parse_whole<X509_PUBKEY>(der, length, d2i_X509_PUBKEY)) {
    found = Structure::PublicKeyInfo;
  } else if (parse_whole<X509>(der, length, d2i_X509)) {
    found = Structure::Certificate;
  } else if (parse_whole<X509_REQ>(der, length, d2i_X509_REQ)) {
    found = Structure::Request;
  } else {
    // Each parser that fails leaves errors in OpenSSL's queue, so it is cleared on both ways out.
    // |structure| is written only on success and may be null.
    ERR_clear_error();
    return false;
  }
  ERR_clear_error();
  if (structure != nullptr) *structure = found;
  return true;
}

// Labels are compared exactly, case included. The label only says how the body is to be parsed;
// whether the body really has that structure is found out by key_from.
bool structure_of_label(const std::string& label, Structure* structure) {
  Structure found;
  // OpenSSL's own tools label an SM2 key's SEC 1 form "SM2 PRIVATE KEY".
  if (label == "EC PRIVATE KEY" || label == "SM2 PRIVATE KEY") {
    found = Structure::EcPrivateKey;
  } else if (label == "PRIVATE KEY") {
    found = Structure::PrivateKeyInfo;
  } else if (label == "ENCRYPTED PRIVATE KEY") {
    found = Structure::EncryptedPrivateKey;
  } else if (label == "PUBLIC KEY") {
    found = Structure::PublicKeyInfo;
  } else if (label == "CERTIFICATE" || label == "X509 CERTIFICATE" ||
             label == "TRUSTED CERTIFICATE") {
    found = Structure::Certificate;
  } else if (label == "CERTIFICATE REQUEST" || label == "NEW CERTIFICATE REQUEST") {
    found = Structure::Request;
  } else {
    return false;
  }
  if (structure != nullptr) *structure = found;
  return true;
}

}  // namespace lumetra::keyfile
