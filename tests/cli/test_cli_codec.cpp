// lumetra hex and base64: the conversions both ways, strict decoding with
// exit 2, --out, and round trips of data that spans several read chunks.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

TEST(CliHex, DecodeIsStrict) {
  struct Case {
    std::string text;
    std::string needle;
  };
  // Standard input may end in one line end, so the case for a surplus one needs two. "41424" has
  // five digits, which leaves the last one without a partner.
  const std::vector<Case> cases = {
      {"41424", "odd"},     {"61 62", "a space"}, {"0x61", "'x'"},     {"6162\n\n", "0x0A"},
      {"zz", "'z'"},        {" 6162", "a space"}, {"6162\t", "0x09"},   {"61\n62", "0x0A"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(is_usage_error(run_cli({"hex", "decode", "--text", c.text}), "--text"));
    EXPECT_TRUE(is_usage_error(run_cli({"hex", "decode", "--text", c.text}), c.needle)) << c.text;
    EXPECT_TRUE(is_usage_error(run_cli({"hex", "decode"}, c.text), "standard input"));
  }
}

TEST(CliBase64, EncodeAndDecode) {
  // RFC 4648, section 10.
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"Man", "TWFu"},
  };
  // Each vector becomes three runs: encode, decode from --text without a line end, and decode from
  // standard input with one.
  std::vector<Conversion> cases;
  for (const auto& [plain, encoded] : vectors) {
    cases.push_back({{"base64", "encode", "--text", plain}, "", encoded + "\n"});
    cases.push_back({{"base64", "decode", "--text", encoded}, "", plain});
    cases.push_back({{"base64", "decode"}, encoded + "\n", plain});
  }
  // The bits of 00 FF FE split into the 6-bit values 0, 15, 63 and 62, which are A, P, / and +.
  // This covers the two characters in which the URL-safe alphabet differs.
  cases.push_back({{"base64", "encode"}, std::string("\x00\xFF\xFE", 3), "AP/+\n"});
  cases.push_back({{"base64", "decode"}, "AP/+\r\n", std::string("\x00\xFF\xFE", 3)});
  expect_conversions(cases);
}

TEST(CliBase64, DecodeIsStrict) {
  // The list covers lengths that are not a multiple of 4, padding at the front or before data,
  // padding alone, white space, and the - and _ of the URL-safe alphabet.
  const std::vector<std::string> bad = {"TWF",       "TWFuT",  "TW=u",       "====",
                                        "TWFu\nTWFu", "TWFu ",  "TW-u",       "TW_u",
                                        "TWFuTW*u",  "TWFu\n\n", "=TWF",      " TWFu"};
  for (const std::string& text : bad) {
    const CliResult r = run_cli({"base64", "decode", "--text", text});
    EXPECT_TRUE(is_usage_error(r, "--text")) << text;
    EXPECT_TRUE(is_usage_error(r, "Base64")) << text;
    EXPECT_TRUE(is_usage_error(run_cli({"base64", "decode"}, text), "standard input")) << text;
  }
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
  // 49152 is a multiple of 3, so a full chunk encodes to 65536 characters without padding. The
  // sizes next to it leave one or two bytes over, where padding may appear only at the very end.
  const std::size_t b64_chunk = 3 * 16 * 1024;
  const std::vector<std::size_t> sizes = {
      1, 2, 3, b64_chunk - 1, b64_chunk, b64_chunk + 1, b64_chunk + 2, kStreamChunk,
      kStreamChunk + 1, 3 * kStreamChunk + 5};
  for (std::size_t n : sizes) {
    const std::string data = random_bytes(n, static_cast<std::uint32_t>(n));
    write_file(dir.path() / "data", data);

    const CliResult hex = run_cli({"hex", "encode", "--file", dir.file("data")});
    // ASSERT stops the test here because the next step feeds this output back into the decoder.
    ASSERT_EQ(hex.status, 0) << hex.err;
    EXPECT_EQ(hex.out, to_hex(as_bytes(data)) + "\n") << n;
    // The file keeps the newline that encode printed, so decoding it also checks that --file drops
    // one line end.
    write_file(dir.path() / "hex", hex.out);
    const CliResult unhex = run_cli({"hex", "decode", "--file", dir.file("hex")});
    ASSERT_EQ(unhex.status, 0) << unhex.err;
    // Comparing inside EXPECT_TRUE keeps large binary strings out of the failure message.
    EXPECT_TRUE(unhex.out == data) << "hex round trip, size " << n;

    const CliResult b64 = run_cli({"base64", "encode"}, data);
    ASSERT_EQ(b64.status, 0) << b64.err;
    // Four characters for each started group of 3 bytes, plus one spare byte: n = 1 gives 5 and n
    // = 49152 gives 65537. The resize then cuts the buffer to the length the encoder returned.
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
