// lumetra hex encode|decode: bytes to upper-case hex text and back.
#include <memory>
#include <string_view>
#include <vector>

#include "cli_bytes.h"
#include "cli_input.h"
#include "cli_output.h"
#include "commands.h"

namespace lumetra::cli {
namespace {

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
    const std::size_t got = source.read(chunk);
    sink.write(as_bytes(to_hex(ByteView(chunk.data(), got))));
    if (got < chunk.size()) break;
  }
  sink.commit();
  return kExitOk;
}

// Reads the whole text first, so that bad text writes nothing at all.
int run_decode(const HexOptions& o, Io& io) {
  const Bytes input = read_all(o.data, io);
  const Bytes bytes = parse_hex_text(
      std::string_view(reinterpret_cast<const char*>(input.data()), input.size()),
      o.data.source_name());
  write_result(o.out, io, bytes, Rendering::Raw);
  return kExitOk;
}

void add_common(CLI::App& cmd, HexOptions& o, const std::string& what) {
  add_data_options(cmd, o.data, what);
  add_out_option(cmd, o.out, "write the result to this file instead of standard output");
}

}  // namespace

void register_hex(Registry& r) {
  CLI::App& group = r.add_group(r.root(), "hex", "Convert bytes to hex text and back");

  auto enc = std::make_shared<HexOptions>();
  CLI::App& encode =
      r.add(group, "encode", "Print the data as upper-case hex digits, two per byte",
            [enc](Io& io) { return run_encode(*enc, io); });
  add_common(encode, *enc, "data");

  auto dec = std::make_shared<HexOptions>();
  CLI::App& decode = r.add(
      group, "decode",
      "Decode hex text (digits of either case, an even number of them; spaces, tabs and line "
      "ends anywhere are ignored, any other character is refused) and write the raw bytes",
      [dec](Io& io) { return run_decode(*dec, io); });
  add_common(decode, *dec, "hex text");
}

}  // namespace lumetra::cli
