// lumetra export: an SM2 private key, public key or certificate as a DER or
// PEM file.
#include <climits>
#include <memory>
#include <string>

#include "cert_cli.h"
#include "cli_bytes.h"
#include "cli_password.h"
#include "commands.h"

namespace lumetra::cli {
namespace {

struct ExportOptions {
  std::string type;
  std::string encoding;
  BytesArg data;
  std::string out;
  PasswordOption password;
};

int run_export(const ExportOptions& o, Io& io) {
  // Key files are written for the SM2 curve.
  const lumetra::Curve& curve = lumetra::Curve::sm2();
  int object_type = 0;
  Bytes data;
  WipeOnExit wipe_data(data);  // may be a private key
  if (o.type == "private") {
    object_type = 0;
    data = read_private_key(o.data, curve);
  } else if (o.type == "public") {
    object_type = 1;
    data = read_public_key(o.data, curve);
  } else if (o.type == "cert") {
    object_type = 2;
    data = read_certificate(o.data);
  } else {
    throw UsageError("--type: expected private, public or cert, got '" + o.type + "'");
  }
  if (o.encoding != "der" && o.encoding != "pem") {
    throw UsageError("--encoding: expected der or pem, got '" + o.encoding + "'");
  }
  const int encoding = o.encoding == "der" ? 0 : 1;

  std::optional<Secret> pass = read_password(o.password, io);
  if (pass.has_value()) {
    // Only the PEM form of a private key is encrypted; a pass phrase given for
    // anything else would suggest a protection the file does not have.
    if (object_type != 0 || encoding != 1) {
      throw UsageError(std::string(o.password.from_stdin ? "--password-stdin" : "--password-file") +
                       ": a pass phrase applies only to --type private --encoding pem");
    }
    if (pass->str().empty()) {
      throw UsageError(std::string(o.password.from_stdin ? "--password-stdin" : "--password-file") +
                       ": the pass phrase is empty");
    }
  }

  CurveScope groups;
  if (curve.write_key_file(data.data(), static_cast<int>(data.size()), object_type,
                           o.out.c_str(), encoding,
                           pass.has_value() ? pass->str().c_str() : "") != 0) {
    throw OperationFailed("--out: cannot write '" + o.out + "'");
  }
  return kExitOk;
}

}  // namespace

void register_export(Registry& r) {
  auto o = std::make_shared<ExportOptions>();
  CLI::App& cmd = r.add(r.root(), "export",
                        "Write an SM2 private key, public key or certificate as a DER or PEM file",
                        [o](Io& io) { return run_export(*o, io); });
  cmd.add_option("--type", o->type, "private, public or cert")->required();
  cmd.add_option("--encoding", o->encoding, "der or pem")->required();
  add_bytes_option(cmd, "--data", o->data,
                   "the object: private key d (32 bytes), public key x || y or 04 || x || y, "
                   "or a certificate",
                   PemInput::AsDer)
      ->required();
  cmd.add_option("--out", o->out, "the file to write (private keys are made owner-only)")
      ->required();
  add_password_options(cmd, o->password);
}

}  // namespace lumetra::cli
