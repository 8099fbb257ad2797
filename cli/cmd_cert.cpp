// lumetra cert root | cert user | cert verify: certificates from requests,
// signed with the issuer's key pair, and the check of a certificate's
// signature.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <string>

#include "Lumetra/keyfile.h"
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

// The end of the message for a request whose signature does not verify. The
// commonest cause: a request that OpenSSL 3.0 signed with the empty identity,
// as it does unless told the distinguishing identifier.
std::string why_request_fails(const lumetra::Curve& curve, const Bytes& request) {
  const std::optional<Bytes> q = request_public_key(request);
  const std::optional<signed_object::Parts> object =
      signed_object::split(request.data(), request.size());
  if (q && q->size() == curve.point_length() && object) {
    if (signed_object::diagnose(curve, *object, q->data() + 1, true) ==
        signed_object::Diagnosis::EmptyIdentity) {
      return ": it was signed with the empty identity, as OpenSSL 3.0 signs unless given "
             "-sigopt distid:1234567812345678 (sign it again with that option)";
    }
  }
  return " (is it signed?)";
}

struct IssueOptions {
  CurveOption curve;
  BytesArg key;  // the issuer's private key
  PasswordOption password;
  BytesArg pub;        // the issuer's public key
  IdentityOption id;   // the issuer's identity, for its signature
  BytesArg req;        // the subject's request
  BytesArg issuer;     // cert user: the issuer's certificate
  BytesArg root_cert;  // the same under its older name
  std::string usage = "sign";
  std::string copy_extensions = "all";  // cert user: what of the request's extensions to keep
  int days = 0;
  BytesArg serial;
  bool pem = false;
  OutputOption out;
};

// The issuer's certificate of cert user: its subject becomes the new
// certificate's issuer, so a key alone does not do.
Bytes read_issuer_certificate(const BytesArg& arg, Io& io) {
  try {
    return read_certificate(arg, io);
  } catch (const UsageError&) {
    if (arg.value == "@-") throw;  // standard input cannot be read again
    const Bytes der = arg.bytes(io);
    keyfile::Structure structure;
    if (keyfile::identify(der.data(), der.size(), &structure) &&
        structure != keyfile::Structure::Certificate && structure != keyfile::Structure::Request) {
      throw UsageError(arg.name +
                       ": a key, not a certificate; cert user needs the issuer's certificate, "
                       "whose subject names the issuer of the new one");
    }
    throw;
  }
}

// A key read from --pub is bare x || y, while the key taken from a request starts with the 04
// prefix. Adding it here makes the two comparable byte for byte: with w = 32, 64 bytes become 65.
Bytes uncompressed(const Bytes& xy) {
  Bytes point{0x04};
  point.insert(point.end(), xy.begin(), xy.end());
  return point;
}

// The most octets a certificate's serial number INTEGER may take, and the
// rule that it is positive (RFC 5280, 4.1.2.2).
constexpr std::size_t kMaxSerialOctets = 20;

// The serial number as given, an unsigned big-endian number: leading zero
// bytes are dropped (0001 is serial 1, as the certificate's INTEGER carries
// it), zero is refused, and so is a number whose INTEGER needs more than 20
// octets, counting the 00 octet in front of a first byte with its top bit set.
Bytes serial_of(const IssueOptions& o, Io& io) {
  if (!o.serial.given()) return random_serial();
  Bytes serial = o.serial.bytes(io);
  const auto first =
      std::find_if(serial.begin(), serial.end(), [](std::uint8_t b) { return b != 0; });
  serial.erase(serial.begin(), first);
  if (serial.empty()) {
    throw UsageError("--serial: the serial number must be positive, not zero");
  }
  const std::size_t octets = serial.size() + (serial.front() & 0x80 ? 1 : 0);
  if (octets > kMaxSerialOctets) {
    throw UsageError("--serial: " + std::to_string(serial.size()) + " significant bytes" +
                     (serial.front() & 0x80 ? " with the top bit set, which take a 00 octet in "
                                              "front"
                                            : "") +
                     ": the INTEGER would be " + std::to_string(octets) +
                     " octets, and a serial number has at most 20");
  }
  return serial;
}

// A validity of at least one day: 0 would make notAfter the same second as
// notBefore, and a negative count a certificate expired before it is issued.
void check_days(int days) {
  if (days < 1) {
    throw UsageError("--days: the validity must be at least 1 day, got " + std::to_string(days));
  }
}

// The unsigned certificate |tbs| without the extensions copied from the
// request (--copy-extensions none).
Bytes without_requested_extensions(const Bytes& tbs) {
  if (signed_object::certificate_length(tbs.data(), tbs.size()) != tbs.size()) {
    throw OperationFailed("cert user: the built certificate cannot be read back");
  }
  std::optional<Bytes> cert = signed_object::without_requested_extensions(tbs.data(), tbs.size());
  if (!cert) throw OperationFailed("cert user: the certificate cannot be encoded");
  return std::move(*cert);
}

// Builds with |build| (size query first), signs with the issuer key pair and
// checks the signature with the issuer's public key. With |copy_requested|
// false, the extensions that came from the request are taken out first.
template <typename Build>
Bytes issue(const lumetra::Curve& curve, Build build, const KeyPair& issuer, const Identity& id,
            const char* what, bool copy_requested = true) {
  Bytes tbs(4096);
  int length = static_cast<int>(tbs.size());
  int rc = build(tbs.data(), &length);
  if (rc == RC_NO_MEMORY) {
    tbs.resize(static_cast<std::size_t>(length));
    rc = build(tbs.data(), &length);
  }
  if (rc != 0) {
    throw OperationFailed(std::string(what) +
                          ": building the certificate failed (is --days out of range?)");
  }
  tbs.resize(static_cast<std::size_t>(length));
  if (!copy_requested) tbs = without_requested_extensions(tbs);
  Bytes cert;
  if (signed_object::sign(curve, tbs.data(), tbs.size(), id, issuer.xy.data(), issuer.d.data(),
                          &cert) != RC_OK) {
    throw OperationFailed(std::string(what) + ": signing failed");
  }
  if (signed_object::verify_certificate(curve, cert.data(), cert.size(), id, issuer.xy.data()) !=
      RC_OK) {
    throw UsageError("--key: not the private key of --pub");
  }
  return cert;
}

int run_root(const IssueOptions& o, Io& io) {
  check_days(o.days);
  const Bytes serial = serial_of(o, io);
  const lumetra::Curve& curve = o.curve.value();
  PassPhrase pass(o.password, io);
  const KeyPair issuer = read_key_pair(o.key, o.pub, curve, io, &pass);
  const Identity id = read_identity(o.id, io);
  const Bytes request = read_request(o.req, io);
  // A root signs itself: the issuer key is the request's key.
  if (request_public_key(request) != uncompressed(issuer.xy)) {
    throw UsageError(o.pub.given() ? "--pub: not the public key in --req"
                                   : "--key: not the private key of the public key in --req");
  }
  CurveScope groups;
  const Bytes cert = issue(
      curve,
      [&](std::uint8_t* out, int* length) {
        return curve.create_root_cert(request.data(), static_cast<int>(request.size()), o.days,
                                      serial.data(), static_cast<int>(serial.size()), out, length);
      },
      issuer, id, "cert root");
  write_object(o.out, io, cert, o.pem, "CERTIFICATE");
  return kExitOk;
}

int run_user(const IssueOptions& o, Io& io) {
  check_days(o.days);
  const Bytes serial = serial_of(o, io);
  const lumetra::Curve& curve = o.curve.value();
  PassPhrase pass(o.password, io);
  const KeyPair issuer = read_key_pair(o.key, o.pub, curve, io, &pass);
  const Identity id = read_identity(o.id, io);
  const Bytes request = read_request(o.req, io);
  const BytesArg& root_arg = o.issuer.given() ? o.issuer : o.root_cert;
  if (!root_arg.given()) throw UsageError("--issuer: required (the issuer's certificate)");
  const Bytes root = read_issuer_certificate(root_arg, io);
  if (o.usage != "sign" && o.usage != "encrypt") {
    throw UsageError("--usage: expected sign or encrypt, got '" + o.usage + "'");
  }
  const int cert_usage = o.usage == "sign" ? 0 : 1;
  if (o.copy_extensions != "all" && o.copy_extensions != "none") {
    throw UsageError("--copy-extensions: expected all or none, got '" + o.copy_extensions + "'");
  }

  CurveScope groups;
  if (curve.verify_csr(request.data(), static_cast<int>(request.size())) != RC_OK) {
    throw UsageError("--req: the request's signature does not verify" +
                     why_request_fails(curve, request));
  }
  if (signed_object::verify_certificate(curve, root.data(), root.size(), id, issuer.xy.data()) !=
      RC_OK) {
    throw UsageError(std::string(o.pub.given() ? "--pub" : "--key") + ": " + root_arg.name +
                     " is not signed with this key" +
                     (o.id.given() ? " and " + o.id.given_name() : std::string()));
  }
  const Bytes cert = issue(
      curve,
      [&](std::uint8_t* out, int* length) {
        return curve.create_user_cert(o.days, request.data(), static_cast<int>(request.size()),
                                      root.data(), static_cast<int>(root.size()), serial.data(),
                                      static_cast<int>(serial.size()), cert_usage, out, length);
      },
      issuer, id, "cert user", o.copy_extensions == "all");
  write_object(o.out, io, cert, o.pem, "CERTIFICATE");
  return kExitOk;
}

struct VerifyOptions {
  CurveOption curve;
  BytesArg issuer;  // the issuer's certificate or public key
  BytesArg pub;     // its public key, under the older name
  IdentityOption id;
  BytesArg cert;
};

int run_verify(const VerifyOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  const BytesArg& issuer = o.issuer.given() ? o.issuer : o.pub;
  if (!issuer.given()) throw UsageError("--issuer: required (the issuer's certificate or key)");
  const Bytes xy = read_public_key(issuer, curve, io);
  const Identity id = read_identity(o.id, io);
  const Bytes cert = read_certificate(o.cert, io);
  CurveScope groups;
  require_point(issuer, curve, xy);
  if (signed_object::verify_certificate(curve, cert.data(), cert.size(), id, xy.data()) == RC_OK) {
    io.out << "valid\n";
    return kExitOk;
  }
  io.out << "invalid\n";
  // The same diagnosis as verify's: a signature made with another identity.
  const std::optional<signed_object::Parts> parts = signed_object::split(cert.data(), cert.size());
  if (parts) {
    const signed_object::Diagnosis found = signed_object::diagnose(curve, *parts, xy.data(), false);
    const bool with_default = found == signed_object::Diagnosis::DefaultIdentity;
    const bool with_empty = found == signed_object::Diagnosis::EmptyIdentity;
    if ((with_default && id.kind != Identity::Kind::Default) ||
        (with_empty && id.kind != Identity::Kind::Empty)) {
      io.out.flush();
      io.err << "lumetra: the signature verifies with "
             << describe_identity(with_default ? Identity::Kind::Default : Identity::Kind::Empty)
             << '\n';
      io.err.flush();
    }
  }
  return kExitNegative;
}

void add_issue_options(CLI::App& cmd, IssueOptions& o, int default_days) {
  o.days = default_days;
  add_curve_option(cmd, o.curve);
  add_private_key_option(cmd, "--key", o.key, "issuer's private key")->required();
  add_password_options(cmd, o.password);
  add_public_key_option(cmd, "--pub", o.pub,
                        "issuer's public key (default: the public half of --key)");
  add_identity_options(cmd, o.id, "issuer's");
  add_bytes_option(cmd, "--req", o.req, "the subject's certificate request", PemInput::AsDer)
      ->required();
  cmd.add_option("--days", o.days, "validity in days from now, at least 1")
      ->capture_default_str()
      ->check(whole_number());
  add_bytes_option(cmd, "--serial", o.serial,
                   "serial number, big-endian and positive; leading zero bytes are dropped, "
                   "and the INTEGER may take at most 20 octets (19 bytes when the first has "
                   "its top bit set) (default: 16 random bytes)");
  cmd.add_flag("--pem", o.pem, "write PEM text instead of DER");
  add_out_option(cmd, o.out, "write the certificate to PATH (DER, or PEM with --pem)");
}

}  // namespace

void register_cert(Registry& r) {
  CLI::App& group = r.add_group(r.root(), "cert", "Issue certificates and check their signatures");

  auto root = std::make_shared<IssueOptions>();
  CLI::App& root_cmd = r.add(group, "root", "Issue a self-signed root (CA) certificate",
                             [root](Io& io) { return run_root(*root, io); });
  add_issue_options(root_cmd, *root, 3650);

  auto user = std::make_shared<IssueOptions>();
  CLI::App& user_cmd = r.add(group, "user", "Issue a user certificate under a root certificate",
                             [user](Io& io) { return run_user(*user, io); });
  add_issue_options(user_cmd, *user, 365);
  CLI::Option* issuer =
      add_bytes_option(user_cmd, "--issuer", user->issuer,
                       "the issuer's certificate (its subject names the issuer)", PemInput::AsDer);
  add_bytes_option(user_cmd, "--root-cert", user->root_cert, "the same as --issuer",
                   PemInput::AsDer)
      ->excludes(issuer);
  user_cmd.add_option("--usage", user->usage, "key usage: sign or encrypt")
      ->capture_default_str()
      ->type_name("sign|encrypt");
  user_cmd
      .add_option("--copy-extensions", user->copy_extensions,
                  "extensions of the request to copy into the certificate: all (every one the "
                  "request asks for, except basicConstraints, keyUsage, subjectKeyIdentifier and "
                  "authorityKeyIdentifier, which the issuer always sets itself) or none")
      ->capture_default_str()
      ->type_name("all|none");

  auto verify = std::make_shared<VerifyOptions>();
  CLI::App& verify_cmd = r.add(group, "verify", "Check a certificate's signature with a public key",
                               [verify](Io& io) { return run_verify(*verify, io); });
  verify_cmd.footer(
      "Prints valid (exit 0) or invalid (exit 1). A certificate signed with the default or the "
      "empty identity where another was asked is still invalid; a line on standard error then "
      "says which identity it verifies with.");
  add_curve_option(verify_cmd, verify->curve);
  CLI::Option* verify_issuer = add_public_key_option(verify_cmd, "--issuer", verify->issuer,
                                                     "the issuer's certificate or public key");
  add_public_key_option(verify_cmd, "--pub", verify->pub, "the same as --issuer")
      ->excludes(verify_issuer);
  add_identity_options(verify_cmd, verify->id, "issuer's");
  add_bytes_option(verify_cmd, "--cert", verify->cert, "the certificate", PemInput::AsDer)
      ->required();
}

}  // namespace lumetra::cli
