// lumetra base64 encode|decode: RFC 4648 Base64 (standard alphabet, "="
// padding). Encoding writes no line breaks; decoding ignores white space.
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

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

// Reads the whole text first, so that bad text writes nothing at all. White
// space is dropped (Base64 wrapped into lines, as `base64` and PEM bodies
// write it); the rest must be strict Base64.
int run_decode(const Base64Options& o, Io& io) {
  const Bytes input = read_all(o.data, io);
  std::string text;
  text.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = static_cast<char>(input[i]);
    if (is_white_space(c)) continue;
    if (!is_base64_char(c)) {
      throw UsageError(o.data.source_name() + ": not Base64: " + describe_char(input[i]) +
                       " at offset " + std::to_string(i) +
                       " (the standard alphabet A-Z a-z 0-9 + / and '=' padding)");
    }
    text.push_back(c);
  }
  Bytes bytes(3 * (text.size() / 4) + 1);
  const long length = Base64_Decode(text.data(), text.size(), bytes.data());
  if (length < 0) {
    throw UsageError(o.data.source_name() +
                     ": not Base64 (without its white space, the text must be a multiple of 4 "
                     "characters long, with '=' padding only at the end)");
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
      "Decode Base64 text and write the raw bytes: the standard alphabet with '=' padding; "
      "spaces, tabs and line ends anywhere are ignored (wrapped lines, PEM bodies), any other "
      "character is refused",
      [dec](Io& io) { return run_decode(*dec, io); });
  add_common(decode, *dec, "Base64 text");
}

}  // namespace lumetra::cli
