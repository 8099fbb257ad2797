// `show` for key files: SEC 1 ECPrivateKey (also in the traditional
// encrypted PEM form), PKCS #8 PrivateKeyInfo and EncryptedPrivateKeyInfo,
// SubjectPublicKeyInfo. The SEC 1 form is read with EC_KEY, deprecated in
// OpenSSL 3; it is confined to this file and cli_keyfile.cpp.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/wipe.h"
#include "cli_curve_id.h"
#include "cli_der.h"
#include "cli_keyfile.h"
#include "show_kinds.h"
#include "show_pubkey.h"

namespace ossl {
// Let ossl::adopt free these types, so the throwing paths below release them too.
LUMETRA_OSSL_DELETER(EC_KEY, EC_KEY_free);
LUMETRA_OSSL_DELETER(PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free);
LUMETRA_OSSL_DELETER(X509_SIG, X509_SIG_free);
}  // namespace ossl

namespace lumetra::cli {
namespace {

const char* structure_name(KeyFileStructure s) {
  switch (s) {
    case KeyFileStructure::EcPrivateKey:
      return "SEC1 EC PRIVATE KEY";
    case KeyFileStructure::PrivateKeyInfo:
      return "PKCS#8 PRIVATE KEY";
    case KeyFileStructure::EncryptedPrivateKey:
      return "PKCS#8 ENCRYPTED PRIVATE KEY";
    case KeyFileStructure::PublicKeyInfo:
      return "PUBLIC KEY (SubjectPublicKeyInfo)";
    case KeyFileStructure::Certificate:
    case KeyFileStructure::Request:
      break;
  }
  return "";
}

// The key file structure of |input|; nothing for anything else (certificates
// and requests have recognisers of their own).
std::optional<KeyFileStructure> structure_of(const ShowInput& input) {
  // A PEM label, when there is one, decides alone; the bytes are examined only for input without a
  // label.
  const std::optional<KeyFileStructure> s =
      input.pem_label.empty() ? identify_der(input.bytes) : structure_of_label(input.pem_label);
  if (!s || *s == KeyFileStructure::Certificate || *s == KeyFileStructure::Request)
    return std::nullopt;
  return s;
}

// Both helpers throw and never return, so callers may use the pointer they have just tested
// without another branch.
[[noreturn]] void damaged(const char* what) {
  throw UsageError(std::string("the data: a damaged ") + what);
}

// One message covers both causes because they look alike from here: a wrong pass phrase yields bad
// padding or bytes that do not parse, just as a corrupted file does.
[[noreturn]] void cannot_decrypt() {
  throw UsageError("the data cannot be decrypted: wrong pass phrase, or a damaged file");
}

// The parameters of a SEC 1 key's group: named or explicit, and the curve.
const lumetra::Curve* describe_group(const EC_GROUP* group, Report& key) {
  key.set("algorithm", "id-ecPublicKey (1.2.840.10045.2.1)");
  const lumetra::Curve* curve = recognise_curve(group);
  // Both tests are needed. A group read from explicit parameters can still carry the NID of a
  // curve OpenSSL recognised, and only the flag tells that the file spelled the parameters out.
  if ((EC_GROUP_get_asn1_flag(group) & OPENSSL_EC_NAMED_CURVE) != 0 &&
      EC_GROUP_get_curve_name(group) != NID_undef) {
    const int nid = EC_GROUP_get_curve_name(group);
    key.set("parameters", "named");
    ASN1_OBJECT* oid = OBJ_nid2obj(nid);
    key.set("curve_oid", oid_text(oid) + " (" + OBJ_nid2sn(nid) + ")");
  } else {
    key.set("parameters", "explicit");
    key.set("explicit_parameters",
            curve != nullptr ? "equal to the " + std::string(curve->name()) + " domain"
                             : std::string("equal to neither the sm2 nor the ecc512 domain"));
  }
  key.set("curve", curve != nullptr ? std::string(curve->name())
                                    : std::string("unknown (neither sm2 nor ecc512)"));
  // Null for a curve that is neither of the two; describe_private accepts that and reports what it
  // can.
  return curve;
}

// The private scalar of |ec| and the public key: the one in the file,
// checked against [d]G, or [d]G when the file has none.
void describe_private(const EC_KEY* ec, const lumetra::Curve* curve, ShowContext& context,
                      Report& key) {
  const BIGNUM* d = EC_KEY_get0_private_key(ec);
  const EC_GROUP* group = EC_KEY_get0_group(ec);
  const EC_POINT* embedded = EC_KEY_get0_public_key(ec);
  Bytes in_file;
  if (embedded != nullptr && group != nullptr) {
    auto ctx = ossl::adopt(BN_CTX_new());
    // The first call, with no buffer, returns the size and the second fills it. Uncompressed form
    // is asked for whatever the file uses, so the result can be compared byte for byte with the
    // derived point. A failed encoding leaves |in_file| empty, which is then treated as no public
    // key in the file.
    const std::size_t n =
        EC_POINT_point2oct(group, embedded, POINT_CONVERSION_UNCOMPRESSED, nullptr, 0, ctx.get());
    in_file.resize(n);
    if (n == 0 || EC_POINT_point2oct(group, embedded, POINT_CONVERSION_UNCOMPRESSED, in_file.data(),
                                     n, ctx.get()) != n) {
      in_file.clear();
    }
  }
  // The width test must come before the padding below, since BN_bn2binpad fails on a number that
  // does not fit: with a width of 32 bytes, a 33-byte d stops here. The file's public key is still
  // reported, but the scalar is not, even with --reveal.
  if (curve == nullptr || d == nullptr ||
      static_cast<std::size_t>(BN_num_bytes(d)) > curve->width()) {
    key.set("private_key", "present, not a scalar of sm2 or ecc512");
    if (!in_file.empty()) key.set_hex("public_key", in_file);
    return;
  }
  Bytes scalar(curve->width());
  // Declared after |scalar|, so it is destroyed first and wipes the bytes while they still exist,
  // on every way out.
  WipeOnExit wipe(scalar);
  BN_bn2binpad(d, scalar.data(), static_cast<int>(scalar.size()));
  const bool in_range = curve->private_key_in_range(scalar.data());
  key.set("private_key_in_range", in_range);
  Bytes derived(curve->point_length());
  // The order of the operands matters: the public key is computed only from a scalar already found
  // in range. Otherwise |derived| stays unused and no match is reported either way.
  const bool has_derived = in_range && curve->public_key_of(scalar.data(), derived.data()) == RC_OK;
  if (!in_file.empty()) {
    key.set_hex("public_key", in_file);
    key.set("public_key_source", "in the file");
    if (has_derived) key.set("public_key_matches_private_key", in_file == derived);
  } else if (has_derived) {
    key.set_hex("public_key", derived);
    key.set("public_key_source", "computed from the private key (the file holds none)");
  }
  if (context.reveal) {
    key.set_hex("private_key", scalar);
  } else {
    key.set("private_key", "hidden (--reveal prints it)");
  }
}

void describe_sec1(ByteView der, ShowContext& context, Report& report) {
  auto ec = parse_whole<EC_KEY>(der, d2i_ECPrivateKey);
  if (!ec) damaged("EC PRIVATE KEY");
  Report& key = report.object("key");
  const EC_GROUP* group = EC_KEY_get0_group(ec.get());
  // SEC 1 makes the parameters optional, and a bare ECPrivateKey has no other place to name its
  // curve. Inside PKCS #8 the outer algorithm supplies it, as describe_pkcs8 does.
  if (group == nullptr) damaged("EC PRIVATE KEY without curve parameters");
  const lumetra::Curve* curve = describe_group(group, key);
  describe_private(ec.get(), curve, context, key);
}

void describe_pkcs8(const PKCS8_PRIV_KEY_INFO* info, ShowContext& context, Report& report) {
  const ASN1_OBJECT* oid = nullptr;
  const unsigned char* inner = nullptr;
  int inner_length = 0;
  const X509_ALGOR* algorithm = nullptr;
  // The pointers returned here borrow from |info|, which must stay alive until the inner key has
  // been decoded.
  if (PKCS8_pkey_get0(&oid, &inner, &inner_length, &algorithm, info) != 1 || algorithm == nullptr) {
    damaged("PRIVATE KEY");
  }
  Report& key = report.object("key");
  const CurveParameters parameters = read_curve_parameters(algorithm);
  // The inner ECPrivateKey's point tells ECC512 from SM2 under the SM2 OID.
  const lumetra::Curve* curve = describe_parameters(algorithm, 0, key);
  // A key that is not elliptic, or whose group could not be built, is not an error: the report
  // keeps what describe_parameters wrote and says nothing about the private key.
  if (!parameters.elliptic || !parameters.group) return;
  auto ec = ossl::adopt(EC_KEY_new());
  // The group goes in before decoding because the inner ECPrivateKey usually leaves its parameters
  // out, and d2i_ECPrivateKey fails when it has no group from either place.
  if (!ec || EC_KEY_set_group(ec.get(), parameters.group.get()) != 1) {
    damaged("PRIVATE KEY (its curve parameters cannot be used)");
  }
  // d2i_ECPrivateKey fills the object |target| points to instead of allocating one, and does not
  // free it on failure, so |ec| remains the sole owner.
  EC_KEY* target = ec.get();
  const unsigned char* p = inner;
  ossl::ErrorMark mark;
  // Decoding advances |p| past what it consumed, so the second test rejects trailing bytes: a
  // 119-byte structure in an |inner_length| of 121 stops two short and counts as damaged.
  if (d2i_ECPrivateKey(&target, &p, inner_length) == nullptr || p != inner + inner_length) {
    damaged("PRIVATE KEY");
  }
  describe_private(ec.get(), curve, context, key);
}

// The algorithm identifier lies outside the encrypted part, so this needs no pass phrase. Only the
// outer OID is read: for PBES2 that names the scheme, not the cipher held in its parameters.
std::string encryption_of(const X509_SIG* sealed) {
  const X509_ALGOR* algorithm = nullptr;
  X509_SIG_get0(sealed, &algorithm, nullptr);
  const ASN1_OBJECT* oid = nullptr;
  X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
  return oid_name(oid) + " (" + oid_text(oid) + ")";
}

}  // namespace

// Returns false only when structure_of finds no key file, with |report| still untouched. Once a
// structure is recognised, bad contents throw instead.
bool show_key_file(const ShowInput& input, ShowContext& context, Report& report) {
  const std::optional<KeyFileStructure> structure = structure_of(input);
  if (!structure) return false;
  // Key files are read as DER only, whatever OpenSSL's decoders would take;
  // a traditionally encrypted EC PRIVATE KEY once it is decrypted.
  const bool sealed_pem = *structure == KeyFileStructure::EcPrivateKey &&
                          input.pem_headers.find("DEK-Info") != std::string::npos;
  if (!sealed_pem) require_der_key(*structure, input.bytes, "the data");
  report.set("kind", "key file");
  report.set("key_file", structure_name(*structure));
  report.set("form", input.form);
  switch (*structure) {
    case KeyFileStructure::PublicKeyInfo: {
      auto info = parse_whole<X509_PUBKEY>(input.bytes, d2i_X509_PUBKEY);
      if (!info) damaged("PUBLIC KEY");
      report.set("encrypted", false);
      describe_public_key(info.get(), report.object("key"));
      return true;
    }
    case KeyFileStructure::PrivateKeyInfo: {
      auto info = parse_whole<PKCS8_PRIV_KEY_INFO>(input.bytes, d2i_PKCS8_PRIV_KEY_INFO);
      if (!info) damaged("PRIVATE KEY");
      report.set("encrypted", false);
      describe_pkcs8(info.get(), context, report);
      return true;
    }
    case KeyFileStructure::EncryptedPrivateKey: {
      auto sealed = parse_whole<X509_SIG>(input.bytes, d2i_X509_SIG);
      if (!sealed) damaged("ENCRYPTED PRIVATE KEY");
      report.set("encrypted", true);
      report.set("encryption", encryption_of(sealed.get()));
      const Secret* phrase = context.pass.given() ? context.pass.get() : nullptr;
      // A missing pass phrase is not a failure: the encryption is already reported, and "key"
      // becomes a hint in place of the usual object.
      if (phrase == nullptr) {
        report.set("key",
                   "encrypted: give the pass phrase with --password-file or "
                   "--password-stdin to see the curve and the key");
        return true;
      }
      Bytes plain = decrypt_private_key_info(sealed.get(), *phrase);
      WipeOnExit wipe(plain);
      auto info = parse_whole<PKCS8_PRIV_KEY_INFO>(plain, d2i_PKCS8_PRIV_KEY_INFO);
      // Must come before the DER check: garbage from a wrong pass phrase that happens to pass the
      // padding test would otherwise be reported as a badly encoded key.
      if (!info) cannot_decrypt();
      require_der_key(KeyFileStructure::PrivateKeyInfo, plain, "the data (decrypted)");
      describe_pkcs8(info.get(), context, report);
      return true;
    }
    case KeyFileStructure::EcPrivateKey: {
      // A traditional PEM block may be encrypted as its headers say.
      EVP_CIPHER_INFO cipher{};
      // PEM_get_EVP_CIPHER_INFO takes a writable, zero-terminated string, hence the copy with a
      // zero appended.
      Bytes headers(input.pem_headers.begin(), input.pem_headers.end());
      headers.push_back(0);
      ossl::ErrorMark mark;
      if (!input.pem_headers.empty() &&
          PEM_get_EVP_CIPHER_INFO(reinterpret_cast<char*>(headers.data()), &cipher) != 1) {
        throw UsageError("the data: an EC PRIVATE KEY encrypted in a way lumetra cannot read");
      }
      // Still null when there were no headers, since |cipher| starts zeroed, or when the headers
      // name no cipher.
      if (cipher.cipher == nullptr) {
        report.set("encrypted", false);
        // The check at the top is skipped whenever the headers mention DEK-Info; this one covers a
        // block that mentions it and still turns out not to be encrypted.
        require_der_key(*structure, input.bytes, "the data");
        describe_sec1(input.bytes, context, report);
        return true;
      }
      report.set("encrypted", true);
      report.set("encryption", std::string(EVP_CIPHER_get0_name(cipher.cipher)) +
                                   " (traditional PEM encryption)");
      const Secret* phrase = context.pass.given() ? context.pass.get() : nullptr;
      if (phrase == nullptr) {
        report.set("key",
                   "encrypted: give the pass phrase with --password-file or "
                   "--password-stdin to see the curve and the key");
        return true;
      }
      // PEM_do_header decrypts in place, so it works on a copy, which holds the plain key
      // afterwards and is wiped whole.
      Bytes body(input.bytes.begin(), input.bytes.end());
      WipeOnExit wipe(body);
      long length = static_cast<long>(body.size());
      const auto copy = [](char* buffer, int size, int, void* user) -> int {
        const std::string& text = static_cast<const Secret*>(user)->str();
        // A phrase too long for the buffer is refused, not cut, because a shortened one would
        // derive a different key. The -1 makes PEM_do_header fail, which ends in cannot_decrypt.
        if (size < 0 || text.size() > static_cast<std::size_t>(size)) return -1;
        std::memcpy(buffer, text.data(), text.size());
        return static_cast<int>(text.size());
      };
      // |length| goes in as the encrypted size and comes out without the padding. The cast only
      // satisfies the void* parameter; the callback just reads the phrase.
      if (PEM_do_header(&cipher, body.data(), &length, copy, const_cast<Secret*>(phrase)) != 1) {
        cannot_decrypt();
      }
      const ByteView plain(body.data(), static_cast<std::size_t>(length));
      // Parsed here only as a test, then again in describe_sec1. This format has no integrity
      // check, and about one wrong phrase in 256 leaves padding that looks valid, so without this
      // line such a case would be blamed on the file's encoding.
      if (!parse_whole<EC_KEY>(plain, d2i_ECPrivateKey)) cannot_decrypt();
      require_der_key(KeyFileStructure::EcPrivateKey, plain, "the data (decrypted)");
      describe_sec1(plain, context, report);
      return true;
    }
    case KeyFileStructure::Certificate:
    case KeyFileStructure::Request:
      break;  // not returned by structure_of
  }
  return false;
}

}  // namespace lumetra::cli
