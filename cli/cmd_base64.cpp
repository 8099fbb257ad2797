// lumetra base64 encode|decode: RFC 4648 Base64 (standard alphabet, "="
// padding, no line breaks).
#include <memory>
#include <string>
#include <vector>

#include "Lumetra/base64.h"
#include "cli_bytes.h"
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

// Reads the whole text first, so that bad text writes nothing at all.
int run_decode(const Base64Options& o, Io& io) {
  const Bytes input = read_all(o.data, io);
  const ByteView text = without_final_line_end(input);
  Bytes bytes(3 * (text.size() / 4) + 1);
  const long length =
      Base64_Decode(reinterpret_cast<const char*>(text.data()), text.size(), bytes.data());
  if (length < 0) {
    throw UsageError(o.data.source_name() +
                     ": not Base64 (standard alphabet, '=' padding, length a multiple of 4, "
                     "no spaces or line breaks)");
  }
  bytes.resize(static_cast<std::size_t>(length));
  write_result(o.out, io, bytes, Rendering::Raw);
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
      "Decode strict Base64 text (one final line end is ignored) and write the raw bytes",
      [dec](Io& io) { return run_decode(*dec, io); });
  add_common(decode, *dec, "Base64 text");
}

}  // namespace lumetra::cli
