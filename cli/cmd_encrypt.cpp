// lumetra encrypt: a ciphertext of a message of any size under a public key,
// in the layout asked for (C1 || C2 || C3 by default; Lumetra/layout_encode.h).
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "Lumetra/cipher_layout.h"
#include "Lumetra/layout_encode.h"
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

// Options of `encrypt`. The default layout is a raw one, so --bare-c1 may be given without
// --layout.
struct EncryptOptions {
  CurveOption curve;
  BytesArg pub;
  DataInput data;
  ProgressOption progress;
  std::string layout = "c1c2c3";
  bool bare_c1 = false;
  OutputOption out;
};

// The layout decides how the message is read. For 04 || x || y, C2, C3 the check value can be
// written after the message has gone by; the other layouts need it before the first byte of C2,
// which takes a second pass.
int run_encrypt(const EncryptOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  const lumetra::CipherLayout layout = parse_layout(o.layout);
  // Tested before the public key or the message is read, so a contradictory command line fails
  // without consuming standard input.
  if (o.bare_c1 && layout == lumetra::CipherLayout::kDer) {
    throw UsageError("--bare-c1: the der layout has no 04 to leave out");
  }
  const Bytes xy = read_public_key(o.pub, curve, io);
  SinkOutput out(o.out, io);
  Progress progress(o.progress, io, std::nullopt);
  lumetra::LayoutStatus status;
  if (layout == lumetra::CipherLayout::kC1C2C3) {
    // One pass: C3 comes last, so the message streams straight through.
    StreamInput input(o.data, io, &progress);
    // Opened in each branch after its input is built, so that it spans just the library call and
    // ends with the branch.
    CurveScope groups;
    status =
        lumetra::encrypt_streaming(curve, xy.data(), !o.bare_c1, input, out, o.data.source_name());
  } else {
    // C3 before C2: the message is read twice, standard input, FIFOs and
    // devices through an unnamed temporary file.
    RereadableInput input(o.data, io, "encrypt", &progress);
    CurveScope groups;
    // Unlike the streaming call, this one takes the layout, since it serves both c1c3c2 and der.
    // For der the 04 flag is true here, because --bare-c1 was refused above.
    status = lumetra::encrypt_rereading(curve, xy.data(), layout, !o.bare_c1, input, out,
                                        o.data.source_name());
  }
  // Both branches leave their outcome in status, so this one check covers them. The option name
  // goes along because the public key is an input that can itself be refused.
  throw_if_refused(status, "encrypt", "--pub");
  return kExitOk;
}

}  // namespace

void register_encrypt(Registry& r) {
  // Owned jointly with the callback, so the fields bound below outlive this function and still
  // hold the parsed values when the command runs.
  auto o = std::make_shared<EncryptOptions>();
  CLI::App& cmd = r.add(r.root(), "encrypt",
                        "Encrypt a message of any size under a public key (C1 || C2 || C3, or "
                        "the --layout asked for)",
                        [o](Io& io) { return run_encrypt(*o, io); });
  add_curve_option(cmd, o->curve);
  add_public_key_option(cmd, "--pub", o->pub, "recipient's public key")->required();
  add_data_options(cmd, o->data, "message");
  add_progress_options(cmd, o->progress);
  cmd.add_option("--layout", o->layout,
                 "c1c2c3 (C1 || C2 || C3, the default), c1c3c2 (C1 || C3 || C2) or der (the "
                 "SEQUENCE of x, y, hash and ciphertext)")
      ->check(CLI::IsMember({"c1c2c3", "c1c3c2", "der"}))
      ->type_name("LAYOUT");
  // A plain flag cannot see which layout was chosen, so its clash with der is left to run_encrypt.
  cmd.add_flag("--bare-c1", o->bare_c1,
               "write C1 as x || y without its leading 04 (raw layouts only)");
  add_out_option(cmd, o->out, "write the raw ciphertext to PATH instead of hex to stdout");
  cmd.footer(
      "The message streams through in constant memory. c1c3c2 and der put C3 and the\n"
      "length before C2, so the message is read twice: a regular file, --text and --hex\n"
      "directly, standard input, FIFOs and devices through an unnamed temporary file.");
}

}  // namespace lumetra::cli
