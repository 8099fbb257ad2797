// lumetra export: an SM2 private key, public key or certificate as a DER or
// PEM file.
#include <CLI/CLI.hpp>
#include <climits>
#include <memory>
#include <optional>
#include <string>

#include "cert_cli.h"
#include "cli_bytes.h"
#include "cli_key_cipher.h"
#include "cli_keys.h"
#include "cli_output.h"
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
  std::string cipher;
  CLI::Option* cipher_option = nullptr;
  bool force = false;
};

int run_export(const ExportOptions& o, Io& io) {
  // Key files are written for the SM2 curve.
  const lumetra::Curve& curve = lumetra::Curve::sm2();
  if (o.encoding != "der" && o.encoding != "pem") {
    throw UsageError("--encoding: expected der or pem, got '" + o.encoding + "'");
  }
  const int encoding = o.encoding == "der" ? 0 : 1;
  // The pass phrase opens an encrypted --data key file and encrypts a PEM
  // private key file written.
  PassPhrase pass(o.password, io);
  int object_type = 0;
  Bytes data;
  WipeOnExit wipe_data(data);  // may be a private key
  if (o.type == "private") {
    object_type = 0;
    data = read_private_key(o.data, curve, io, &pass);
  } else if (o.type == "public") {
    object_type = 1;
    data = read_public_key(o.data, curve, io);
  } else if (o.type == "cert") {
    object_type = 2;
    data = read_certificate(o.data, io);
  } else {
    throw UsageError("--type: expected private, public or cert, got '" + o.type + "'");
  }

  // A PEM private key file is encrypted when a pass phrase is given; a DER
  // one only with --cipher (without it, a pass phrase that opens --data
  // writes the key decrypted). Encrypted files are PKCS #8 PBES2.
  const bool wants_cipher = o.cipher_option->count() > 0;
  if (wants_cipher && object_type != 0) {
    throw UsageError("--cipher: applies only to --type private");
  }
  const bool encrypts = object_type == 0 && (encoding == 1 || wants_cipher);
  if (pass.given() && !pass.used() && !encrypts) {
    // A pass phrase that neither opens the input nor encrypts the output
    // would suggest a protection the file does not have.
    throw UsageError(pass.option_name() +
                     ": a pass phrase applies only to an encrypted --data key file or to "
                     "--type private --encoding pem (or --cipher)");
  }
  const std::optional<keyfile::Pbes2Cipher> cipher =
      key_file_cipher(o.cipher, wants_cipher, encrypts && pass.given());
  const Secret* phrase = encrypts ? pass.get() : nullptr;
  if (phrase != nullptr && phrase->str().empty()) {
    throw UsageError(pass.option_name() + ": the pass phrase is empty");
  }

  // The file is opened first (an existing one is refused without --force),
  // then the object is encoded whole and written.
  const FileMode mode = object_type == 0 ? FileMode::OwnerOnly : FileMode::Normal;
  OutputFile file(o.out, mode, "--out", o.force ? Overwrite::Allow : Overwrite::Refuse);
  Bytes encoded;
  WipeOnExit wipe_encoded(encoded);  // a private key file
  if (cipher) {
    CurveScope groups;
    encoded = encode_encrypted_key(curve, data, *cipher, phrase->str(), encoding == 1, "--out");
  } else {
    CurveScope groups;
    const char* pass_text = "";
    const int n = static_cast<int>(data.size());
    std::size_t length = 0;
    if (curve.encode_key_file(data.data(), n, object_type, encoding, pass_text, nullptr, &length) !=
        RC_OK) {
      throw OperationFailed("--out: encoding the file failed");
    }
    encoded.resize(length);
    if (curve.encode_key_file(data.data(), n, object_type, encoding, pass_text, encoded.data(),
                              &length) != RC_OK) {
      throw OperationFailed("--out: encoding the file failed");
    }
    encoded.resize(length);
  }
  file.write(encoded);
  file.commit();
  return kExitOk;
}

}  // namespace

void register_export(Registry& r) {
  auto o = std::make_shared<ExportOptions>();
  CLI::App& cmd = r.add(r.root(), "export",
                        "Write an SM2 private key, public key or certificate as a DER or PEM file",
                        [o](Io& io) { return run_export(*o, io); });
  cmd.add_option("--type", o->type, "what --data holds: private, public or cert")
      ->required()
      ->type_name("private|public|cert");
  cmd.add_option("--encoding", o->encoding, "the file's encoding: der or pem")
      ->required()
      ->type_name("der|pem");
  add_bytes_option(cmd, "--data", o->data,
                   "the object: an SM2 private key (d, 32 bytes), an SM2 public key (x || y, "
                   "64 bytes, or 04 || x || y, 65 bytes) or a certificate (DER, or a PEM file); "
                   "@FILE, e.g. --data @alice.key, reads it "
                   "from a file, a key as the --key and --pub options take it",
                   PemInput::AsDer)
      ->required()
      ->type_name("@FILE|HEX");
  o->data.curve_option = false;  // key files are written for SM2 only
  cmd.add_option("--out", o->out, "the file to write (private keys are made owner-only)")
      ->required()
      ->type_name("PATH");
  add_password_options(cmd, o->password);
  add_cipher_option(cmd, o->cipher, o->cipher_option);
  cmd.add_flag("--force", o->force,
               "replace an existing --out file (without it an existing file is refused and left "
               "as it is)");
}

}  // namespace lumetra::cli
