// lumetra show: says what a certificate, request, key file, signature or
// point is and prints its fields, as "name: value" lines or one JSON object.
//
// Exit status: 0 when the input was recognised and shown, also when a check
// in it fails (a signature that does not verify, a point off the curve: the
// output says so); 2 when the input cannot be read or is none of the kinds.
#include <openssl/err.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "Lumetra/pem.h"
#include "cli_bytes.h"
#include "cli_input.h"
#include "cli_keys.h"
#include "cli_password.h"
#include "commands.h"
#include "show_kinds.h"
#include "show_report.h"

namespace lumetra::cli {
namespace {

struct ShowOptions {
  std::string input;  // the positional INPUT path
  CLI::Option* input_option = nullptr;
  DataInput data;
  bool json = false;
  bool reveal = false;
  BytesArg issuer;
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

// The first PEM block that is not curve parameters (text around the blocks
// is skipped): its label, headers and DER (in |der|, wiped by the caller).
ShowInput pem_block(ByteView data, Bytes& der) {
  lumetra::pem::Blocks blocks = lumetra::pem::read_blocks(data.data(), data.size());
  if (blocks.status == lumetra::pem::Status::TooLarge) throw UsageError("the data is too large");
  for (lumetra::pem::Block& block : blocks.blocks) {
    // "openssl ecparam -genkey" writes the parameters before the key.
    if (lumetra::pem::is_parameters(block)) continue;
    ShowInput input;
    input.pem_label = block.label;
    input.pem_headers = block.headers;
    der = std::move(block.body);
    block.body.clear();
    input.form = "PEM (" + input.pem_label + ")";
    input.bytes = der;
    return input;
  }
  throw UsageError("the data looks like PEM but holds no readable block (cut short?)");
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
  ShowContext context{io, pass, o.reveal, std::nullopt};
  if (o.issuer.given()) {
    Bytes issuer = o.issuer.bytes(io);
    context.issuer = std::move(issuer);
  }
  Bytes raw = read_bounded(data, io);
  WipeOnExit wipe_raw(raw);
  if (raw.empty()) throw UsageError("the data is empty");

  Bytes decoded;
  WipeOnExit wipe_decoded(decoded);
  ShowInput input;
  if (looks_like_pem(raw)) {
    input = pem_block(raw, decoded);
  } else if (std::optional<Bytes> hex = data.kind() == DataInput::Kind::Hex
                                            ? std::nullopt
                                            : hex_text_if_any(raw, "the data")) {
    decoded = std::move(*hex);
    input.bytes = decoded;
    input.form = "hex text";
  } else {
    input.bytes = raw;
    input.form = data.kind() == DataInput::Kind::Hex ? "hex (--hex)" : "binary";
  }
  if (input.bytes.empty()) throw UsageError("the data holds no bytes");

  Report report;
  const ShowKind* shown = nullptr;
  {
    CurveScope groups;
    for (const ShowKind& kind : show_kinds()) {
      if (kind.recognise(input, context, report)) {
        shown = &kind;
        break;
      }
    }
  }
  ERR_clear_error();
  if (shown == nullptr) {
    if (!input.pem_label.empty()) {
      throw UsageError("the data: a PEM block labelled " + in_quotes(input.pem_label) +
                       ", which lumetra show does not read");
    }
    const std::size_t n = input.bytes.size();
    throw UsageError("the data (" + std::to_string(n) + (n == 1 ? " byte, " : " bytes, ") +
                     input.form +
                     ") is no certificate, request, key file, DER signature, ciphertext or point "
                     "lumetra reads (cut short or damaged?)");
  }
  if (context.issuer && std::string_view(shown->name) != "certificate") {
    throw UsageError("--issuer: applies to a certificate, not to a " + std::string(shown->name));
  }
  if (o.json) {
    report.write_json(io.out);
  } else {
    report.write_text(io.out);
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
  add_password_options(cmd, o->password);
}

}  // namespace lumetra::cli
