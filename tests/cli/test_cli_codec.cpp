// lumetra hex and base64: the conversions both ways, strict decoding with
// exit 2, --out, and round trips of data that spans several read chunks.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Lumetra/base64.h"
#include "cli/cli_harness.h"
#include "cli_bytes.h"
#include "cli_input.h"

namespace lumetra::cli::test {
namespace {

// The generator is seeded by the caller, so the same n and seed give the same bytes on each run
// and a failure can be repeated. Masking keeps the low 8 bits of each draw, so NUL and bytes above
// 0x7F can occur.
std::string random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// args begins with the command and its subcommand. expect_conversions reads args[0] and args[1]
// for its failure text, so a case needs at least two entries.
struct Conversion {
  std::vector<std::string> args;
  std::string input;  // standard input
  std::string out;    // expected standard output
};

// Uses EXPECT rather than ASSERT, so one failing case does not hide the ones after it. Standard
// error must stay empty on success.
void expect_conversions(const std::vector<Conversion>& cases) {
  for (const Conversion& c : cases) {
    const CliResult r = run_cli(c.args, c.input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1] << " " << c.args.back();
    EXPECT_EQ(r.err, "");
  }
}

TEST(CliHex, EncodeAndDecode) {
  // The explicit lengths 4 and 2 are needed because those literals start with NUL and would
  // otherwise become empty strings. Encoding adds a newline to its output, decoding adds nothing,
  // and one LF or CRLF after the digits on standard input is dropped.
  expect_conversions({
      {{"hex", "encode", "--text", "abc"}, "", "616263\n"},
      {{"hex", "encode", "--text", ""}, "", "\n"},
      {{"hex", "encode"}, std::string("\x00\x7F\x80\xFF", 4), "007F80FF\n"},
      {{"hex", "encode", "--hex", "00ab"}, "", "00AB\n"},
      {{"hex", "decode", "--text", "616263"}, "", "abc"},
      {{"hex", "decode", "--text", "4a4B"}, "", "JK"},
      {{"hex", "decode", "--text", ""}, "", ""},
      {{"hex", "decode"}, "00ff\n", std::string("\x00\xFF", 2)},
      {{"hex", "decode"}, "616263\r\n", "abc"},
      // --hex gives the hex text's own bytes: "3631" is the text "61".
      {{"hex", "decode", "--hex", "3631"}, "", "a"},
  });
}

// Text wrapped into lines, as `xxd -p` (60 digits) or `base64` (76
// characters) write it.
std::string wrapped(const std::string& text, std::size_t width, const std::string& line_end) {
  std::string lines;
  for (std::size_t at = 0; at < text.size(); at += width) {
    lines += text.substr(at, width) + line_end;
  }
  return lines;
}

// A stray character in decoder input: exit 2, one line naming the input
// (each of the three ways of giving it) and the character with its offset;
// nothing is written.
void expect_refused_everywhere(const std::string& command, const std::string& text,
                               const std::string& needle) {
  SCOPED_TRACE(command + " decode of \"" + text + "\"");
  // A command-line argument cannot hold a zero byte.
  if (text.find('\0') == std::string::npos) {
    EXPECT_TRUE(is_usage_error(run_cli({command, "decode", "--text", text}), "--text: " + needle));
  }
  EXPECT_TRUE(is_usage_error(run_cli({command, "decode"}, text), "standard input: " + needle));
  TempDir dir;
  write_file(dir.path() / "in.txt", text);
  EXPECT_TRUE(is_usage_error(
      run_cli({command, "decode", "--file", dir.file("in.txt"), "--out", dir.file("out")}),
      "--file: " + needle));
  EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
}

TEST(CliHex, DecodeIgnoresWhiteSpaceAnywhere) {
  const std::string data = random_bytes(1000, 7);
  const std::string hex = to_hex(as_bytes(data));
  expect_conversions({
      {{"hex", "decode", "--text", "61 62"}, "", "ab"},
      {{"hex", "decode", "--text", " 6 1\t6\n2 "}, "", "ab"},
      {{"hex", "decode"}, "6162\n\n", "ab"},
      {{"hex", "decode"}, "61\r\n62\r\n63\r\n", "abc"},
      {{"hex", "decode"}, wrapped(hex, 60, "\n"), data},
      {{"hex", "decode"}, wrapped(hex, 32, "\r\n"), data},
      {{"hex", "decode"}, " \n\t", ""},
  });
}

TEST(CliHex, DecodeRefusesEveryOtherCharacter) {
  struct Case {
    std::string text;
    std::string needle;
  };
  const std::vector<Case> cases = {
      {"41424", "odd number of hex digits (5)"},
      // White space does not count as a digit.
      {"61 6", "odd number of hex digits (3)"},
      {"0x61", "not hex: 'x' at offset 1"},
      {"zz", "not hex: 'z' at offset 0"},
      {"6162\n63,64\n", "not hex: ',' at offset 7"},
      {"61\n6g\n", "not hex: 'g' at offset 4"},
      {"61-62", "not hex: '-' at offset 2"},
      {std::string("61\0", 3), "not hex: byte 0x00 at offset 2"},
      {"61\x1b", "not hex: byte 0x1B at offset 2"},
  };
  for (const Case& c : cases) expect_refused_everywhere("hex", c.text, c.needle);
}

TEST(CliBase64, EncodeAndDecode) {
  // RFC 4648, section 10.
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"Man", "TWFu"},
  };
  std::vector<Conversion> cases;
  for (const auto& [plain, encoded] : vectors) {
    cases.push_back({{"base64", "encode", "--text", plain}, "", encoded + "\n"});
    cases.push_back({{"base64", "decode", "--text", encoded}, "", plain});
    cases.push_back({{"base64", "decode"}, encoded + "\n", plain});
  }
  cases.push_back({{"base64", "encode"}, std::string("\x00\xFF\xFE", 3), "AP/+\n"});
  cases.push_back({{"base64", "decode"}, "AP/+\r\n", std::string("\x00\xFF\xFE", 3)});
  expect_conversions(cases);
}

TEST(CliBase64, DecodeIgnoresWhiteSpaceAnywhere) {
  const std::string data = random_bytes(1000, 11);
  std::string b64(4 * ((data.size() + 2) / 3) + 1, '\0');
  b64.resize(
      Base64_Encode(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), b64.data()));
  expect_conversions({
      {{"base64", "decode", "--text", "TW Fu"}, "", "Man"},
      {{"base64", "decode", "--text", "TWFu\nTWFu"}, "", "ManMan"},
      {{"base64", "decode"}, "TWFu\n\n", "Man"},
      {{"base64", "decode"}, " Zm9v\tYg==\r\n", "foob"},
      // As `base64` writes it (76 columns) and as a PEM body (64 columns).
      {{"base64", "decode"}, wrapped(b64, 76, "\n"), data},
      {{"base64", "decode"}, wrapped(b64, 64, "\r\n"), data},
      {{"base64", "decode"}, "\n", ""},
  });
}

TEST(CliBase64, DecodeRefusesEveryOtherCharacter) {
  struct Case {
    std::string text;
    std::string needle;
  };
  const std::vector<Case> cases = {
      {"TW-u", "not Base64: '-' at offset 2"},
      {"TW_u", "not Base64: '_' at offset 2"},
      {"TWFu\nTW*u\n", "not Base64: '*' at offset 7"},
      {"TWFu.", "not Base64: '.' at offset 4"},
      {std::string("TWFu\0", 5), "not Base64: byte 0x00 at offset 4"},
      {"TWFu\xC3\xA9", "not Base64: byte 0xC3 at offset 4"},
      // Only the characters' places are free: the text itself stays strict.
      {"TWF", "not Base64: the text ends 3 characters into a group of four"},
      {"TWFuT", "not Base64: the text ends 1 character into a group of four"},
      {"TWF\nuT", "not Base64: the text ends 1 character into a group of four"},
      // Padding: refused at the character that cannot stand where it is.
      {"TW=u", "not Base64: 'u' at offset 3 (after '=' padding"},
      {"====", "not Base64: '=' at offset 0 ('=' pads only"},
      {"=TWF", "not Base64: '=' at offset 0"},
      {"T===", "not Base64: '=' at offset 1"},
      {"TWE=\nTWFu", "not Base64: 'T' at offset 5 (after '=' padding"},
      {"TQ==\n=", "not Base64: '=' at offset 5"},
  };
  for (const Case& c : cases) expect_refused_everywhere("base64", c.text, c.needle);
}

TEST(CliCodecs, OutWritesTheResultBytes) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string file;
  };
  // AP8K holds the 6-bit values 0, 15, 60 and 10, which join to 00 FF 0A. The encoders' files hold
  // no trailing newline, unlike their standard output.
  const std::vector<Case> cases = {
      {{"hex", "encode", "--text", "abc"}, "616263"},
      {{"hex", "decode", "--text", "00FF0A"}, std::string("\x00\xFF\n", 3)},
      {{"base64", "encode", "--text", "Man"}, "TWFu"},
      {{"base64", "decode", "--text", "AP8K"}, std::string("\x00\xFF\n", 3)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The cases share one file name, so each run after the first also has to replace the previous
    // result.
    args.insert(args.end(), {"--out", dir.file("result")});
    const CliResult r = run_cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(dir.file("result")), c.file) << c.args[0] << " " << c.args[1];
  }
}

// Sizes around the encoders' read chunks: streaming must join the pieces
// exactly as a one-shot conversion would.
TEST(CliCodecs, LargeInputsRoundTripAndMatchOneShot) {
  TempDir dir;
  const std::size_t b64_chunk = 3 * 16 * 1024;
  const std::vector<std::size_t> sizes = {1,
                                          2,
                                          3,
                                          b64_chunk - 1,
                                          b64_chunk,
                                          b64_chunk + 1,
                                          b64_chunk + 2,
                                          kStreamChunk,
                                          kStreamChunk + 1,
                                          3 * kStreamChunk + 5};
  for (std::size_t n : sizes) {
    const std::string data = random_bytes(n, static_cast<std::uint32_t>(n));
    write_file(dir.path() / "data", data);

    const CliResult hex = run_cli({"hex", "encode", "--file", dir.file("data")});
    ASSERT_EQ(hex.status, 0) << hex.err;
    EXPECT_EQ(hex.out, to_hex(as_bytes(data)) + "\n") << n;
    write_file(dir.path() / "hex", hex.out);
    const CliResult unhex = run_cli({"hex", "decode", "--file", dir.file("hex")});
    ASSERT_EQ(unhex.status, 0) << unhex.err;
    EXPECT_TRUE(unhex.out == data) << "hex round trip, size " << n;

    const CliResult b64 = run_cli({"base64", "encode"}, data);
    ASSERT_EQ(b64.status, 0) << b64.err;
    std::string one_shot(4 * ((n + 2) / 3) + 1, '\0');
    one_shot.resize(
        Base64_Encode(reinterpret_cast<const std::uint8_t*>(data.data()), n, one_shot.data()));
    EXPECT_TRUE(b64.out == one_shot + "\n") << "base64 encode, size " << n;
    const CliResult unb64 = run_cli({"base64", "decode"}, b64.out);
    ASSERT_EQ(unb64.status, 0) << unb64.err;
    EXPECT_TRUE(unb64.out == data) << "base64 round trip, size " << n;
  }
}

}  // namespace
}  // namespace lumetra::cli::test
