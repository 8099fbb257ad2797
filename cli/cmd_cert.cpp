// lumetra cert root | cert user | cert verify: certificates from requests,
// signed with the issuer's key pair, and the check of a certificate's
// signature.
#include <climits>
#include <memory>
#include <string>

#include "cert_cli.h"
#include "cli_bytes.h"
#include "cli_keys.h"
#include "cli_output.h"
#include "commands.h"

namespace lumetra::cli {
namespace {

// Issues root and user certificates from a certificate request, and checks the signature of an
// existing certificate. Each subcommand has its own options struct, filled by the parser before
// run_root, run_user or run_verify reads it. Both issuing paths load the keys, request and serial,
// check that these belong together, and pass issue a callback that builds the unsigned body. issue
// signs that body and verifies the result before write_object puts it out. Building, signing and
// verifying run while a CurveScope is alive.
struct IssueOptions {
  CurveOption curve;
  BytesArg key;   // the issuer's private key
  PasswordOption password;
  BytesArg pub;   // the issuer's public key
  BytesArg req;   // the subject's request
  BytesArg root;  // cert user: the issuing root certificate
  std::string usage = "sign";
  int days = 0;
  BytesArg serial;
  bool pem = false;
  OutputOption out;
};

// A key read from --pub is bare x || y, while the key taken from a request starts with the 04
// prefix. Adding it here makes the two comparable byte for byte: with w = 32, 64 bytes become 65.
Bytes uncompressed(const Bytes& xy) {
  Bytes point{0x04};
  point.insert(point.end(), xy.begin(), xy.end());
  return point;
}

// The 20-byte limit is the one RFC 5280 sets for certificate serial numbers. A longer value is
// refused rather than cut, so 21 bytes raise UsageError before anything is signed.
Bytes serial_of(const IssueOptions& o, Io& io) {
  if (!o.serial.given()) return random_serial();
  Bytes serial = o.serial.bytes(io);
  if (serial.size() > 20) throw UsageError("--serial: at most 20 bytes");
  return serial;
}

// Builds with |build| (size query first), signs with the issuer key pair and
// checks the signature with the issuer's public key.
template <typename Build>
Bytes issue(const lumetra::Curve& curve, Build build, const Bytes& xy, const Bytes& d,
            const char* what) {
  // length goes in as the buffer's capacity and comes back as the size used or, with RC_NO_MEMORY,
  // the size needed. A body of 3000 bytes fits at once; one of 5000 makes build run again with a
  // buffer of that size, so build must be repeatable.
  Bytes tbs(4096);
  int length = static_cast<int>(tbs.size());
  int rc = build(tbs.data(), &length);
  if (rc == RC_NO_MEMORY) {
    tbs.resize(static_cast<std::size_t>(length));
    rc = build(tbs.data(), &length);
  }
  // Covers the first call and the retry alike: a second shortage of room fails here instead of
  // looping.
  if (rc != 0) {
    throw OperationFailed(std::string(what) +
                          ": building the certificate failed (is --days out of range?)");
  }
  // Drops the unused tail, since tbs.size() is the length that gets signed.
  tbs.resize(static_cast<std::size_t>(length));
  const std::size_t w = curve.width();
  Bytes cert = sign_object(
      [&](std::uint8_t* out, int* outLength) {
        return curve.sign_cert(tbs.data(), static_cast<int>(tbs.size()), xy.data(), xy.data() + w,
                               d.data(), static_cast<int>(d.size()), out, outLength);
      },
      what);
  // Signing alone does not show that --key and --pub belong together. A private key from another
  // pair yields a signature that fails this check, and the certificate is never returned to be
  // written.
  if (curve.verify_cert(cert.data(), static_cast<int>(cert.size()), xy.data(), xy.data() + w) !=
      RC_OK) {
    throw UsageError("--key: not the private key of --pub");
  }
  return cert;
}

// The subject key is also the issuer key, so --key and --pub must both match the request. The
// public half is compared here; the private half is covered by the final check in issue.
int run_root(const IssueOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  const Bytes xy = read_public_key(o.pub, curve, io);
  PassPhrase pass(o.password, io);
  Bytes d = read_private_key(o.key, curve, io, &pass);
  // Locals are destroyed in reverse order, so the wipe runs while d still exists, on a throw as
  // well as on return.
  WipeOnExit wipe_d(d);
  const Bytes request = read_request(o.req, io);
  const Bytes serial = serial_of(o, io);
  // A root signs itself: the issuer key is the request's key.
  if (request_public_key(request) != uncompressed(xy)) {
    throw UsageError("--pub: not the public key in --req");
  }
  CurveScope groups;
  const Bytes cert = issue(
      curve,
      [&](std::uint8_t* out, int* length) {
        return curve.create_root_cert(request.data(), static_cast<int>(request.size()), o.days,
                             serial.data(), static_cast<int>(serial.size()), out, length);
      },
      xy, d, "cert root");
  write_object(o.out, io, cert, o.pem, "CERTIFICATE");
  return kExitOk;
}

int run_user(const IssueOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  const std::size_t w = curve.width();
  const Bytes xy = read_public_key(o.pub, curve, io);
  PassPhrase pass(o.password, io);
  Bytes d = read_private_key(o.key, curve, io, &pass);
  WipeOnExit wipe_d(d);
  const Bytes request = read_request(o.req, io);
  const Bytes root = read_certificate(o.root, io);
  const Bytes serial = serial_of(o, io);
  if (o.usage != "sign" && o.usage != "encrypt") {
    throw UsageError("--usage: expected sign or encrypt, got '" + o.usage + "'");
  }
  // The test above leaves only two words, so anything but sign means encrypt here.
  const int cert_usage = o.usage == "sign" ? 0 : 1;

  CurveScope groups;
  // A request is signed with the subject's own private key, so this shows that the requester holds
  // the key being certified.
  if (curve.verify_csr(request.data(), static_cast<int>(request.size())) != RC_OK) {
    throw UsageError("--req: the request's signature does not verify (is it signed?)");
  }
  // Ties --pub to --root-cert. As issue ties --key to --pub, the new certificate ends up signed
  // with the key that signed the root.
  if (curve.verify_cert(root.data(), static_cast<int>(root.size()), xy.data(), xy.data() + w) !=
      RC_OK) {
    throw UsageError("--pub: --root-cert is not signed with this key");
  }
  const Bytes cert = issue(
      curve,
      [&](std::uint8_t* out, int* length) {
        return curve.create_user_cert(o.days, request.data(), static_cast<int>(request.size()), root.data(),
                             static_cast<int>(root.size()), serial.data(),
                             static_cast<int>(serial.size()), cert_usage, out, length);
      },
      xy, d, "cert user");
  write_object(o.out, io, cert, o.pem, "CERTIFICATE");
  return kExitOk;
}

struct VerifyOptions {
  CurveOption curve;
  BytesArg pub;
  BytesArg cert;
};

// A return code other than RC_OK is an answer here, not an exception: a script can branch on the
// exit code without reading the text.
int run_verify(const VerifyOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  const std::size_t w = curve.width();
  const Bytes xy = read_public_key(o.pub, curve, io);
  const Bytes cert = read_certificate(o.cert, io);
  CurveScope groups;
  const int rc = curve.verify_cert(cert.data(), static_cast<int>(cert.size()),
                                                   xy.data(), xy.data() + w);
  if (rc == RC_OK) {
    io.out << "valid\n";
    return kExitOk;
  }
  io.out << "invalid\n";
  return kExitNegative;
}

void add_issue_options(CLI::App& cmd, IssueOptions& o, int default_days) {
  // Must come before add_option below, because capture_default_str copies the value the variable
  // holds at that moment into the help text.
  o.days = default_days;
  add_curve_option(cmd, o.curve);
  add_private_key_option(cmd, "--key", o.key, "issuer's private key")->required();
  add_password_options(cmd, o.password);
  add_public_key_option(cmd, "--pub", o.pub, "issuer's public key")->required();
  add_bytes_option(cmd, "--req", o.req, "the subject's certificate request", PemInput::AsDer)
      ->required();
  cmd.add_option("--days", o.days, "validity in days from now")->capture_default_str();
  add_bytes_option(cmd, "--serial", o.serial,
                   "serial number, big-endian (default: 16 random bytes)");
  cmd.add_flag("--pem", o.pem, "write PEM text instead of DER");
  add_out_option(cmd, o.out, "write the certificate to PATH (DER, or PEM with --pem)");
}

}  // namespace

void register_cert(Registry& r) {
  CLI::App& group = r.add_group(r.root(), "cert", "Issue certificates and check their signatures");

  // The parser keeps references to the struct's fields, so the struct must outlive this function;
  // the callback's copy of the shared_ptr sees to that. root and user need separate structs, or
  // the second default for days would overwrite the first.
  auto root = std::make_shared<IssueOptions>();
  CLI::App& root_cmd = r.add(group, "root", "Issue a self-signed root (CA) certificate",
                             [root](Io& io) { return run_root(*root, io); });
  add_issue_options(root_cmd, *root, 3650);

  auto user = std::make_shared<IssueOptions>();
  CLI::App& user_cmd = r.add(group, "user", "Issue a user certificate under a root certificate",
                             [user](Io& io) { return run_user(*user, io); });
  add_issue_options(user_cmd, *user, 365);
  // Registered for user alone, since run_root reads neither the root certificate nor the usage.
  add_bytes_option(user_cmd, "--root-cert", user->root, "the issuing root certificate",
                   PemInput::AsDer)
      ->required();
  user_cmd.add_option("--usage", user->usage, "key usage: sign or encrypt")->capture_default_str();

  auto verify = std::make_shared<VerifyOptions>();
  CLI::App& verify_cmd = r.add(group, "verify", "Check a certificate's signature with a public key",
                               [verify](Io& io) { return run_verify(*verify, io); });
  add_curve_option(verify_cmd, verify->curve);
  add_public_key_option(verify_cmd, "--pub", verify->pub, "the issuer's public key")->required();
  add_bytes_option(verify_cmd, "--cert", verify->cert, "the certificate", PemInput::AsDer)
      ->required();
}

}  // namespace lumetra::cli
