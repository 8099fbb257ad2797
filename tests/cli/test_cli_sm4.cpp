// lumetra sm4 encrypt|decrypt: the published block example; every mode
// round-tripping through files and the standard streams; the streamed modes
// equal to the openssl binary's; the gcm and ccm vectors of tests/data run
// through the command; a refused tag or padding releasing nothing, to a file
// or to a pipe; drawn IVs; and the options' refusals, each naming its option.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cli/cli_harness.h"
#include "cli_input.h"

namespace lumetra::cli::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "0123456789ABCDEFFEDCBA9876543210";
constexpr const char* kXtsKey = "2B7E151628AED2A6ABF7158809CF4F3C000102030405060708090A0B0C0D0E0F";
constexpr const char* kIv16 = "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF";
constexpr const char* kNonce12 = "00001234567800000000ABCD";
constexpr const char* kFailed = "decryption failed (wrong key, IV or tag, or altered data)";

std::string random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// One way of using a mode: its options besides the data, and what lengths
// of data it takes.
struct ModeCase {
  std::string label;
  std::vector<std::string> options;  // --mode ... --key ... --iv ...
  bool whole_blocks = false;         // ecb/cbc without padding
  std::size_t shortest = 0;          // xts: one block
};

std::vector<ModeCase> mode_cases() {
  std::vector<ModeCase> cases;
  for (const char* padding : {"pkcs7", "zero", "iso7816", "x923", "iso10126"}) {
    cases.push_back(
        {std::string("ecb-") + padding, {"--mode", "ecb", "--key", kKey, "--padding", padding}});
    cases.push_back({std::string("cbc-") + padding,
                     {"--mode", "cbc", "--key", kKey, "--iv", kIv16, "--padding", padding}});
  }
  cases.push_back({"ecb-none", {"--mode", "ecb", "--key", kKey, "--padding", "none"}, true});
  cases.push_back(
      {"cbc-none", {"--mode", "cbc", "--key", kKey, "--iv", kIv16, "--padding", "none"}, true});
  cases.push_back({"cfb", {"--mode", "cfb", "--key", kKey, "--iv", kIv16}});
  cases.push_back({"ofb", {"--mode", "ofb", "--key", kKey, "--iv", kIv16}});
  cases.push_back({"ctr-128", {"--mode", "ctr", "--key", kKey, "--iv", kIv16}});
  cases.push_back({"ctr-32",
                   {"--mode", "ctr", "--key", kKey, "--iv", "000102030405060708090A0BFFFFFFFE",
                    "--ctr-width", "32"}});
  cases.push_back({"gcm", {"--mode", "gcm", "--key", kKey, "--iv", kNonce12, "--aad", "FEEDFACE"}});
  cases.push_back(
      {"gcm-tag-8", {"--mode", "gcm", "--key", kKey, "--iv", "01", "--tag-length", "8"}});
  cases.push_back({"ccm", {"--mode", "ccm", "--key", kKey, "--iv", kNonce12, "--aad", "DEADBEEF"}});
  cases.push_back(
      {"ccm-nonce-7-tag-4",
       {"--mode", "ccm", "--key", kKey, "--iv", "00112233445566", "--tag-length", "4"}});
  cases.push_back({"xts-gb", {"--mode", "xts", "--key", kXtsKey, "--iv", kIv16}, false, 16});
  cases.push_back(
      {"xts-ieee", {"--mode", "xts", "--key", kXtsKey, "--iv", kIv16, "--xts", "ieee"}, false, 16});
  return cases;
}

std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// "name=HEX" lines, as a map.
std::map<std::string, std::string> named_lines(const std::string& out) {
  std::map<std::string, std::string> values;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

TEST(CliSm4, PublishedBlockExample) {
  // GB/T 32907-2016, example 1: key = plaintext.
  const CliResult enc = run_cli(
      {"sm4", "encrypt", "--mode", "ecb", "--padding", "none", "--key", kKey, "--hex", kKey});
  EXPECT_EQ(enc.status, 0) << enc.err;
  EXPECT_EQ(enc.out, "681EDF34D206965E86B3E94F536E4246\n");
  EXPECT_EQ(enc.err, "");
  const CliResult dec = run_cli({"sm4", "decrypt", "--mode", "ecb", "--padding", "none", "--key",
                                 kKey, "--hex", "681EDF34D206965E86B3E94F536E4246"});
  EXPECT_EQ(dec.status, 0) << dec.err;
  EXPECT_EQ(dec.out, std::string(kKey) + "\n");
}

// Every mode: files in and out, standard input to hex on standard output,
// and raw bytes through "--file -" and "--out -" give one ciphertext, which
// decrypts back to the data the same three ways. Lengths around a block and
// across the command's read pieces.
TEST(CliSm4, EveryModeRoundTripsThroughFilesAndStandardStreams) {
  TempDir dir;
  const std::vector<std::size_t> lengths = {
      0, 1, 15, 16, 17, 31, 32, 33, 100, kStreamChunk - 1, kStreamChunk + 16, 2 * kStreamChunk + 5};
  for (const ModeCase& mode : mode_cases()) {
    for (std::size_t n : lengths) {
      if (mode.whole_blocks && n % 16 != 0) continue;
      if (n < mode.shortest) continue;
      SCOPED_TRACE(mode.label + ", " + std::to_string(n) + " bytes");
      const std::string plain = random_bytes(n, static_cast<std::uint32_t>(n + 1));
      write_file(dir.path() / "plain", plain);
      fs::remove(dir.path() / "ct");
      fs::remove(dir.path() / "back");
      const std::vector<std::string> enc = with({"sm4", "encrypt"}, mode.options);
      const std::vector<std::string> dec = with({"sm4", "decrypt"}, mode.options);

      const CliResult to_file =
          run_cli(with(enc, {"--file", dir.file("plain"), "--out", dir.file("ct")}));
      ASSERT_EQ(to_file.status, 0) << to_file.err;
      EXPECT_EQ(to_file.out, "");
      const std::string ct = read_file(dir.path() / "ct");
      const CliResult to_hex = run_cli(enc, plain);
      ASSERT_EQ(to_hex.status, 0) << to_hex.err;
      const CliResult to_raw = run_cli(with(enc, {"--file", "-", "--out", "-"}), plain);
      ASSERT_EQ(to_raw.status, 0) << to_raw.err;
      if (mode.label != "ecb-iso10126" && mode.label != "cbc-iso10126") {
        EXPECT_EQ(to_hex.out, hex(ct) + "\n");
        EXPECT_EQ(to_raw.out, ct);
      }
      if (mode.label.rfind("gcm", 0) != 0 && mode.label.rfind("ccm", 0) != 0 &&
          mode.label.rfind("ecb", 0) != 0 && mode.label.rfind("cbc", 0) != 0) {
        EXPECT_EQ(ct.size(), n);
      }
      // The ciphertext does not start with the data. Random padding makes a
      // short ciphertext random, so below 8 bytes a match is only unlikely
      // (1 in 256 for one byte), not a fault.
      if (n >= 8 && ct.size() >= n) {
        EXPECT_NE(ct.substr(0, n), plain);
      }

      const CliResult back_file =
          run_cli(with(dec, {"--file", dir.file("ct"), "--out", dir.file("back")}));
      ASSERT_EQ(back_file.status, 0) << back_file.err;
      EXPECT_TRUE(read_file(dir.path() / "back") == plain);
      const CliResult back_hex = run_cli(dec, ct);
      ASSERT_EQ(back_hex.status, 0) << back_hex.err;
      EXPECT_EQ(back_hex.out, hex(plain) + "\n");
      const CliResult back_raw = run_cli(with(dec, {"--file", "-", "--out", "-"}), ct);
      ASSERT_EQ(back_raw.status, 0) << back_raw.err;
      EXPECT_TRUE(back_raw.out == plain);
    }
  }
}

// ECB, CBC, CFB, OFB and CTR give what `openssl enc` gives for the same key
// and IV, at every length from 0 to 100 and at long random ones; ECB and CBC
// also with PKCS #7 padding (openssl's default).
TEST(CliSm4, StreamedModesEqualOpenSsl) {
  TempDir dir;
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 100; ++n) lengths.push_back(n);
  std::mt19937 rng(25);
  for (int i = 0; i < 3; ++i) lengths.push_back(100 + rng() % (3 * kStreamChunk));
  struct OsslCase {
    std::string mode;
    std::string padding;  // empty: the mode has none
  };
  const std::vector<OsslCase> cases = {{"ecb", "none"},  {"ecb", "pkcs7"}, {"cbc", "none"},
                                       {"cbc", "pkcs7"}, {"cfb", ""},      {"ofb", ""},
                                       {"ctr", ""}};
  // One shell run makes every openssl ciphertext.
  std::string script;
  for (std::size_t n : lengths) {
    write_file(dir.path() / ("p" + std::to_string(n)),
               random_bytes(n, static_cast<std::uint32_t>(n)));
    for (const OsslCase& c : cases) {
      if (c.padding == "none" && n % 16 != 0) continue;
      const std::string name = c.mode + c.padding + std::to_string(n);
      script += "openssl enc -sm4-" + c.mode + " -K " + kKey +
                (c.mode == "ecb" ? "" : std::string(" -iv ") + kIv16) +
                (c.padding == "pkcs7" ? "" : " -nopad") + " -in p" + std::to_string(n) + " -out o" +
                name + " || exit 1\n";
    }
  }
  write_file(dir.path() / "make.sh", script);
  ASSERT_EQ(shell(dir, "sh make.sh"), 0) << read_file(dir.path() / "shell.log");
  for (std::size_t n : lengths) {
    for (const OsslCase& c : cases) {
      if (c.padding == "none" && n % 16 != 0) continue;
      const std::string name = c.mode + c.padding + std::to_string(n);
      SCOPED_TRACE(name);
      std::vector<std::string> args = {
          "sm4",   "encrypt", "--mode", c.mode,
          "--key", kKey,      "--file", dir.file("p" + std::to_string(n))};
      if (c.mode != "ecb") args = with(args, {"--iv", kIv16});
      if (!c.padding.empty()) args = with(args, {"--padding", c.padding});
      const CliResult r = run_cli(args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, hex(read_file(dir.path() / ("o" + name))) + "\n");
    }
  }
}

// --ctr-width 32 carries no further than the last 32 bits of the counter
// block: after ...FFFFFFFF comes ...00000000, whose key stream openssl's CTR
// gives when started there; with the full width the carry reaches the 96
// bits before.
TEST(CliSm4, CounterWidthDecidesWhereTheCarryStops) {
  TempDir dir;
  const std::string prefix = "000102030405060708090A0B";
  const std::string zeros(32, '\0');
  write_file(dir.path() / "zeros", std::string(16, '\0'));
  ASSERT_EQ(shell(dir, "openssl enc -sm4-ctr -K " + std::string(kKey) + " -iv " + prefix +
                           "00000000 -nopad -in zeros -out wrapped"),
            0);
  ASSERT_EQ(shell(dir, "openssl enc -sm4-ctr -K " + std::string(kKey) +
                           " -iv 000102030405060708090A0C00000000 -nopad -in zeros -out carried"),
            0);
  const CliResult narrow = run_cli({"sm4", "encrypt", "--mode", "ctr", "--ctr-width", "32", "--key",
                                    kKey, "--iv", prefix + "FFFFFFFF", "--file", "-", "--out", "-"},
                                   zeros);
  ASSERT_EQ(narrow.status, 0) << narrow.err;
  ASSERT_EQ(narrow.out.size(), 32u);
  EXPECT_TRUE(narrow.out.substr(16) == read_file(dir.path() / "wrapped"));
  const CliResult wide = run_cli({"sm4", "encrypt", "--mode", "ctr", "--key", kKey, "--iv",
                                  prefix + "FFFFFFFF", "--file", "-", "--out", "-"},
                                 zeros);
  ASSERT_EQ(wide.status, 0) << wide.err;
  ASSERT_EQ(wide.out.size(), 32u);
  EXPECT_TRUE(wide.out.substr(16) == read_file(dir.path() / "carried"));
  EXPECT_EQ(narrow.out.substr(0, 16), wide.out.substr(0, 16));
}

// The GB/T 17964-2021 XTS example, its tweak rule the default.
TEST(CliSm4, XtsPublishedExample) {
  const std::string plain =
      "6BC1BEE22E409F96E93D7E117393172AAE2D8A571E03AC9C9EB76FAC45AF8E5130C81C46A35CE411E5FBC119"
      "1A0A52EFF69F2445DF4F9B17";
  const std::string cipher =
      "E9538251C71D7B80BBE4483FEF497BD12C5C581BD6242FC51E08964FB4F60FDB0BA42F63499279213D318D2C"
      "11F6886E903BE7F93A1B3479";
  const CliResult enc =
      run_cli({"sm4", "encrypt", "--mode", "xts", "--key", kXtsKey, "--iv", kIv16, "--hex", plain});
  EXPECT_EQ(enc.status, 0) << enc.err;
  EXPECT_EQ(enc.out, cipher + "\n");
  const CliResult ieee = run_cli({"sm4", "encrypt", "--mode", "xts", "--xts", "ieee", "--key",
                                  kXtsKey, "--iv", kIv16, "--hex", plain});
  EXPECT_EQ(ieee.status, 0) << ieee.err;
  EXPECT_NE(ieee.out, cipher + "\n");
  const CliResult dec = run_cli(
      {"sm4", "decrypt", "--mode", "xts", "--key", kXtsKey, "--iv", kIv16, "--hex", cipher});
  EXPECT_EQ(dec.status, 0) << dec.err;
  EXPECT_EQ(dec.out, plain + "\n");
}

// Every gcm and ccm vector of tests/data through the command: a valid one
// encrypts to ct || tag and decrypts back; an invalid one decrypts to
// nothing, with exit 1 where its parameters are ones the command takes (the
// tag or ciphertext was changed) and 2 where they are not.
TEST(CliSm4, AeadVectorsThroughTheCommand) {
  for (const char* file : {"sm4_gcm_test.json", "sm4_ccm_test.json"}) {
    const std::string mode = std::string(file).substr(4, 3);
    std::ifstream in(fs::path(LUMETRA_TEST_DATA) / "wycheproof" / file);
    ASSERT_TRUE(in.good()) << file;
    const nlohmann::json doc = nlohmann::json::parse(in);
    int run = 0;
    for (const auto& group : doc.at("testGroups")) {
      const std::string tag_length = std::to_string(group.at("tagSize").get<int>() / 8);
      for (const auto& t : group.at("tests")) {
        SCOPED_TRACE(mode + " tcId " + std::to_string(t.at("tcId").get<int>()));
        const auto field = [&t](const char* name) { return t.at(name).get<std::string>(); };
        std::vector<std::string> options = {"--mode", mode,        "--key",        field("key"),
                                            "--iv",   field("iv"), "--tag-length", tag_length};
        if (!field("aad").empty()) options = with(options, {"--aad", field("aad")});
        const std::string sealed = field("ct") + field("tag");
        const CliResult enc =
            run_cli(with(with({"sm4", "encrypt"}, options), {"--hex", field("msg")}));
        const CliResult dec = run_cli(with(with({"sm4", "decrypt"}, options), {"--hex", sealed}));
        const std::string result = t.at("result");
        if (result == "valid") {
          ASSERT_EQ(enc.status, 0) << enc.err;
          EXPECT_EQ(enc.out, hex(unhex(sealed)) + "\n");
          ASSERT_EQ(dec.status, 0) << dec.err;
          EXPECT_EQ(dec.out, hex(unhex(field("msg"))) + "\n");
        } else if (result == "invalid") {
          EXPECT_TRUE(is_error(dec, enc.status == 0 ? 1 : 2, ""));
        }
        ++run;
      }
    }
    EXPECT_EQ(run, doc.at("numberOfTests").get<int>());
  }
}

// A changed tag (gcm, ccm) or a wrong padding (cbc) is refused with one and
// the same answer; nothing is released: no --out file appears, an existing
// one is left as it was, no temporary file stays, and a pipe receives not
// one byte although the plaintext is longer than a read piece.
TEST(CliSm4, RefusedDecryptionReleasesNothing) {
  TempDir dir;
  const std::string plain = random_bytes(3 * kStreamChunk + 7, 9);
  write_file(dir.path() / "plain", plain);
  const std::vector<std::vector<std::string>> modes = {
      {"--mode", "gcm", "--key", kKey, "--iv", kNonce12, "--aad", "0102"},
      {"--mode", "ccm", "--key", kKey, "--iv", kNonce12, "--aad", "0102"},
      {"--mode", "cbc", "--key", kKey, "--iv", kIv16},
      {"--mode", "ecb", "--key", kKey, "--padding", "iso7816"},
  };
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode[1]);
    ASSERT_EQ(run_cli(with(with({"sm4", "encrypt"}, mode),
                           {"--file", dir.file("plain"), "--out", dir.file("ct")}))
                  .status,
              0);
    std::string bad = read_file(dir.path() / "ct");
    // gcm, ccm: the tag's last byte. cbc: the last byte of the block before
    // the last, which flips the last byte of the padding (9 bytes of 09
    // become ...09 08). ecb: the last block decrypts to other bytes.
    const std::size_t at = mode[1] == "cbc" ? bad.size() - 17 : bad.size() - 1;
    bad[at] = static_cast<char>(bad[at] ^ 0x01);
    write_file(dir.path() / "bad", bad);
    const std::vector<std::string> dec = with({"sm4", "decrypt"}, mode);

    fs::remove(dir.path() / "out");
    const CliResult to_new =
        run_cli(with(dec, {"--file", dir.file("bad"), "--out", dir.file("out")}));
    EXPECT_TRUE(is_error(to_new, 1, kFailed));
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
    write_file(dir.path() / "out", "kept");
    const CliResult to_old =
        run_cli(with(dec, {"--file", dir.file("bad"), "--out", dir.file("out")}));
    EXPECT_TRUE(is_error(to_old, 1, kFailed));
    EXPECT_EQ(read_file(dir.path() / "out"), "kept");
    EXPECT_TRUE(is_error(run_cli(dec, bad), 1, kFailed));
    EXPECT_TRUE(is_error(run_cli(with(dec, {"--out", "-"}), bad), 1, kFailed));

    std::string exe_args;
    for (const std::string& a : dec) exe_args += " " + shell_quote(a);
    ASSERT_EQ(shell(dir, "(" + shell_quote(LUMETRA_CLI_EXE) + exe_args +
                             " --file bad --out - 2>err; echo $? >status) | cat >piped"),
              0);
    EXPECT_EQ(read_file(dir.path() / "status"), "1\n");
    EXPECT_EQ(read_file(dir.path() / "piped"), "");
    EXPECT_EQ(read_file(dir.path() / "err").find(kFailed) != std::string::npos, true);
    // The same command on the untouched ciphertext does write to the pipe.
    ASSERT_EQ(shell(dir, "(" + shell_quote(LUMETRA_CLI_EXE) + exe_args +
                             " --file ct --out - 2>err; echo $? >status) | cat >piped"),
              0);
    EXPECT_EQ(read_file(dir.path() / "status"), "0\n");
    EXPECT_TRUE(read_file(dir.path() / "piped") == plain);
  }
  std::vector<std::string> left = dir.entries();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"bad", "ct", "err", "out", "piped", "plain",
                                            "shell.log", "status"}));
}

// Without --iv, encrypt draws one of the mode's usual length, prints it
// before the ciphertext, and decrypt takes it back; two runs draw different
// ones. With --out only the IV is printed.
TEST(CliSm4, DrawnIvIsPrintedAndDecrypts) {
  TempDir dir;
  const std::vector<std::tuple<std::string, std::string, std::size_t>> modes = {
      {"cbc", kKey, 16}, {"cfb", kKey, 16}, {"ofb", kKey, 16},   {"ctr", kKey, 16},
      {"gcm", kKey, 12}, {"ccm", kKey, 12}, {"xts", kXtsKey, 16}};
  const std::string plain = "a message of some forty bytes, or so....";
  for (const auto& [mode, key, length] : modes) {
    SCOPED_TRACE(mode);
    const CliResult a = run_cli({"sm4", "encrypt", "--mode", mode, "--key", key, "--text", plain});
    ASSERT_EQ(a.status, 0) << a.err;
    std::map<std::string, std::string> values = named_lines(a.out);
    ASSERT_EQ(values.size(), 2u) << a.out;
    ASSERT_EQ(a.out.rfind("iv=", 0), 0u) << a.out;
    EXPECT_EQ(values["iv"].size(), 2 * length);
    const CliResult b = run_cli({"sm4", "encrypt", "--mode", mode, "--key", key, "--text", plain});
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_NE(named_lines(b.out)["iv"], values["iv"]);
    const CliResult back = run_cli({"sm4", "decrypt", "--mode", mode, "--key", key, "--iv",
                                    values["iv"], "--hex", values["ciphertext"]});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, hex(plain) + "\n");

    const CliResult to_file = run_cli(
        {"sm4", "encrypt", "--mode", mode, "--key", key, "--text", plain, "--out", dir.file("ct")});
    ASSERT_EQ(to_file.status, 0) << to_file.err;
    const std::map<std::string, std::string> printed = named_lines(to_file.out);
    ASSERT_EQ(printed.size(), 1u) << to_file.out;
    const CliResult back_file = run_cli({"sm4", "decrypt", "--mode", mode, "--key", key, "--iv",
                                         printed.at("iv"), "--file", dir.file("ct")});
    ASSERT_EQ(back_file.status, 0) << back_file.err;
    EXPECT_EQ(back_file.out, hex(plain) + "\n");

    EXPECT_TRUE(is_usage_error(
        run_cli({"sm4", "encrypt", "--mode", mode, "--key", key, "--text", plain, "--out", "-"}),
        "--out"));
    EXPECT_TRUE(is_usage_error(
        run_cli({"sm4", "decrypt", "--mode", mode, "--key", key, "--hex", values["ciphertext"]}),
        "--iv"));
  }
}

// Lengths, names and options the mode does not take: exit 2, one line that
// names the option (or the data input whose length is wrong).
TEST(CliSm4, BadParametersNameTheirOption) {
  const std::string k15(30, 'A');
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"encrypt", "--mode", "cbc", "--key", k15, "--iv", kIv16, "--text", "x"}, "--key"},
      {{"encrypt", "--mode", "xts", "--key", kKey, "--iv", kIv16, "--hex", kKey}, "--key"},
      {{"decrypt", "--mode", "ecb", "--key", std::string(kKey) + "00", "--hex", kKey}, "--key"},
      {{"encrypt", "--mode", "cbc", "--key", kKey, "--iv", "00", "--text", "x"}, "--iv"},
      {{"encrypt", "--mode", "ctr", "--key", kKey, "--iv", std::string(kIv16) + "00", "--text",
        "x"},
       "--iv"},
      {{"encrypt", "--mode", "ccm", "--key", kKey, "--iv", "001122334455", "--text", "x"}, "--iv"},
      {{"encrypt", "--mode", "ccm", "--key", kKey, "--iv", "00112233445566778899AABBCCDD", "--text",
        "x"},
       "--iv"},
      {{"encrypt", "--mode", "gcm", "--key", kKey, "--iv", "", "--text", "x"}, "--iv"},
      {{"encrypt", "--mode", "xts", "--key", kXtsKey, "--iv", "0011", "--hex", kKey}, "--iv"},
      {{"encrypt", "--mode", "gcm", "--key", kKey, "--iv", kNonce12, "--tag-length", "3", "--text",
        "x"},
       "--tag-length"},
      {{"encrypt", "--mode", "gcm", "--key", kKey, "--iv", kNonce12, "--tag-length", "17", "--text",
        "x"},
       "--tag-length"},
      {{"encrypt", "--mode", "ccm", "--key", kKey, "--iv", kNonce12, "--tag-length", "5", "--text",
        "x"},
       "--tag-length"},
      {{"encrypt", "--mode", "gcm", "--key", kKey, "--iv", kNonce12, "--tag-length", "", "--text",
        "x"},
       "--tag-length"},
      {{"encrypt", "--mode", "cbcx", "--key", kKey, "--text", "x"}, "--mode"},
      {{"encrypt", "--key", kKey, "--text", "x"}, "--mode"},
      {{"encrypt", "--mode", "cbc", "--iv", kIv16, "--text", "x"}, "--key"},
      {{"encrypt", "--mode", "cbc", "--key", kKey, "--iv", kIv16, "--padding", "pkcs5", "--text",
        "x"},
       "--padding"},
      {{"encrypt", "--mode", "ctr", "--key", kKey, "--iv", kIv16, "--padding", "none", "--text",
        "x"},
       "--padding"},
      {{"encrypt", "--mode", "cbc", "--key", kKey, "--iv", kIv16, "--aad", "00", "--text", "x"},
       "--aad"},
      {{"encrypt", "--mode", "cbc", "--key", kKey, "--iv", kIv16, "--tag-length", "16", "--text",
        "x"},
       "--tag-length"},
      {{"encrypt", "--mode", "cbc", "--key", kKey, "--iv", kIv16, "--xts", "gb", "--text", "x"},
       "--xts"},
      {{"encrypt", "--mode", "xts", "--key", kXtsKey, "--iv", kIv16, "--xts", "ansi", "--hex",
        kKey},
       "--xts"},
      {{"encrypt", "--mode", "ctr", "--key", kKey, "--iv", kIv16, "--ctr-width", "64", "--text",
        "x"},
       "--ctr-width"},
      {{"encrypt", "--mode", "cbc", "--key", kKey, "--iv", kIv16, "--ctr-width", "32", "--text",
        "x"},
       "--ctr-width"},
      {{"encrypt", "--mode", "ecb", "--key", kKey, "--iv", kIv16, "--text", "x"}, "--iv"},
      {{"decrypt", "--mode", "cbc", "--key", kKey, "--hex", kKey}, "--iv"},
      {{"encrypt", "--mode", "cbc", "--key", kKey, "--iv", kIv16, "--padding", "none", "--text",
        "seventeen bytes.."},
       "--text: without padding cbc takes whole 16-byte blocks, got 17 bytes"},
      {{"decrypt", "--mode", "cbc", "--key", kKey, "--iv", kIv16, "--hex", "00112233"},
       "--hex: padded cbc ciphertext is whole 16-byte blocks, got 4 bytes"},
      {{"decrypt", "--mode", "ecb", "--key", kKey, "--hex", ""},
       "--hex: ecb ciphertext padded with pkcs7 is one block or more, got 0 bytes"},
      {{"encrypt", "--mode", "xts", "--key", kXtsKey, "--iv", kIv16, "--text", "short"},
       "--text: xts takes at least 16 bytes, got 5 bytes"},
      {{"decrypt", "--mode", "gcm", "--key", kKey, "--iv", kNonce12, "--hex", "0011"},
       "--hex: gcm ciphertext ends in its 16-byte tag, got 2 bytes"},
      {{"decrypt", "--mode", "ccm", "--key", kKey, "--iv", kNonce12, "--tag-length", "8", "--hex",
        "0011"},
       "--hex: ccm ciphertext ends in its 8-byte tag, got 2 bytes"},
      {{"encrypt", "--mode", "cbc", "--key", kKey, "--iv", kIv16, "--hex", "ABC"}, "--hex"},
      {{"encrypt", "--mode", "cbc", "--key", "@/nonexistent/key", "--iv", kIv16, "--text", "x"},
       "--key"},
  };
  for (const auto& [args, needle] : cases) {
    std::string line;
    for (const std::string& a : args) line += a + " ";
    SCOPED_TRACE(line);
    EXPECT_TRUE(is_usage_error(run_cli(with({"sm4"}, args)), needle));
  }
}

// Lengths found only at the end of standard input are refused as well, and
// a plaintext held back for its padding never reaches standard output.
TEST(CliSm4, LengthsFoundAtTheEndOfStandardInput) {
  EXPECT_TRUE(is_usage_error(
      run_cli({"sm4", "encrypt", "--mode", "ecb", "--padding", "none", "--key", kKey, "--out", "-"},
              std::string(33, 'x')),
      "standard input: without padding ecb takes whole 16-byte blocks"));
  EXPECT_TRUE(
      is_usage_error(run_cli({"sm4", "decrypt", "--mode", "cbc", "--key", kKey, "--iv", kIv16},
                             std::string(40, 'x')),
                     "standard input: padded cbc ciphertext"));
  EXPECT_TRUE(is_usage_error(
      run_cli({"sm4", "decrypt", "--mode", "gcm", "--key", kKey, "--iv", kNonce12}, "short"),
      "standard input: gcm ciphertext ends in its 16-byte tag"));
  EXPECT_TRUE(is_usage_error(
      run_cli({"sm4", "encrypt", "--mode", "xts", "--key", kXtsKey, "--iv", kIv16}, "short"),
      "standard input: xts takes at least 16 bytes"));
}

// A key in a file: raw bytes and hex text read alike; a key typed as hex
// warns once that other users can read it.
TEST(CliSm4, KeyFilesRawOrHexText) {
  TempDir dir;
  write_file(dir.path() / "raw.key", unhex(kKey));
  write_file(dir.path() / "hex.key", std::string("01234567 89abcdef\nFEDCBA98 76543210\n"));
  for (const char* file : {"raw.key", "hex.key"}) {
    const CliResult r = run_cli({"sm4", "encrypt", "--mode", "ecb", "--padding", "none", "--key",
                                 "@" + dir.file(file), "--hex", kKey});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "681EDF34D206965E86B3E94F536E4246\n");
    EXPECT_EQ(r.key_warning, "");
    EXPECT_EQ(r.err, "");
  }
  const CliResult typed = run_cli(
      {"sm4", "encrypt", "--mode", "ecb", "--padding", "none", "--key", kKey, "--hex", kKey});
  EXPECT_EQ(typed.key_warning.rfind("lumetra: warning: --key", 0), 0u) << typed.key_warning;
  write_file(dir.path() / "odd.key", "0123456789ABCDEFFEDCBA987654321");
  EXPECT_TRUE(is_usage_error(run_cli({"sm4", "encrypt", "--mode", "ecb", "--key",
                                      "@" + dir.file("odd.key"), "--hex", kKey}),
                             "--key"));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A pattern the generator repeats, one read piece long.
const std::string& pattern_piece() {
  static const std::string piece = [] {
    std::string s(kStreamChunk, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return s;
  }();
  return piece;
}

struct PipeRun {
  long peak_kib = -1;        // the command's peak resident set size
  std::size_t received = 0;  // bytes of ciphertext that came out
  std::string head;          // the first read piece of them
  bool exited_well = false;
};

// Runs `lumetra sm4 encrypt --mode ctr` with |total| bytes of the pattern
// written into its standard input by a generator process, its raw
// ciphertext read from a pipe, its peak memory taken by the launcher.
PipeRun ctr_through_pipes(const TempDir& dir, std::size_t total) {
  PipeRun run;
  int to_lumetra[2], from_lumetra[2];
  if (::pipe(to_lumetra) != 0 || ::pipe(from_lumetra) != 0) return run;
  const pid_t generator = ::fork();
  if (generator < 0) return run;
  if (generator == 0) {
    ::close(to_lumetra[0]);
    ::close(from_lumetra[0]);
    ::close(from_lumetra[1]);
    const std::string& piece = pattern_piece();
    for (std::size_t sent = 0; sent < total; sent += piece.size()) {
      for (std::size_t done = 0; done < piece.size();) {
        const ssize_t n = ::write(to_lumetra[1], piece.data() + done, piece.size() - done);
        if (n <= 0) ::_exit(1);
        done += static_cast<std::size_t>(n);
      }
    }
    ::_exit(0);
  }
  const std::string rss_file = dir.file("peak-" + std::to_string(total));
  const pid_t launcher = ::fork();
  if (launcher < 0) return run;
  if (launcher == 0) {
    ::dup2(to_lumetra[0], 0);
    ::dup2(from_lumetra[1], 1);
    for (int fd : {to_lumetra[0], to_lumetra[1], from_lumetra[0], from_lumetra[1]}) ::close(fd);
    ::execl(LUMETRA_PEAK_RSS_EXE, "lumetra_peak_rss", rss_file.c_str(), LUMETRA_CLI_EXE, "sm4",
            "encrypt", "--mode", "ctr", "--key", kKey, "--iv", kIv16, "--out", "-",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (int fd : {to_lumetra[0], to_lumetra[1], from_lumetra[1]}) ::close(fd);
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(from_lumetra[0], buffer.data(), buffer.size());
    if (n <= 0) break;
    if (run.head.size() < kStreamChunk) {
      run.head.append(buffer.data(),
                      std::min(static_cast<std::size_t>(n), kStreamChunk - run.head.size()));
    }
    run.received += static_cast<std::size_t>(n);
  }
  ::close(from_lumetra[0]);
  int status = 0, generator_status = 0;
  const bool waited = ::waitpid(launcher, &status, 0) == launcher &&
                      ::waitpid(generator, &generator_status, 0) == generator;
  run.exited_well = waited && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                    WIFEXITED(generator_status) && WEXITSTATUS(generator_status) == 0;
  const std::string peak = read_file(rss_file);
  if (!peak.empty()) run.peak_kib = std::stol(peak);
  return run;
}

// The data streams: ctr over 256 MiB from a generator process through a
// pipe, its ciphertext through another, needs no more memory than over
// 1 MiB (give or take 8 MiB), and, outside the sanitizer build (whose
// allocator alone takes more), under 64 MiB.
TEST(CliSm4, CtrStreamsInFlatMemory) {
  TempDir dir;
  const PipeRun small = ctr_through_pipes(dir, 1u << 20);
  ASSERT_TRUE(small.exited_well);
  const PipeRun big = ctr_through_pipes(dir, 256u << 20);
  ASSERT_TRUE(big.exited_well);
  EXPECT_EQ(small.received, 1u << 20);
  EXPECT_EQ(big.received, 256u << 20);
  ASSERT_GT(small.peak_kib, 0);
  ASSERT_GT(big.peak_kib, 0);
  RecordProperty("peak_rss_kib_1MiB", std::to_string(small.peak_kib));
  RecordProperty("peak_rss_kib_256MiB", std::to_string(big.peak_kib));
  std::printf(
      "lumetra sm4 encrypt --mode ctr through pipes: peak RSS %ld KiB for 1 MiB, %ld KiB "
      "for 256 MiB\n",
      small.peak_kib, big.peak_kib);
  EXPECT_LT(big.peak_kib, small.peak_kib + 8 * 1024);
  if (!kAddressSanitizer) {
    EXPECT_LT(big.peak_kib, 64 * 1024);
  }
  // The stream's start is the ciphertext of its start.
  const CliResult start = run_cli({"sm4", "encrypt", "--mode", "ctr", "--key", kKey, "--iv", kIv16,
                                   "--file", "-", "--out", "-"},
                                  pattern_piece());
  ASSERT_EQ(start.status, 0) << start.err;
  EXPECT_TRUE(big.head == start.out);
  EXPECT_TRUE(small.head == start.out);
}

}  // namespace
}  // namespace lumetra::cli::test
