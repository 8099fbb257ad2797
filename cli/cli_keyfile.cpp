// The explicit-parameter key forms are read with EC_KEY, deprecated in
// OpenSSL 3; it is confined to this file.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "cli_keyfile.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/der.h"
#include "Lumetra/wipe.h"
#include "cli_curve_id.h"
#include "cli_der.h"

namespace ossl {
LUMETRA_OSSL_DELETER(EC_KEY, EC_KEY_free);                            // clears the private scalar
LUMETRA_OSSL_DELETER(PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free);  // clears the key octets
LUMETRA_OSSL_DELETER(X509_SIG, X509_SIG_free);
}  // namespace ossl

namespace lumetra::cli {
namespace {

bool is_private(KeyFileStructure s) {
  return s == KeyFileStructure::EcPrivateKey || s == KeyFileStructure::PrivateKeyInfo ||
         s == KeyFileStructure::EncryptedPrivateKey;
}

// Failed attempts to read a structure leave entries in OpenSSL's error queue;
// they are cleared on every exit.
class ClearErrorsOnExit {
 public:
  ClearErrorsOnExit() = default;
  ~ClearErrorsOnExit() { ERR_clear_error(); }
  ClearErrorsOnExit(const ClearErrorsOnExit&) = delete;
  ClearErrorsOnExit& operator=(const ClearErrorsOnExit&) = delete;
};

// Which of our curves |group| is; UsageError naming the curve otherwise.
const lumetra::Curve& curve_of(const EC_GROUP* group, const std::string& what) {
  if (const lumetra::Curve* curve = recognise_curve(group)) return *curve;
  const int nid = EC_GROUP_get_curve_name(group);
  const char* name = nid != NID_undef ? OBJ_nid2sn(nid) : nullptr;
  throw UsageError(what + " holds a key on " +
                   (name != nullptr ? std::string("the curve ") + name : std::string("a curve")) +
                   ", neither sm2 nor ecc512");
}

// The curve named or spelled out in an algorithm identifier's parameters
// (id-ecPublicKey, or the SM2 algorithm with or without parameters).
ossl::UniquePtr<EC_GROUP> group_of(const X509_ALGOR* algorithm, const std::string& what) {
  CurveParameters parameters = read_curve_parameters(algorithm);
  if (!parameters.elliptic) {
    const bool named = parameters.algorithm_name != parameters.algorithm_oid;
    throw UsageError(what + " holds " +
                     (named ? std::string("an ") + parameters.algorithm_name : "a") +
                     " key, not an elliptic-curve key");
  }
  if (!parameters.group) throw UsageError(what + " holds curve parameters that cannot be read");
  return std::move(parameters.group);
}

// d of |key| as w bytes of its curve.
KeyFileKey private_key_of(const EC_KEY* key, const std::string& what) {
  const EC_GROUP* group = EC_KEY_get0_group(key);
  if (group == nullptr) throw UsageError(what + " holds a private key without curve parameters");
  const lumetra::Curve& curve = curve_of(group, what);
  const BIGNUM* d = EC_KEY_get0_private_key(key);
  const std::size_t w = curve.width();
  if (d == nullptr || BN_is_zero(d) || static_cast<std::size_t>(BN_num_bytes(d)) > w) {
    throw UsageError(what + " holds no usable " + std::string(curve.name()) + " private key");
  }
  KeyFileKey result{&curve, Bytes(w)};
  BN_bn2binpad(d, result.key.data(), static_cast<int>(w));
  return result;
}

// A PKCS #8 PrivateKeyInfo: its algorithm's curve and the ECPrivateKey inside.
KeyFileKey private_key_of(const PKCS8_PRIV_KEY_INFO* info, const std::string& what) {
  const ASN1_OBJECT* oid = nullptr;
  const unsigned char* inner = nullptr;
  int inner_length = 0;
  const X509_ALGOR* algorithm = nullptr;
  if (PKCS8_pkey_get0(&oid, &inner, &inner_length, &algorithm, info) != 1 || algorithm == nullptr) {
    throw UsageError(what + " holds a damaged private key");
  }
  ossl::UniquePtr<EC_GROUP> group = group_of(algorithm, what);
  auto key = ossl::adopt(EC_KEY_new());
  if (!key) throw std::bad_alloc();
  if (EC_KEY_set_group(key.get(), group.get()) != 1) {
    throw UsageError(what + " holds curve parameters that cannot be used");
  }
  // The inner ECPrivateKey may repeat the parameters or leave them out; the
  // key keeps the algorithm's group when it leaves them out.
  EC_KEY* target = key.get();
  const unsigned char* p = inner;
  if (d2i_ECPrivateKey(&target, &p, inner_length) == nullptr || p != inner + inner_length) {
    throw UsageError(what + " holds a damaged private key");
  }
  return private_key_of(key.get(), what);
}

// x || y of a SubjectPublicKeyInfo's point, on its curve.
KeyFileKey public_key_of(const X509_PUBKEY* info, const std::string& what) {
  ASN1_OBJECT* oid = nullptr;
  const unsigned char* octets = nullptr;
  int length = 0;
  X509_ALGOR* algorithm = nullptr;
  if (X509_PUBKEY_get0_param(&oid, &octets, &length, &algorithm, info) != 1 ||
      algorithm == nullptr) {
    throw UsageError(what + " holds a damaged public key");
  }
  ossl::UniquePtr<EC_GROUP> group = group_of(algorithm, what);
  const lumetra::Curve& curve = curve_of(group.get(), what);
  const std::size_t w = curve.width();
  KeyFileKey result{&curve, Bytes(2 * w)};
  // The uncompressed form is taken as it is, like a raw 04 || x || y; the
  // command checks the point. Other forms are decoded on the curve.
  if (length > 0 && static_cast<std::size_t>(length) == 1 + 2 * w && octets[0] == 0x04) {
    std::memcpy(result.key.data(), octets + 1, 2 * w);
    return result;
  }
  auto ctx = ossl::adopt(BN_CTX_new());
  auto point = ossl::adopt(EC_POINT_new(group.get()));
  auto x = ossl::adopt(BN_new());
  auto y = ossl::adopt(BN_new());
  if (!ctx || !point || !x || !y) throw std::bad_alloc();
  if (length <= 0 ||
      EC_POINT_oct2point(group.get(), point.get(), octets, static_cast<std::size_t>(length),
                         ctx.get()) != 1 ||
      EC_POINT_get_affine_coordinates(group.get(), point.get(), x.get(), y.get(), ctx.get()) != 1 ||
      BN_bn2binpad(x.get(), result.key.data(), static_cast<int>(w)) < 0 ||
      BN_bn2binpad(y.get(), result.key.data() + w, static_cast<int>(w)) < 0) {
    throw UsageError(what + " holds a public key that is not a point of the " +
                     std::string(curve.name()) + " curve");
  }
  return result;
}

int copy_pass_phrase(char* buffer, int size, int /*rwflag*/, void* user) {
  const std::string& phrase = static_cast<const Secret*>(user)->str();
  if (size < 0 || phrase.size() > static_cast<std::size_t>(size)) return -1;
  std::memcpy(buffer, phrase.data(), phrase.size());
  return static_cast<int>(phrase.size());
}

const Secret& require_pass_phrase(const PassPhraseSource& pass, const std::string& what) {
  const Secret* phrase = pass ? pass() : nullptr;
  if (phrase == nullptr) {
    throw UsageError(
        what + " is encrypted: give its pass phrase with --password-file or --password-stdin");
  }
  return *phrase;
}

[[noreturn]] void wrong_pass_phrase(const std::string& what) {
  throw UsageError(what + " cannot be decrypted: wrong pass phrase, or a damaged file");
}

const char* key_noun(KeyKind kind) { return kind == KeyKind::Private ? "private" : "public"; }

// Refuses a structure that is not a key of |kind|.
void require_kind(KeyFileStructure structure, KeyKind kind, const std::string& what) {
  if (structure == KeyFileStructure::Certificate) {
    throw UsageError(what + " holds a certificate, not a " + key_noun(kind) + " key");
  }
  if (structure == KeyFileStructure::Request) {
    throw UsageError(what + " holds a certificate request, not a " + key_noun(kind) + " key");
  }
  if (kind == KeyKind::Private && structure == KeyFileStructure::PublicKeyInfo) {
    throw UsageError(what + " holds a public key, not a private key");
  }
  if (kind == KeyKind::Public && is_private(structure)) {
    throw UsageError(what +
                     " holds a private key; give the public key (keygen --pub-out writes it)");
  }
}

// The key in |der|, a structure of |kind|.
KeyFileKey key_from(KeyFileStructure structure, ByteView der, KeyKind kind, const std::string& what,
                    const PassPhraseSource& pass) {
  require_kind(structure, kind, what);
  const auto damaged = [&]() { return UsageError(what + " holds a damaged key"); };
  require_der_key(structure, der, what);
  switch (structure) {
    case KeyFileStructure::EcPrivateKey: {
      auto key = parse_whole<EC_KEY>(der, d2i_ECPrivateKey);
      if (!key) throw damaged();
      return private_key_of(key.get(), what);
    }
    case KeyFileStructure::PrivateKeyInfo: {
      auto info = parse_whole<PKCS8_PRIV_KEY_INFO>(der, d2i_PKCS8_PRIV_KEY_INFO);
      if (!info) throw damaged();
      return private_key_of(info.get(), what);
    }
    case KeyFileStructure::EncryptedPrivateKey: {
      auto sealed = parse_whole<X509_SIG>(der, d2i_X509_SIG);
      if (!sealed) throw damaged();
      const Secret& phrase = require_pass_phrase(pass, what);
      Bytes plain = decrypt_private_key_info(sealed.get(), phrase);
      WipeOnExit wipe(plain);
      // A wrong pass phrase gives bytes that are no PrivateKeyInfo at all;
      // one that reads as BER but not as DER is refused as such.
      auto info = parse_whole<PKCS8_PRIV_KEY_INFO>(plain, d2i_PKCS8_PRIV_KEY_INFO);
      if (!info) wrong_pass_phrase(what);
      require_der_key(KeyFileStructure::PrivateKeyInfo, plain, what + " (decrypted)");
      return private_key_of(info.get(), what);
    }
    case KeyFileStructure::PublicKeyInfo: {
      auto info = parse_whole<X509_PUBKEY>(der, d2i_X509_PUBKEY);
      if (!info) throw damaged();
      return public_key_of(info.get(), what);
    }
    case KeyFileStructure::Certificate:
    case KeyFileStructure::Request:
      break;
  }
  throw damaged();
}

// One PEM block as OpenSSL's reader hands it over, in memory that is wiped
// when freed.
struct PemBlock {
  char* label = nullptr;
  char* header = nullptr;
  unsigned char* body = nullptr;
  long length = 0;       // of the body; decryption in place shortens it
  long read_length = 0;  // as read, for wiping

  PemBlock() = default;
  ~PemBlock() {
    OPENSSL_secure_free(label);
    OPENSSL_secure_free(header);
    if (body != nullptr) OPENSSL_secure_clear_free(body, static_cast<std::size_t>(read_length));
  }
  PemBlock(const PemBlock&) = delete;
  PemBlock& operator=(const PemBlock&) = delete;
};

KeyFileKey decode_pem(ByteView data, KeyKind kind, const std::string& what,
                      const PassPhraseSource& pass) {
  if (data.size() > static_cast<std::size_t>(INT_MAX)) throw UsageError(what + " is too large");
  auto bio = ossl::adopt(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
  if (!bio) throw std::bad_alloc();
  for (;;) {
    PemBlock block;
    if (PEM_read_bio_ex(bio.get(), &block.label, &block.header, &block.body, &block.length,
                        PEM_FLAG_SECURE | PEM_FLAG_EAY_COMPATIBLE) != 1) {
      throw UsageError(what + " looks like PEM but holds no readable key block (cut short?)");
    }
    block.read_length = block.length;
    const std::string_view label(block.label);
    // "openssl ecparam -genkey" writes the parameters before the key.
    if (label == "EC PARAMETERS" || label == "SM2 PARAMETERS") continue;
    const std::optional<KeyFileStructure> structure = structure_of_label(label);
    if (!structure) {
      throw UsageError(what + " holds a PEM block labelled '" + std::string(label) +
                       "', not a key file lumetra reads");
    }
    require_kind(*structure, kind, what);
    // A traditional SEC 1 block may be encrypted as its headers say
    // (Proc-Type, DEK-Info); its body is decrypted in place.
    EVP_CIPHER_INFO encryption{};
    if (*structure == KeyFileStructure::EcPrivateKey) {
      if (PEM_get_EVP_CIPHER_INFO(block.header, &encryption) != 1) {
        throw UsageError(what + " is encrypted in a way lumetra cannot read");
      }
      if (encryption.cipher != nullptr) {
        const Secret& phrase = require_pass_phrase(pass, what);
        if (PEM_do_header(&encryption, block.body, &block.length, copy_pass_phrase,
                          const_cast<Secret*>(&phrase)) != 1) {
          wrong_pass_phrase(what);
        }
        const ByteView plain(block.body, static_cast<std::size_t>(block.length));
        auto key = parse_whole<EC_KEY>(plain, d2i_ECPrivateKey);
        if (!key) wrong_pass_phrase(what);
        require_der_key(KeyFileStructure::EcPrivateKey, plain, what + " (decrypted)");
        return private_key_of(key.get(), what);
      }
    }
    return key_from(*structure, ByteView(block.body, static_cast<std::size_t>(block.length)), kind,
                    what, pass);
  }
}

// The value of the INTEGER |e| as text: its decimal value when it fits in
// 64 bits, else "a number of N bytes".
std::string integer_text(const lumetra::der::Element& e) {
  if (e.length == 0 || e.length > 8) return "a number of " + std::to_string(e.length) + " bytes";
  std::int64_t value = (e.contents[0] & 0x80) != 0 ? -1 : 0;
  for (std::size_t i = 0; i < e.length; ++i) {
    value = static_cast<std::int64_t>(static_cast<std::uint64_t>(value) << 8) | e.contents[i];
  }
  return std::to_string(value);
}

// The elements of the SEQUENCE |der| (already checked as strict DER).
std::vector<lumetra::der::Element> sequence_elements(ByteView der) {
  std::vector<lumetra::der::Element> elements;
  const std::uint8_t* p = der.data();
  lumetra::der::Element outer;
  if (!lumetra::der::read_element(p, der.data() + der.size(), &outer) || outer.tag != 0x30) {
    return elements;
  }
  const std::uint8_t* q = outer.contents;
  const std::uint8_t* end = outer.contents + outer.length;
  lumetra::der::Element e;
  while (q != end && lumetra::der::read_element(q, end, &e)) elements.push_back(e);
  return elements;
}

// Refuses a version other than |allowed| (one or two values), the first
// element of the SEQUENCE |elements|.
void require_version(const std::vector<lumetra::der::Element>& elements, const char* form,
                     std::initializer_list<std::uint8_t> allowed, const char* expected,
                     const std::string& what) {
  if (elements.empty() || elements[0].tag != 0x02) {
    throw UsageError(what + " holds " + form + " without its version: a damaged key file");
  }
  const lumetra::der::Element& v = elements[0];
  for (std::uint8_t a : allowed) {
    if (v.length == 1 && v.contents[0] == a) return;
  }
  throw UsageError(what + " holds " + form + " version " + integer_text(v) + "; lumetra reads " +
                   expected);
}

void require_der_ec_private_key(ByteView der, const std::string& what) {
  require_version(sequence_elements(der), "an EC PRIVATE KEY", {1}, "version 1 only", what);
}

}  // namespace

void require_der_key(KeyFileStructure structure, ByteView der, const std::string& what) {
  if (const char* problem = lumetra::der::strict_problem(der.data(), der.size())) {
    throw UsageError(what + " is not DER: it holds " + problem);
  }
  switch (structure) {
    case KeyFileStructure::EcPrivateKey:
      require_der_ec_private_key(der, what);
      return;
    case KeyFileStructure::PrivateKeyInfo: {
      const std::vector<lumetra::der::Element> elements = sequence_elements(der);
      require_version(elements, "a PRIVATE KEY", {0, 1}, "version 0 (or 1)", what);
      // SEQUENCE { version, privateKeyAlgorithm, privateKey OCTET STRING, ... }:
      // the key inside an elliptic-curve one is an ECPrivateKey, DER as well
      // (other algorithms' keys are refused by the reader, by name).
      if (elements.size() < 3 || elements[2].tag != 0x04) {
        throw UsageError(what + " holds a damaged PRIVATE KEY");
      }
      const ByteView inner(elements[2].contents, elements[2].length);
      if (inner.empty() || inner[0] != 0x30) return;
      const std::string inside = what + " (the key inside its PRIVATE KEY)";
      if (const char* problem = lumetra::der::strict_problem(inner.data(), inner.size())) {
        throw UsageError(inside + " is not DER: it holds " + problem);
      }
      require_der_ec_private_key(inner, inside);
      return;
    }
    case KeyFileStructure::EncryptedPrivateKey:
    case KeyFileStructure::PublicKeyInfo:
    case KeyFileStructure::Certificate:
    case KeyFileStructure::Request:
      return;  // no version of their own at this level
  }
}

Bytes decrypt_private_key_info(const X509_SIG* sealed, const Secret& phrase) {
  const X509_ALGOR* algorithm = nullptr;
  const ASN1_OCTET_STRING* encrypted = nullptr;
  X509_SIG_get0(sealed, &algorithm, &encrypted);
  if (algorithm == nullptr || encrypted == nullptr) return {};
  ossl::ErrorMark mark;
  unsigned char* plain = nullptr;
  int plain_length = 0;
  if (PKCS12_pbe_crypt_ex(algorithm, phrase.str().data(), static_cast<int>(phrase.str().size()),
                          ASN1_STRING_get0_data(encrypted), ASN1_STRING_length(encrypted), &plain,
                          &plain_length, 0, nullptr, nullptr) == nullptr ||
      plain == nullptr || plain_length <= 0) {
    if (plain != nullptr) OPENSSL_clear_free(plain, static_cast<std::size_t>(std::max(plain_length, 0)));
    return {};
  }
  Bytes result;
  result.reserve(static_cast<std::size_t>(plain_length));
  result.assign(plain, plain + plain_length);
  OPENSSL_clear_free(plain, static_cast<std::size_t>(plain_length));
  return result;
}

std::optional<KeyFileStructure> structure_of_label(std::string_view label) {
  // OpenSSL's own tools label an SM2 key's SEC 1 form "SM2 PRIVATE KEY".
  if (label == "EC PRIVATE KEY" || label == "SM2 PRIVATE KEY")
    return KeyFileStructure::EcPrivateKey;
  if (label == "PRIVATE KEY") return KeyFileStructure::PrivateKeyInfo;
  if (label == "ENCRYPTED PRIVATE KEY") return KeyFileStructure::EncryptedPrivateKey;
  if (label == "PUBLIC KEY") return KeyFileStructure::PublicKeyInfo;
  if (label == "CERTIFICATE" || label == "X509 CERTIFICATE" || label == "TRUSTED CERTIFICATE") {
    return KeyFileStructure::Certificate;
  }
  if (label == "CERTIFICATE REQUEST" || label == "NEW CERTIFICATE REQUEST") {
    return KeyFileStructure::Request;
  }
  return std::nullopt;
}

std::optional<KeyFileStructure> identify_der(ByteView der) {
  if (parse_whole<EC_KEY>(der, d2i_ECPrivateKey)) return KeyFileStructure::EcPrivateKey;
  if (parse_whole<PKCS8_PRIV_KEY_INFO>(der, d2i_PKCS8_PRIV_KEY_INFO)) {
    return KeyFileStructure::PrivateKeyInfo;
  }
  if (parse_whole<X509_SIG>(der, d2i_X509_SIG)) return KeyFileStructure::EncryptedPrivateKey;
  if (parse_whole<X509_PUBKEY>(der, d2i_X509_PUBKEY)) return KeyFileStructure::PublicKeyInfo;
  if (parse_whole<X509>(der, d2i_X509)) return KeyFileStructure::Certificate;
  if (parse_whole<X509_REQ>(der, d2i_X509_REQ)) return KeyFileStructure::Request;
  return std::nullopt;
}

std::optional<KeyFileKey> decode_key_file(ByteView data, KeyKind kind, const std::string& what,
                                          const PassPhraseSource& pass) {
  ClearErrorsOnExit clear;
  if (looks_like_pem(data)) return decode_pem(data, kind, what, pass);
  const std::optional<KeyFileStructure> structure = identify_der(data);
  if (!structure) return std::nullopt;
  return key_from(*structure, data, kind, what, pass);
}

}  // namespace lumetra::cli
