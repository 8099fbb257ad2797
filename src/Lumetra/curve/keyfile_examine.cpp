// The facts of a key file (see Lumetra/keyfile.h). The SEC 1 form is read
// with EC_KEY, deprecated in OpenSSL 3; besides the reader, this file is the
// one that needs it.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <climits>
#include <string>
#include <utility>

#include "Lumetra/curve.h"
#include "Lumetra/curve/curve_params.h"
#include "Lumetra/curve/keyfile_internal.h"
#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/keyfile.h"
#include "Lumetra/wipe.h"

namespace ossl {
// Gathers what can be told about a key file: its structure, curve, encryption, public point and,
// on request, its private scalar. inspect settles the structure from the PEM label or from the
// bytes, and inspect_into checks the DER, decrypts if a phrase is at hand and passes plain DER to
// one of the describe functions. They fill a shared Facts step by step, with the curve before the
// private part, which depends on it. A Refusal thrown on the way is caught in inspect and becomes
// the result's error, so facts found before it are kept. Private octets are held in buffers that
// are wiped on exit.
LUMETRA_OSSL_DELETER(EC_KEY, EC_KEY_free);
LUMETRA_OSSL_DELETER(PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free);
LUMETRA_OSSL_DELETER(X509_SIG, X509_SIG_free);
}  // namespace ossl

namespace lumetra::keyfile {

using detail::parse_whole;
using detail::Refusal;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Being noreturn, it lets callers use a pointer right after testing it, with no return of their
// own.
[[noreturn]] void damaged(const char* what) {
  throw Refusal(Problem::Damaged, std::string(": a damaged ") + what);
}

// One message serves both causes, since a failed decryption cannot tell a wrong phrase from
// altered bytes.
[[noreturn]] void cannot_decrypt() {
  throw Refusal(Problem::WrongPassPhrase,
                " cannot be decrypted: wrong pass phrase, or a damaged file");
}

CurveFacts facts_of(const ecparams::CurveParameters& parameters) {
  CurveFacts facts;
  facts.algorithm_name = parameters.algorithm_name;
  facts.algorithm_oid = parameters.algorithm_oid;
  facts.elliptic = parameters.elliptic;
  facts.form = parameters.form;
  facts.curve_oid = parameters.curve_oid;
  facts.curve_name = parameters.curve_name;
  // Names and OIDs are copied even when there is no group, so an unreadable curve can still be
  // named in a report.
  facts.readable = parameters.group != nullptr;
  facts.curve = ecparams::recognise_curve(parameters.group.get());
  return facts;
}

// The parameters of a SEC 1 key's group: named or explicit, and the curve.
CurveFacts facts_of(const EC_GROUP* group) {
  CurveFacts facts;
  // A SEC 1 key has no AlgorithmIdentifier to read, and the form is elliptic by definition, so
  // these are constants.
  facts.algorithm_name = "id-ecPublicKey";
  facts.algorithm_oid = "1.2.840.10045.2.1";
  facts.elliptic = true;
  facts.readable = true;
  facts.curve = ecparams::recognise_curve(group);
  const int nid = EC_GROUP_get_curve_name(group);
  // Both tests count: a group written with explicit parameters may still carry a curve name inside
  // OpenSSL, and the form should tell how the file spells it.
  if ((EC_GROUP_get_asn1_flag(group) & OPENSSL_EC_NAMED_CURVE) != 0 && nid != NID_undef) {
    facts.form = ParameterForm::Named;
    facts.curve_oid = ecparams::oid_text(OBJ_nid2obj(nid));
    facts.curve_name = OBJ_nid2sn(nid);
  } else {
    facts.form = ParameterForm::Explicit;
  }
  return facts;
}

// The private scalar of |ec| and the public key: the one in the file, and
// [d]G.
PrivateFacts private_facts(const EC_KEY* ec, const Curve* curve, bool want_scalar) {
  // Fills the facts in stages and returns early with what it has. usable says that the scalar fits
  // a recognised curve, in_range that it is a valid private key there, and public_derived is
  // filled if the multiplication also succeeds.
  PrivateFacts facts;
  const BIGNUM* d = EC_KEY_get0_private_key(ec);
  const EC_GROUP* group = EC_KEY_get0_group(ec);
  const EC_POINT* embedded = EC_KEY_get0_public_key(ec);
  if (embedded != nullptr && group != nullptr) {
    auto ctx = ossl::adopt(BN_CTX_new());
    // The call with a null buffer asks for the size: 1 + 2 * 32 = 65 bytes for a point on a
    // 256-bit curve.
    const std::size_t n =
        EC_POINT_point2oct(group, embedded, POINT_CONVERSION_UNCOMPRESSED, nullptr, 0, ctx.get());
    facts.public_in_file.resize(n);
    if (n == 0 || EC_POINT_point2oct(group, embedded, POINT_CONVERSION_UNCOMPRESSED,
                                     facts.public_in_file.data(), n, ctx.get()) != n) {
      facts.public_in_file.clear();
    }
  }
  // A scalar wider than the curve could not be padded to the fixed width below, so it leaves
  // before usable is set.
  if (curve == nullptr || d == nullptr ||
      static_cast<std::size_t>(BN_num_bytes(d)) > curve->width()) {
    return facts;
  }
  facts.usable = true;
  Bytes scalar(curve->width());
  WipeOnExit wipe(scalar);
  // Left-pads with zeros to the curve width: on a 32-byte curve d = 5 becomes 31 zero bytes and
  // then 05.
  BN_bn2binpad(d, scalar.data(), static_cast<int>(scalar.size()));
  facts.in_range = curve->private_key_in_range(scalar.data());
  Bytes derived(curve->point_length());
  if (facts.in_range && curve->public_key_of(scalar.data(), derived.data()) == RC_OK) {
    facts.public_derived = std::move(derived);
  }
  // A copy, because the local buffer is wiped on return. It is handed over even when in_range is
  // false.
  if (want_scalar) facts.scalar = scalar;
  return facts;
}

void describe_sec1(const Bytes& der, bool want_scalar, Facts& facts) {
  auto ec = parse_whole<EC_KEY>(der.data(), der.size(), d2i_ECPrivateKey);
  if (!ec) damaged("EC PRIVATE KEY");
  const EC_GROUP* group = EC_KEY_get0_group(ec.get());
  // The parameters are optional in the SEC 1 syntax, but without a group there is no curve to
  // describe.
  if (group == nullptr) damaged("EC PRIVATE KEY without curve parameters");
  facts.curve = facts_of(group);
  facts.private_key = private_facts(ec.get(), facts.curve.curve, want_scalar);
}

void describe_pkcs8(const Bytes& der, bool want_scalar, Facts& facts) {
  auto info = parse_whole<PKCS8_PRIV_KEY_INFO>(der.data(), der.size(), d2i_PKCS8_PRIV_KEY_INFO);
  if (!info) damaged("PRIVATE KEY");
  const ASN1_OBJECT* oid = nullptr;
  const unsigned char* inner = nullptr;
  int inner_length = 0;
  const X509_ALGOR* algorithm = nullptr;
  if (PKCS8_pkey_get0(&oid, &inner, &inner_length, &algorithm, info.get()) != 1 ||
      algorithm == nullptr) {
    damaged("PRIVATE KEY");
  }
  const ecparams::CurveParameters parameters = ecparams::read_curve_parameters(algorithm);
  facts.curve = facts_of(parameters);
  // For another algorithm, or a curve that cannot be built, the result keeps the algorithm facts
  // and has no private part.
  if (!parameters.elliptic || !parameters.group) return;
  auto ec = ossl::adopt(EC_KEY_new());
  // The ECPrivateKey inside usually omits its parameters, as the outer AlgorithmIdentifier holds
  // them, so the group must be in place before the decoding.
  if (!ec || EC_KEY_set_group(ec.get(), parameters.group.get()) != 1) {
    damaged("PRIVATE KEY (its curve parameters cannot be used)");
  }
  // A non-null target makes d2i fill ec, with its group, instead of creating a new key. target is
  // an alias and owns nothing.
  EC_KEY* target = ec.get();
  const unsigned char* p = inner;
  ossl::ErrorMark mark;
  // The decoder must end exactly at the end of the OCTET STRING; trailing bytes count as damage.
  if (d2i_ECPrivateKey(&target, &p, inner_length) == nullptr || p != inner + inner_length) {
    damaged("PRIVATE KEY");
  }
  facts.private_key = private_facts(ec.get(), facts.curve.curve, want_scalar);
}

void describe_public(const Bytes& der, Facts& facts) {
  auto info = parse_whole<X509_PUBKEY>(der.data(), der.size(), d2i_X509_PUBKEY);
  if (!info) damaged("PUBLIC KEY");
  ASN1_OBJECT* oid = nullptr;
  const unsigned char* octets = nullptr;
  int length = 0;
  X509_ALGOR* algorithm = nullptr;
  if (X509_PUBKEY_get0_param(&oid, &octets, &length, &algorithm, info.get()) != 1 ||
      algorithm == nullptr) {
    return;  // the facts say nothing of the algorithm: it cannot be read
  }
  facts.curve = facts_of(ecparams::read_curve_parameters(algorithm));
  // The octets are kept in the file's own encoding, compressed or not, and are not tested against
  // the curve here.
  if (length > 0) facts.point.assign(octets, octets + length);
}

// No callback and a callback that returns null come to the same: no phrase, which the callers
// report as locked.
const std::string* phrase_of(const PassPhrase& pass) { return pass ? pass() : nullptr; }

void inspect_into(const Bytes& der, const std::string& label, const std::string& headers,
                  const PassPhrase& pass, bool want_scalar, Facts& facts) {
  const Structure structure = facts.structure;
  // Key files are read as DER only; a traditionally encrypted EC PRIVATE KEY
  // once it is decrypted.
  const bool sealed_pem = structure == Structure::EcPrivateKey && !label.empty() &&
                          headers.find("DEK-Info") != std::string::npos;
  // An encrypted PEM body is ciphertext and would fail as DER, so its check waits until after
  // decryption. For an ENCRYPTED PRIVATE KEY this checks the wrapper.
  if (!sealed_pem) detail::require_der_key(structure, der.data(), der.size(), "");
  switch (structure) {
    case Structure::PublicKeyInfo:
      describe_public(der, facts);
      return;
    case Structure::PrivateKeyInfo:
      describe_pkcs8(der, want_scalar, facts);
      return;
    case Structure::EncryptedPrivateKey: {
      auto sealed = parse_whole<X509_SIG>(der.data(), der.size(), d2i_X509_SIG);
      if (!sealed) damaged("ENCRYPTED PRIVATE KEY");
      facts.encrypted = true;
      const X509_ALGOR* algorithm = nullptr;
      X509_SIG_get0(sealed.get(), &algorithm, nullptr);
      const ASN1_OBJECT* oid = nullptr;
      X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
      facts.encryption = ecparams::oid_name(oid) + " (" + ecparams::oid_text(oid) + ")";
      // PBES2's parameters are known without the pass phrase, and whether
      // or not the scheme can be decrypted.
      detail::Pbes2Parameters pbes2;
      if (detail::read_pbes2(der.data(), der.size(), &pbes2)) facts.pbes2 = pbes2.facts;
      const std::string* phrase = phrase_of(pass);
      if (phrase == nullptr) {
        // A missing phrase is not an error: the encryption facts above are returned with locked
        // set.
        facts.locked = true;
        return;
      }
      Bytes plain = detail::decrypt_private_key_info(der.data(), der.size(), *phrase);
      // Set up as soon as the plaintext exists, so that the refusals thrown below wipe it too.
      WipeOnExit wipe(plain);
      // Parsed before the strict check on purpose. Garbage from a wrong phrase that passed the
      // padding test fails here and is reported as a pass phrase problem; the other order would
      // call it bad DER. An empty result from a failed decryption ends here as well.
      if (!parse_whole<PKCS8_PRIV_KEY_INFO>(plain.data(), plain.size(), d2i_PKCS8_PRIV_KEY_INFO)) {
        cannot_decrypt();
      }
      detail::require_der_key(Structure::PrivateKeyInfo, plain.data(), plain.size(),
                              " (decrypted)");
      describe_pkcs8(plain, want_scalar, facts);
      return;
    }
    case Structure::EcPrivateKey: {
      // A traditional PEM block may be encrypted as its headers say.
      std::string cipher;
      try {
        cipher = detail::cipher_of_headers(headers);
      } catch (const Refusal&) {
        // Thrown anew because the helper's text does not say which kind of key it is about.
        throw Refusal(Problem::Damaged,
                      ": an EC PRIVATE KEY encrypted in a way lumetra cannot read");
      }
      if (cipher.empty()) {
        // Repeats the check for headers that mention DEK-Info yet yield no cipher, as the one at
        // the top was skipped for them.
        detail::require_der_key(structure, der.data(), der.size(), "");
        describe_sec1(der, want_scalar, facts);
        return;
      }
      facts.encrypted = true;
      facts.encryption = cipher;
      const std::string* phrase = phrase_of(pass);
      if (phrase == nullptr) {
        facts.locked = true;
        return;
      }
      const detail::Sec1Opened opened = detail::open_sec1(headers, der.data(), der.size(), *phrase);
      // Same order as for PKCS #8: parse first, so that a wrong phrase is not reported as a DER or
      // version fault.
      if (!parse_whole<EC_KEY>(opened.der.data(), opened.der.size(), d2i_ECPrivateKey)) {
        cannot_decrypt();
      }
      detail::require_der_key(Structure::EcPrivateKey, opened.der.data(), opened.der.size(),
                              " (decrypted)");
      describe_sec1(opened.der, want_scalar, facts);
      return;
    }
    // inspect returns before this point for these two; the cases keep the switch complete.
    case Structure::Certificate:
    case Structure::Request:
      return;
  }
}

}  // namespace

PrivateFacts::~PrivateFacts() { detail::wipe(scalar); }

// Written out because a declared destructor suppresses the implicit moves. The scalar's buffer
// changes hands, so no second copy of the secret is made.
PrivateFacts::PrivateFacts(PrivateFacts&& other) noexcept
    : usable(other.usable),
      in_range(other.in_range),
      public_in_file(std::move(other.public_in_file)),
      public_derived(std::move(other.public_derived)),
      scalar(std::move(other.scalar)) {
  other.scalar.clear();
}

PrivateFacts& PrivateFacts::operator=(PrivateFacts&& other) noexcept {
  // Without this test a self-move would wipe the very scalar it should keep.
  if (this != &other) {
    // Must precede the assignment, which may release the old buffer with its contents still in it.
    detail::wipe(scalar);
    usable = other.usable;
    in_range = other.in_range;
    public_in_file = std::move(other.public_in_file);
    public_derived = std::move(other.public_derived);
    scalar = std::move(other.scalar);
    // A vector moved from by assignment has an unspecified value, so it is emptied explicitly.
    other.scalar.clear();
  }
  return *this;
}

Inspection inspect(const std::uint8_t* der, std::size_t length, const std::string& label,
                   const std::string& headers, const PassPhrase& pass, bool want_scalar) {
  Inspection result;
  ossl::ErrorMark mark;
  Structure structure;
  // A label decides alone when there is one; contents that do not match it come out later as a
  // refusal. structure is set just when known is true, so the test below must look at known first.
  const bool known =
      label.empty() ? identify(der, length, &structure) : structure_of_label(label, &structure);
  if (!known || structure == Structure::Certificate || structure == Structure::Request) {
    return result;
  }
  result.recognised = true;
  result.facts.structure = structure;
  // A private copy, wiped on return, since the input may be an unencrypted key.
  Bytes bytes(der, der + length);
  WipeOnExit wipe(bytes);
  try {
    // Facts go straight into result, so those found before a refusal stand beside the error. Other
    // exceptions, such as a failed allocation, pass through to the caller.
    inspect_into(bytes, label, headers, pass, want_scalar, result.facts);
  } catch (const Refusal& refusal) {
    result.error.problem = refusal.problem;
    result.error.text = refusal.text;
  }
  ERR_clear_error();
  return result;
}

}  // namespace lumetra::keyfile
