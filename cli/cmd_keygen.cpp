// lumetra keygen: a fresh key pair, printed, or written as key files.
#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>

#include "cli_bytes.h"
#include "cli_curve.h"
#include "cli_key_cipher.h"
#include "cli_output.h"
#include "cli_password.h"
#include "commands.h"

namespace lumetra::cli {
namespace {

// The option pointers are kept beside the values because their count tells an option that was
// given from one left out. They are null until register_keygen sets them, and run_keygen uses them
// without a check.
struct KeygenOptions {
  CurveOption curve;
  std::string out;
  CLI::Option* out_option = nullptr;
  std::string pub_out;
  CLI::Option* pub_out_option = nullptr;
  PasswordOption password;
  std::string cipher;
  CLI::Option* cipher_option = nullptr;
  bool force = false;
};

// These values and kPem are passed as plain ints to encode_key_file, so they must not be
// renumbered on their own.
enum KeyFileObject { kPrivateKey = 0, kPublicKey = 1 };
constexpr int kPem = 1;

// The PEM key file of |data| on |curve| (groups built). A private key's file
// is wiped by the caller.
Bytes encode_pem(const lumetra::Curve& curve, const Bytes& data, int object, const char* pass,
                 const char* what) {
  // The encoder is called twice: first with no buffer, to learn the length, then with a buffer of
  // that size.
  std::size_t length = 0;
  const int n = static_cast<int>(data.size());
  if (curve.encode_key_file(data.data(), n, object, kPem, pass, nullptr, &length) != RC_OK) {
    throw OperationFailed(std::string(what) + ": encoding the key file failed");
  }
  Bytes file(length);
  if (curve.encode_key_file(data.data(), n, object, kPem, pass, file.data(), &length) != RC_OK) {
    throw OperationFailed(std::string(what) + ": encoding the key file failed");
  }
  // The second call sets the length again, so the file is cut to what was really written.
  file.resize(length);
  return file;
}

// The flush brings a write error to light here. Without it the command could report success
// although the key never reached its destination.
void write_to_stdout(const Bytes& text, Io& io) {
  io.out.write(reinterpret_cast<const char*>(text.data()),
               static_cast<std::streamsize>(text.size()));
  io.out.flush();
  if (!io.out) throw OperationFailed("standard output: write failed");
}

// Runs in a fixed order: check the options, open the outputs, read the pass phrase, generate,
// encode, and only then write. A failure up to the encoding therefore leaves no half of a new pair
// behind.
int run_keygen(const KeygenOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  const bool to_file = o.out_option->count() > 0;
  const bool pub_to_file = o.pub_out_option->count() > 0;
  // Compares the names as typed, which also catches '-' given twice. Two spellings of one file,
  // such as a.key and ./a.key, are left to same_target below.
  if (to_file && pub_to_file && o.out == o.pub_out) {
    throw UsageError("--pub-out: names the same file as --out");
  }
  // Both files are opened (and compared, after following links) before
  // anything is generated or written: a key file is not replaced without
  // --force, and the public key never overwrites the private one.
  const Overwrite overwrite = o.force ? Overwrite::Allow : Overwrite::Refuse;
  // Each stays empty when its option is left out or is '-', and the writing step below tells the
  // cases apart by that.
  std::optional<OutputFile> key_file, pub_file;
  if (to_file && o.out != "-") key_file.emplace(o.out, FileMode::OwnerOnly, "--out", overwrite);
  if (pub_to_file && o.pub_out != "-") {
    pub_file.emplace(o.pub_out, FileMode::Normal, "--pub-out", overwrite);
  }
  if (key_file && pub_file && key_file->same_target(*pub_file)) {
    throw UsageError("--pub-out: names the same file as --out");
  }
  std::optional<Secret> pass;
  if (o.password.from_stdin || o.password.file_option->count() > 0) {
    const std::string option = o.password.from_stdin ? "--password-stdin" : "--password-file";
    // Without --out the private key is printed as plain hex, so a pass phrase would protect
    // nothing.
    if (!to_file) throw UsageError(option + ": a pass phrase applies only to the --out key file");
    pass = read_password(o.password, io);
    if (pass->str().empty()) throw UsageError(option + ": the pass phrase is empty");
  }
  // The cipher is dereferenced below only when there is a pass phrase, so key_file_cipher has to
  // return a value in that case.
  const std::optional<keyfile::Pbes2Cipher> cipher =
      key_file_cipher(o.cipher, o.cipher_option->count() > 0, pass.has_value());
  forbid_core_dumps();

  const std::size_t w = curve.width();
  // The public key is x followed by y, each |w| bytes: with a width of 32, y starts at byte 32 of
  // 64.
  Bytes xy(2 * w), d(w);
  WipeOnExit wipe_d(d);
  Bytes private_file;
  // Bound while the vector is still empty, so the encoded private key assigned later is covered on
  // every way out, exceptions included.
  WipeOnExit wipe_file(private_file);
  Bytes public_file;
  {
    // The encoders need the curve's groups built, so both files are encoded inside this scope, and
    // writing waits until it has ended.
    CurveScope groups;
    std::size_t xl = w, yl = w, dl = w;
    if (curve.generate_key_pair(xy.data(), &xl, xy.data() + w, &yl, d.data(), &dl) != 0) {
      throw OperationFailed("keygen: key generation failed");
    }
    if (to_file && pass) {
      private_file = encode_encrypted_key(curve, d, *cipher, pass->str(), true, "--out");
    } else if (to_file) {
      private_file = encode_pem(curve, d, kPrivateKey, "", "--out");
    }
    if (pub_to_file) public_file = encode_pem(curve, xy, kPublicKey, "", "--pub-out");
  }

  // The private key is committed first: if that fails, no public key is written for a private key
  // that was lost.
  if (key_file) {
    key_file->write(private_file);
    key_file->commit();
  } else if (to_file) {
    write_to_stdout(private_file, io);
  }
  if (pub_file) {
    pub_file->write(public_file);
    pub_file->commit();
  } else if (pub_to_file) {
    write_to_stdout(public_file, io);
  }
  // Without --out both halves are printed. With it, the public key is printed only if neither file
  // went to standard output, so that "--out a.key --pub-out -" gives PEM text alone.
  if (!to_file) {
    print_named(io, {{"private", d}, {"public", xy}});
  } else if (o.out != "-" && (!pub_to_file || o.pub_out != "-")) {
    print_named(io, {{"public", xy}});
  }
  return kExitOk;
}

}  // namespace

void register_keygen(Registry& r) {
  auto o = std::make_shared<KeygenOptions>();
  CLI::App& cmd = r.add(r.root(), "keygen",
                        "Generate a key pair: prints private=d and public=x || y, or writes the "
                        "private key to a key file (--out) and prints public=x || y",
                        [o](Io& io) { return run_keygen(*o, io); });
  add_curve_option(cmd, o->curve);
  // The returned pointer is stored because run_keygen asks it whether --out was given.
  o->out_option =
      cmd.add_option("--out", o->out,
                     "write the private key to this key file instead of printing it: PEM "
                     "\"EC PRIVATE KEY\" with the curve's explicit parameters, owner-only (0600), "
                     "e.g. --out alice.key; with a pass phrase from --password-file or "
                     "--password-stdin, PKCS#8 \"ENCRYPTED PRIVATE KEY\" (see --cipher) "
                     "('-' = standard output)")
          ->type_name("FILE");
  add_cipher_option(cmd, o->cipher, o->cipher_option);
  o->pub_out_option =
      cmd.add_option("--pub-out", o->pub_out,
                     "also write the public key to this file as PEM \"PUBLIC KEY\", e.g. "
                     "--pub-out alice.pub ('-' = standard output)")
          ->type_name("FILE");
  add_password_options(cmd, o->password);
  cmd.add_flag("--force", o->force,
               "replace an existing --out or --pub-out file (without it an existing file is "
               "refused and left as it is)");
}

}  // namespace lumetra::cli
