// lumetra req: a PKCS #10 certification request for a public key, signed with
// its private key (or left unsigned).
#include <CLI/CLI.hpp>
#include <cstring>
#include <memory>
#include <string>

#include "Lumetra/signed_object.h"
#include "cert_cli.h"
#include "cli_bytes.h"
#include "cli_curve.h"
#include "cli_keys.h"
#include "cli_output.h"
#include "commands.h"
#include "sign_cli.h"

namespace lumetra::cli {
namespace {

struct SubjectOption {
  const char* option;  // "--cn"
  const char* field;   // OpenSSL's short name of the attribute
  std::string value;
  CLI::Option* bound = nullptr;
};

struct ReqOptions {
  CurveOption curve;
  BytesArg key;
  PasswordOption password;
  BytesArg pub;
  IdentityOption id;
  SubjectOption subject[7] = {
      {"--country", "C", {}},
      {"--state", "ST", {}},
      {"--locality", "L", {}},
      {"--org", "O", {}},
      {"--unit", "OU", {}},
      {"--cn", "CN", {}},
      {"--email", "emailAddress", {}},
  };
  bool unsigned_request = false;
  bool pem = false;
  OutputOption out;
};

// Copies |value| into a subject field; a value must leave one byte of its
// buffer free.
template <std::size_t N>
void put(const SubjectOption& o, std::uint8_t (&buffer)[N], int* length) {
  if (o.value.size() > N - 1) {
    throw UsageError(std::string(o.option) + ": at most " + std::to_string(N - 1) + " bytes");
  }
  std::memcpy(buffer, o.value.data(), o.value.size());
  *length = static_cast<int>(o.value.size());
}

CertSubjectInfo subject_info(const ReqOptions& o) {
  CertSubjectInfo s{};
  put(o.subject[0], s.country, &s.countryLength);
  put(o.subject[1], s.stateOrProvince, &s.stateOrProvinceLength);
  put(o.subject[2], s.locality, &s.localityLength);
  put(o.subject[3], s.organisation, &s.organisationLength);
  put(o.subject[4], s.organisationalUnit, &s.organisationalUnitLength);
  put(o.subject[5], s.commonName, &s.commonNameLength);
  put(o.subject[6], s.email, &s.emailLength);
  return s;
}

// The library leaves out a subject value that its attribute cannot carry (a
// 65-character common name, a three-letter country, a non-ASCII e-mail);
// here that is the user's mistake and is said so.
void require_subject_entries(const ReqOptions& o, const Bytes& request) {
  if (!signed_object::request_length(request.data(), request.size())) {
    throw OperationFailed("req: the request cannot be read back");
  }
  for (const SubjectOption& s : o.subject) {
    if (s.value.empty()) continue;
    if (signed_object::subject_has(request.data(), request.size(), s.field) != true) {
      throw UsageError(std::string(s.option) +
                       ": value not accepted (too long, or characters the attribute cannot hold)");
    }
  }
}

int run_req(const ReqOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  const std::size_t w = curve.width();
  PassPhrase pass(o.password, io);
  KeyPair keys;
  if (o.unsigned_request) {
    if (o.id.given()) throw UsageError(o.id.given_name() + ": applies to a signed request");
    if (!o.pub.given()) throw UsageError("--pub: required with --unsigned (there is no --key)");
    keys.xy = read_public_key(o.pub, curve, io);
  } else {
    if (!o.key.given()) throw UsageError("--key: required unless --unsigned is given");
    keys = read_key_pair(o.key, o.pub, curve, io, &pass);
  }
  const Bytes& xy = keys.xy;
  const Identity id = read_identity(o.id, io);
  const CertSubjectInfo subject = subject_info(o);

  CurveScope groups;
  int length = 0;
  if (curve.create_csr(&subject, xy.data(), xy.data() + w, nullptr, &length) != 0 || length <= 0) {
    throw OperationFailed("req: building the request failed");
  }
  Bytes request(static_cast<std::size_t>(length));
  if (curve.create_csr(&subject, xy.data(), xy.data() + w, request.data(), &length) != 0) {
    throw OperationFailed("req: building the request failed");
  }
  request.resize(static_cast<std::size_t>(length));
  require_subject_entries(o, request);

  if (!o.unsigned_request) {
    // Signed over Z of the request's own key and the signer's identity.
    Bytes signed_request;
    if (signed_object::sign(curve, request.data(), request.size(), id, xy.data(), keys.d.data(),
                            &signed_request) != RC_OK) {
      throw OperationFailed("req: signing the request failed");
    }
    if (signed_object::verify_request(curve, signed_request.data(), signed_request.size(), id) !=
        RC_OK) {
      throw UsageError("--key: not the private key of --pub");
    }
    request = std::move(signed_request);
  }
  write_object(o.out, io, request, o.pem, "CERTIFICATE REQUEST");
  return kExitOk;
}

}  // namespace

void register_req(Registry& r) {
  auto o = std::make_shared<ReqOptions>();
  CLI::App& cmd = r.add(r.root(), "req", "Make a PKCS #10 certificate request for a public key",
                        [o](Io& io) { return run_req(*o, io); });
  add_curve_option(cmd, o->curve);
  CLI::Option* key =
      add_private_key_option(cmd, "--key", o->key, "private key that signs the request");
  add_password_options(cmd, o->password);
  add_public_key_option(cmd, "--pub", o->pub,
                        "public key of the request (default: the public half of --key; "
                        "required with --unsigned)");
  add_identity_options(cmd, o->id);
  const char* descriptions[] = {"country (two letters, e.g. CN)",
                                "state or province (UTF-8 text)",
                                "locality (UTF-8 text)",
                                "organisation (UTF-8 text)",
                                "organisational unit (UTF-8 text)",
                                "common name (UTF-8 text)",
                                "e-mail address (ASCII text)"};
  for (std::size_t i = 0; i < std::size(o->subject); ++i) {
    SubjectOption& s = o->subject[i];
    s.bound = cmd.add_option(s.option, s.value, std::string("subject ") + descriptions[i]);
  }
  cmd.add_flag("--unsigned", o->unsigned_request, "leave the request unsigned (no --key)")
      ->excludes(key);
  cmd.add_flag("--pem", o->pem, "write PEM text instead of DER");
  add_out_option(cmd, o->out, "write the request to PATH (DER, or PEM with --pem)");
}

}  // namespace lumetra::cli
