// lumetra base64 encode|decode: RFC 4648 Base64 (standard alphabet, "="
// padding). Encoding writes no line breaks; decoding ignores white space.
// Both stream: memory stays flat for any size.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "Lumetra/base64.h"
#include "cli_bytes.h"
#include "cli_decode.h"
#include "cli_input.h"
#include "cli_output.h"
#include "commands.h"

namespace lumetra::cli {
namespace {

struct Base64Options {
  DataInput data;
  OutputOption out;
};

// Whole groups of 3 bytes per piece, so the pieces' encodings join without
// padding in between; only the last piece may end with "=".
constexpr std::size_t kEncodeChunk = 3 * 16 * 1024;

int run_encode(const Base64Options& o, Io& io) {
  ByteSource source(o.data, io);
  ResultSink sink(o.out, io, Rendering::Text);
  std::vector<std::uint8_t> chunk(kEncodeChunk);
  std::vector<char> text(4 * (kEncodeChunk / 3) + 1);
  for (;;) {
    const std::size_t got = source.read(chunk);
    const std::size_t length = Base64_Encode(chunk.data(), got, text.data());
    sink.write(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), length));
    if (got < chunk.size()) break;
  }
  sink.commit();
  return kExitOk;
}

// Decodes the text as it is read, in flat memory (decode_in_pieces says
// what reaches standard output before an error). White space is skipped
// (Base64 wrapped into lines, as `base64` and PEM bodies write it); the rest
// must be strict Base64.
int run_decode(const Base64Options& o, Io& io) {
  ByteSource source(o.data, io);
  ResultSink sink(o.out, io, Rendering::Raw);
  Base64Stream state;
  Base64_StreamInit(&state);
  decode_in_pieces(
      source, sink, 3 * ((kStreamChunk + 3) / 4),
      [&](ByteView piece, std::uint8_t* out) {
        const std::uint64_t start = state.offset;
        std::size_t written = 0;
        if (Base64_StreamUpdate(&state, reinterpret_cast<const char*>(piece.data()), piece.size(),
                                out, &written) == RC_OK) {
          return written;
        }
        const std::uint8_t c = piece[static_cast<std::size_t>(state.offset - start)];
        const bool in_alphabet = c == '=' || c == '+' || c == '/' || (c >= 'A' && c <= 'Z') ||
                                 (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        const char* why = !in_alphabet ? " (the standard alphabet A-Z a-z 0-9 + / and '=' padding)"
                          : c == '='
                              ? " ('=' pads only the last one or two places of the last group of "
                                "four characters)"
                              : " (after '=' padding, which ends the text)";
        throw UsageError(source.name() + ": not Base64: " + describe_char(c) + " at offset " +
                         std::to_string(state.offset) + why);
      },
      [&] {
        if (Base64_StreamFinal(&state) != RC_OK) {
          throw UsageError(source.name() + ": not Base64: the text ends " +
                           std::to_string(state.count) +
                           (state.count == 1 ? " character" : " characters") +
                           " into a group of four (without its white space, the text must be a "
                           "multiple of 4 characters long, with '=' padding only at the end)");
        }
      });
  return kExitOk;
}

void add_common(CLI::App& cmd, Base64Options& o, const std::string& what) {
  add_data_options(cmd, o.data, what);
  add_out_option(cmd, o.out, "write the result to this file instead of standard output");
}

}  // namespace

void register_base64(Registry& r) {
  CLI::App& group =
      r.add_group(r.root(), "base64", "Convert bytes to Base64 text (RFC 4648) and back");

  auto enc = std::make_shared<Base64Options>();
  CLI::App& encode = r.add(group, "encode", "Print the data as Base64 text without line breaks",
                           [enc](Io& io) { return run_encode(*enc, io); });
  add_common(encode, *enc, "data");

  auto dec = std::make_shared<Base64Options>();
  CLI::App& decode = r.add(
      group, "decode",
      "Decode Base64 text and write the raw bytes: the standard alphabet with '=' padding; "
      "spaces, tabs and line ends anywhere are ignored (wrapped lines, PEM bodies), any other "
      "character is refused. The text is decoded as it is read, in flat memory: with --out the "
      "file is written only when the whole text decoded; a refused text of up to 64 KiB writes "
      "nothing, while on standard output an error late in a longer text follows the bytes "
      "decoded before it",
      [dec](Io& io) { return run_decode(*dec, io); });
  add_common(decode, *dec, "Base64 text");
}

}  // namespace lumetra::cli
