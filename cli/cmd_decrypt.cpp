// lumetra decrypt: the plaintext of a ciphertext under a private key, in any
// of the layouts (C1 || C2 || C3, C1 || C3 || C2, DER), told apart by their
// structure and by which check value C3 matches (Lumetra/layout_decrypt.h).
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "Lumetra/cipher_layout.h"
#include "Lumetra/layout_decrypt.h"
#include "cli_bytes.h"
#include "cli_cipher.h"
#include "cli_curve.h"
#include "cli_input.h"
#include "cli_keys.h"
#include "cli_output.h"
#include "cli_progress.h"
#include "commands.h"

namespace lumetra::cli {
namespace {

// Options of `decrypt`. With the default layout the input is told apart by the library; a named
// layout takes the other branch of run_decrypt, which needs only one pass.
struct DecryptOptions {
  CurveOption curve;
  BytesArg key;
  PasswordOption password;
  DataInput data;
  ProgressOption progress;
  std::string layout = "auto";
  bool verbose = false;
  OutputOption out;
};

// Reads the key, sets up output and progress, then picks the kind of input from the layout option.
// Both branches fill the same result, so a refusal is handled in one place whichever way the
// ciphertext was read.
int run_decrypt(const DecryptOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  PassPhrase pass(o.password, io);
  // The pass phrase object is handed over rather than a string, so that an encrypted key file can
  // be opened with it.
  Bytes d = read_private_key(o.key, curve, io, &pass);
  // Declared right after d, so it is destroyed before d and the wipe still finds the key bytes in
  // place. Being a destructor, it also runs when a later step throws, for instance on a refused
  // ciphertext.
  WipeOnExit wipe_d(d);
  const auto report = [&](const std::string& reading) {
    if (o.verbose) io.err << "lumetra: decrypt: layout " << reading << '\n';
  };
  SinkOutput out(o.out, io);
  Progress progress(o.progress, io, std::nullopt);
  lumetra::LayoutDecryptResult result;
  if (o.layout == "auto") {
    // With auto, C1 || C3 || C2 may turn out to be the order only once the whole input has been
    // checked, and it is then decrypted again from the start. A plain stream could not go back.
    RereadableInput input(o.data, io, "decrypt", &progress);
    CurveScope groups;
    result = lumetra::decrypt_any_layout(curve, d.data(), input, out, o.data.source_name(), report);
  } else {
    const lumetra::CipherLayout layout = parse_layout(o.layout);
    // The layout is known beforehand, so one forward pass is enough and standard input needs no
    // temporary copy.
    StreamInput input(o.data, io, &progress);
    CurveScope groups;
    result = lumetra::decrypt_in_layout(curve, d.data(), layout, input, out, o.data.source_name(),
                                        report);
  }
  // The status has to be looked at before success is returned: the library reports a refusal, such
  // as a C3 that does not match, in the result.
  throw_if_refused(result.status, "decrypt");
  return kExitOk;
}

}  // namespace

void register_decrypt(Registry& r) {
  // Shared with the callback, which runs after registration is over; the option bindings below
  // point into this object too.
  auto o = std::make_shared<DecryptOptions>();
  CLI::App& cmd = r.add(r.root(), "decrypt",
                        "Decrypt a ciphertext of any size with a private key (C1 || C2 || C3, "
                        "C1 || C3 || C2 or DER)",
                        [o](Io& io) { return run_decrypt(*o, io); });
  add_curve_option(cmd, o->curve);
  add_private_key_option(cmd, "--key", o->key, "private key d (32 bytes on sm2, 64 on ecc512)")
      ->required();
  add_password_options(cmd, o->password);
  add_data_options(cmd, o->data, "ciphertext");
  add_progress_options(cmd, o->progress);
  cmd.add_option("--layout", o->layout,
                 "auto (the default: told by structure and by which C3 matches), c1c2c3, "
                 "c1c3c2 or der")
      ->check(CLI::IsMember({"auto", "c1c2c3", "c1c3c2", "der"}))
      ->type_name("LAYOUT");
  cmd.add_flag("--verbose", o->verbose, "say on standard error which layout was read");
  add_out_option(cmd, o->out,
                 "write the raw plaintext to PATH instead of hex to stdout; a file is put in "
                 "place only after the check value C3 matched");
  cmd.footer(
      "Raw layouts take C1 as 04 || x || y or as x || y without the 04. auto reads DER\n"
      "by its structure; for raw bytes it checks both orders in one pass (one key\n"
      "stream, a check value per order) and takes the one whose C3 matches, and refuses\n"
      "bytes that decrypt both ways to different plaintexts. When C1 || C3 || C2 wins,\n"
      "the ciphertext is decrypted a second time; standard input is first copied, as\n"
      "ciphertext, into an unnamed temporary file so it can be read twice.\n"
      "Memory stays constant whatever the size. Nothing of the plaintext is released\n"
      "before C3 matched: a --out file is replaced only then, and for standard output,\n"
      "a device or a FIFO the plaintext waits in one unnamed temporary file in $TMPDIR.");
}

}  // namespace lumetra::cli
