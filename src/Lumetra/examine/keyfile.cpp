// Inspecting key files: SEC 1 ECPrivateKey (also in the traditional
// encrypted PEM form), PKCS #8 PrivateKeyInfo and EncryptedPrivateKeyInfo,
// SubjectPublicKeyInfo. The library reads them (Lumetra/keyfile.h); this file
// renders its facts.
#include "Lumetra/keyfile.h"

#include <string>

#include "Lumetra/examine/recognisers.h"
#include "Lumetra/signed_object.h"
#include "Lumetra/wipe.h"

namespace lumetra::inspect::detail {
namespace {

namespace kf = lumetra::keyfile;

const char* structure_name(kf::Structure s) {
  switch (s) {
    case kf::Structure::EcPrivateKey:
      return "SEC1 EC PRIVATE KEY";
    case kf::Structure::PrivateKeyInfo:
      return "PKCS#8 PRIVATE KEY";
    case kf::Structure::EncryptedPrivateKey:
      return "PKCS#8 ENCRYPTED PRIVATE KEY";
    case kf::Structure::PublicKeyInfo:
      return "PUBLIC KEY (SubjectPublicKeyInfo)";
    case kf::Structure::Certificate:
    case kf::Structure::Request:
      break;
  }
  return "";
}

// "algorithm", "parameters" and what they name, and the curve they give
// (null: none of ours), rendered as a certificate's key algorithm is. A named
// SM2 curve with a |point_length| of an ECC512 point is ECC512: lumetra writes
// ECC512 keys with the SM2 curve OID.
const lumetra::Curve* render_parameters(const kf::CurveFacts& c, std::size_t point_length,
                                        Report& report) {
  const bool explicit_form = c.form == kf::ParameterForm::Explicit;
  x509_facts::KeyAlgorithm algorithm;
  algorithm.name = c.algorithm_name;
  algorithm.oid = c.algorithm_oid;
  algorithm.elliptic = c.elliptic;
  algorithm.form = c.form;
  algorithm.curve_oid = c.curve_oid;
  algorithm.curve_name = c.curve_name;
  algorithm.explicit_readable = explicit_form && c.readable;
  algorithm.parameters_curve = c.curve;
  algorithm.curve = signed_object::x509_key_curve(c.curve, explicit_form, point_length);
  algorithm.ecc512_in_sm2_form = algorithm.curve != algorithm.parameters_curve;
  return describe_parameters(algorithm, report);
}

// The private scalar and the public key: the one in the file, checked
// against [d]G, or [d]G when the file has none.
void render_private(const kf::PrivateFacts& p, const Options& options, Report& key) {
  if (!p.usable) {
    key.set("private_key", "present, not a scalar of sm2 or ecc512");
    if (!p.public_in_file.empty()) key.set_hex("public_key", p.public_in_file);
    return;
  }
  key.set("private_key_in_range", p.in_range);
  const bool has_derived = !p.public_derived.empty();
  if (!p.public_in_file.empty()) {
    key.set_hex("public_key", p.public_in_file);
    key.set("public_key_source", "in the file");
    if (has_derived)
      key.set("public_key_matches_private_key", p.public_in_file == p.public_derived);
  } else if (has_derived) {
    key.set_hex("public_key", p.public_derived);
    key.set("public_key_source", "computed from the private key (the file holds none)");
  }
  if (options.reveal) {
    key.set_hex("private_key", p.scalar);
  } else {
    key.set("private_key", options.option_hints ? "hidden (--reveal prints it)" : "hidden");
  }
}

void render_public(const kf::Facts& facts, Report& key) {
  if (facts.curve.algorithm_name.empty()) {
    key.set("algorithm", "cannot be read");
    return;
  }
  const lumetra::Curve* curve = render_parameters(facts.curve, facts.point.size(), key);
  if (curve == nullptr) {
    key.set_hex("key", facts.point);
    return;
  }
  describe_point(lumetra::x509_facts::point_on(*curve, facts.point.data(), facts.point.size()),
                 key);
}

std::string name_and_oid(const std::string& name, const std::string& oid) {
  return name == oid ? oid : name + " (" + oid + ")";
}

// The PBES2 parameters: key derivation, PRF, salt, iterations, key length
// when the file gives one, and the cipher.
void render_pbes2(const kf::Pbes2Facts& p, Report& report) {
  Report& pbes2 = report.object("pbes2");
  pbes2.set("kdf", name_and_oid(p.kdf_name, p.kdf_oid));
  if (p.pbkdf2) {
    pbes2.set("prf", name_and_oid(p.prf_name, p.prf_oid) + (p.prf_default ? ", by default" : ""));
    pbes2.set("salt_length", static_cast<long long>(p.salt_length));
    pbes2.set("iterations", static_cast<long long>(p.iterations));
    if (p.key_length != 0) pbes2.set("key_length", static_cast<long long>(p.key_length));
  }
  pbes2.set("cipher", name_and_oid(p.cipher_name, p.cipher_oid));
  if (p.iv_length != 0) pbes2.set("iv_length", static_cast<long long>(p.iv_length));
}

}  // namespace

bool recognise_key_file(const Input& input, const Options& options, Report& report) {
  const kf::PassPhrase none = [] { return static_cast<const std::string*>(nullptr); };
  const kf::PassPhrase& pass = options.pass ? options.pass : none;
  const kf::Inspection seen = kf::inspect(input.bytes.data(), input.bytes.size(), input.pem_label,
                                          input.pem_headers, pass, options.reveal);
  if (!seen.recognised) return false;
  if (!seen.ok()) throw Refusal{"the data" + seen.error.text};
  const kf::Facts& facts = seen.facts;
  report.set("kind", "key file");
  report.set("key_file", structure_name(facts.structure));
  report.set("form", input.form);
  report.set("encrypted", facts.encrypted);
  if (facts.encrypted) {
    report.set("encryption", facts.structure == kf::Structure::EcPrivateKey
                                 ? facts.encryption + " (traditional PEM encryption)"
                                 : facts.encryption);
    if (facts.pbes2.present) render_pbes2(facts.pbes2, report);
  }
  if (facts.locked) {
    report.set("key", options.option_hints
                          ? "encrypted: give the pass phrase with --password-file or "
                            "--password-stdin to see the curve and the key"
                          : "encrypted: the curve and the key are seen only with the pass phrase");
    return true;
  }
  Report& key = report.object("key");
  if (facts.structure == kf::Structure::PublicKeyInfo) {
    render_public(facts, key);
    return true;
  }
  render_parameters(facts.curve, 0, key);
  // Without a curve to read it on, nothing is known of the key itself.
  if (!facts.curve.elliptic || !facts.curve.readable) return true;
  render_private(facts.private_key, options, key);
  return true;
}

}  // namespace lumetra::inspect::detail
