// lumetra show: says what a certificate, request, key file, signature or
// point is and prints its fields, as "name: value" lines or one JSON object.
//
// Exit status: 0 when the input was recognised and shown, also when a check
// in it fails (a signature that does not verify, a point off the curve: the
// output says so); 2 when the input cannot be read or is none of the kinds.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Lumetra/examine.h"
#include "Lumetra/process_guard.h"
#include "cli_bytes.h"
#include "cli_input.h"
#include "cli_keys.h"
#include "cli_password.h"
#include "commands.h"
#include "sign_cli.h"

namespace lumetra::cli {
namespace {

struct ShowOptions {
  std::string input;  // the positional INPUT path
  CLI::Option* input_option = nullptr;
  DataInput data;
  bool json = false;
  bool reveal = false;
  BytesArg issuer;
  IdentityOption id;
  PasswordOption password;
};

// The most `show` reads: every object it knows is far smaller.
constexpr std::size_t kMaxShowBytes = kMaxParameterBytes;

Bytes read_bounded(const DataInput& data, Io& io) {
  ByteSource source(data, io);
  Bytes all;
  Bytes chunk(kStreamChunk);
  for (;;) {
    const std::size_t got = source.read(chunk);
    all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
    if (all.size() > kMaxShowBytes) {
      throw UsageError(source.name() + ": more than 1 MiB; show reads single objects");
    }
    if (got < chunk.size()) break;
  }
  return all;
}

int run_show(ShowOptions& o, Io& io) {
  // The input may be a private key file, encrypted or not: once read and
  // parsed, its scalar is in memory whether --reveal prints it or not, and
  // what the input is becomes known only after it is read.
  lumetra::forbid_core_dumps();
  DataInput data = o.data;
  if (o.input_option != nullptr && o.input_option->count() > 0) {
    data.file = o.input;
    data.file_option = o.input_option;
  }
  PassPhrase pass(o.password, io);
  lumetra::inspect::Options options;
  options.reveal = o.reveal;
  options.hex_decoded = data.kind() == DataInput::Kind::Hex;
  options.pass = [&pass]() -> const std::string* {
    const Secret* phrase = pass.given() ? pass.get() : nullptr;
    return phrase != nullptr ? &phrase->str() : nullptr;
  };
  if (o.issuer.given()) options.issuer = o.issuer.bytes(io);
  if (o.id.given()) options.identity = read_identity(o.id, io);
  Bytes raw = read_bounded(data, io);
  WipeOnExit wipe_raw(raw);
  const lumetra::inspect::Result shown = lumetra::inspect::inspect(raw.data(), raw.size(), options);
  if (!shown.ok()) throw UsageError(shown.error);
  if (o.json) {
    shown.report.write_json(io.out);
  } else {
    shown.report.write_text(io.out);
  }
  return kExitOk;
}

}  // namespace

void register_show(Registry& r) {
  auto o = std::make_shared<ShowOptions>();
  CLI::App& cmd = r.add(
      r.root(), "show",
      "Say what a certificate, request, key file, signature, ciphertext or point is and print "
      "its fields",
      [o](Io& io) { return run_show(*o, io); });
  o->input_option =
      cmd.add_option("INPUT", o->input,
                     "the file to show (PEM, DER, hex text or raw bytes; - is standard input); "
                     "or use --text, --hex, --file, or standard input")
          ->type_name("PATH");
  add_data_options(cmd, o->data, "object");
  o->input_option->excludes(o->data.text_option)
      ->excludes(o->data.hex_option)
      ->excludes(o->data.file_option);
  cmd.add_flag("--json", o->json, "print one JSON object instead of name: value lines");
  cmd.add_flag("--reveal", o->reveal, "print a key file's private scalar");
  add_bytes_option(cmd, "--issuer", o->issuer,
                   "the certificate that issued the one shown: check the signature with its key "
                   "and the names against it",
                   PemInput::AsDer)
      ->type_name("@CERT");
  add_identity_options(cmd, o->id, "signer's");
  add_password_options(cmd, o->password);
}

}  // namespace lumetra::cli
