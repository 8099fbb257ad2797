// lumetra hex encode|decode: bytes to upper-case hex text and back.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Lumetra/hex.h"
#include "cli_bytes.h"
#include "cli_decode.h"
#include "cli_input.h"
#include "cli_output.h"
#include "commands.h"

namespace lumetra::cli {
namespace {

// Each sub-command has its own instance: the option parser fills it, then the command's callback
// reads it.
struct HexOptions {
  DataInput data;
  OutputOption out;
};

// Streams the data through the encoder: memory stays flat for any size.
int run_encode(const HexOptions& o, Io& io) {
  ByteSource source(o.data, io);
  ResultSink sink(o.out, io, Rendering::Text);
  std::vector<std::uint8_t> chunk(kStreamChunk);
  for (;;) {
    // A read shorter than the chunk marks the end of the data. When the size is an exact multiple
    // of the chunk, one more round reads 0 bytes and adds no digits.
    const std::size_t got = source.read(chunk);
    sink.write(as_bytes(to_hex(ByteView(chunk.data(), got))));
    if (got < chunk.size()) break;
  }
  sink.commit();
  return kExitOk;
}

// Decodes the text as it is read, in flat memory (decode_in_pieces says
// what reaches standard output before an error).
int run_decode(const HexOptions& o, Io& io) {
  ByteSource source(o.data, io);
  ResultSink sink(o.out, io, Rendering::Raw);
  HexStream state;
  Hex_StreamInit(&state);
  // Two digits make one byte, so n characters plus a digit carried over from the piece before give
  // at most (n + 1) / 2 bytes. The + 1 covers an odd n: 5 characters and a carried digit make 3
  // bytes, which is 5 / 2 + 1.
  decode_in_pieces(
      source, sink, kStreamChunk / 2 + 1,
      [&](ByteView piece, std::uint8_t* out) {
        // The offset counts through the whole text, so the start of this piece is kept to find the
        // refused character inside it: with a start of 65536 and an error at 65540, that is
        // piece[4].
        const std::uint64_t start = state.offset;
        std::size_t written = 0;
        if (Hex_StreamUpdate(&state, reinterpret_cast<const char*>(piece.data()), piece.size(), out,
                             &written) != RC_OK) {
          throw UsageError(source.name() + ": not hex: " +
                           describe_char(piece[static_cast<std::size_t>(state.offset - start)]) +
                           " at offset " + std::to_string(state.offset));
        }
        return written;
      },
      [&] {
        // An odd count shows only at the end, since a pair of digits may be split between two
        // pieces.
        if (Hex_StreamFinal(&state) != RC_OK) {
          throw UsageError(source.name() + ": odd number of hex digits (" +
                           std::to_string(state.digits) + ")");
        }
      });
  return kExitOk;
}

void add_common(CLI::App& cmd, HexOptions& o, const std::string& what) {
  add_data_options(cmd, o.data, what);
  add_out_option(cmd, o.out, "write the result to this file instead of standard output");
}

}  // namespace

// The callbacks hold their options by shared pointer, which keeps the fields bound to the parser
// alive after this function returns.
void register_hex(Registry& r) {
  CLI::App& group = r.add_group(r.root(), "hex", "Convert bytes to hex text and back");

  auto enc = std::make_shared<HexOptions>();
  CLI::App& encode = r.add(group, "encode", "Print the data as upper-case hex digits, two per byte",
                           [enc](Io& io) { return run_encode(*enc, io); });
  add_common(encode, *enc, "data");

  auto dec = std::make_shared<HexOptions>();
  CLI::App& decode = r.add(
      group, "decode",
      "Decode hex text (digits of either case, an even number of them; spaces, tabs and line "
      "ends anywhere are ignored, any other character is refused) and write the raw bytes. "
      "The text is decoded as it is read, in flat memory: with --out the file is written only "
      "when the whole text decoded; a refused text of up to 64 KiB writes nothing, while on "
      "standard output an error late in a longer text follows the bytes decoded before it",
      [dec](Io& io) { return run_decode(*dec, io); });
  add_common(decode, *dec, "hex text");
}

}  // namespace lumetra::cli
