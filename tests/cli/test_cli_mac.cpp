// lumetra mac: HMAC-SM3 and SM4-CMAC equal to `openssl mac` over keys and
// data of many lengths and sources; --verify answering valid and invalid,
// for whole and truncated MACs; and the refusals, naming their option.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cli/cli_harness.h"
#include "cli_input.h"

namespace lumetra::cli::test {
namespace {

std::string random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

constexpr const char* kCmacKey = "2B7E151628AED2A6ABF7158809CF4F3C";

// The MAC that `openssl mac` prints for |data| under |key| (hex), upper case.
std::string openssl_mac(const TempDir& dir, const std::string& alg, const std::string& key,
                        const std::string& data) {
  write_file(dir.path() / "data", data);
  const std::string how = alg == "hmac-sm3" ? "-digest SM3 -macopt hexkey:" + key + " HMAC"
                                            : "-cipher SM4-CBC -macopt hexkey:" + key + " CMAC";
  EXPECT_EQ(shell(dir, "openssl mac -in data " + how + " >ossl"), 0)
      << read_file(dir.path() / "shell.log");
  std::string out = read_file(dir.path() / "ossl");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Both MACs equal openssl's for keys around the HMAC block (64 bytes) and
// data around a block and across the command's read pieces, from a file,
// from standard input and as --hex; the MAC is printed in upper-case hex,
// or written raw with --out.
TEST(CliMac, EqualsOpenSslForEveryLengthAndSource) {
  TempDir dir;
  const std::vector<std::size_t> data_lengths = {
      0, 1, 15, 16, 17, 63, 64, 65, 1000, kStreamChunk, kStreamChunk + 33};
  struct KeyCase {
    std::string alg;
    std::size_t length;
  };
  const std::vector<KeyCase> keys = {{"hmac-sm3", 1},  {"hmac-sm3", 16}, {"hmac-sm3", 32},
                                     {"hmac-sm3", 64}, {"hmac-sm3", 65}, {"hmac-sm3", 200},
                                     {"sm4-cmac", 16}};
  for (const KeyCase& k : keys) {
    const std::string key = hex(random_bytes(k.length, static_cast<std::uint32_t>(k.length)));
    for (std::size_t n : data_lengths) {
      SCOPED_TRACE(k.alg + ", key " + std::to_string(k.length) + ", data " + std::to_string(n));
      const std::string data = random_bytes(n, static_cast<std::uint32_t>(n + 100));
      const std::string expected = openssl_mac(dir, k.alg, key, data);
      ASSERT_EQ(expected.size(), k.alg == "hmac-sm3" ? 64u : 32u);
      const CliResult from_file =
          run_cli({"mac", "--alg", k.alg, "--key", key, "--file", dir.file("data")});
      EXPECT_EQ(from_file.status, 0) << from_file.err;
      EXPECT_EQ(from_file.out, expected + "\n");
      const CliResult from_stdin = run_cli({"mac", "--alg", k.alg, "--key", key}, data);
      EXPECT_EQ(from_stdin.out, expected + "\n");
      if (n <= 1000) {
        const CliResult from_hex =
            run_cli({"mac", "--alg", k.alg, "--key", key, "--hex", hex(data)});
        EXPECT_EQ(from_hex.out, expected + "\n");
      }
      const CliResult raw =
          run_cli({"mac", "--alg", k.alg, "--key", key, "--file", dir.file("data"), "--out", "-"});
      EXPECT_EQ(hex(raw.out), expected);
    }
  }
}

// An HMAC-SM3 key of no bytes at all is a key (RFC 2104 allows it), read
// from an empty file.
TEST(CliMac, EmptyHmacKeyFromAnEmptyFile) {
  TempDir dir;
  write_file(dir.path() / "empty.key", "");
  write_file(dir.path() / "data", "abc");
  // HMAC with an empty key is HMAC with 64 zero bytes: openssl takes those.
  const std::string expected = openssl_mac(dir, "hmac-sm3", std::string(128, '0'), "abc");
  const CliResult r =
      run_cli({"mac", "--alg", "hmac-sm3", "--key", "@" + dir.file("empty.key"), "--text", "abc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected + "\n");
}

// --verify: the whole MAC or its first 4 bytes or more; any changed byte,
// first or last, is invalid (exit 1); fewer than 4 bytes or more than the
// MAC are refused.
TEST(CliMac, VerifyWholeAndTruncated) {
  TempDir dir;
  for (const std::string alg : {"hmac-sm3", "sm4-cmac"}) {
    SCOPED_TRACE(alg);
    const std::string key = alg == "hmac-sm3" ? "6B6579" : kCmacKey;
    const std::string data = random_bytes(5000, 3);
    write_file(dir.path() / "data", data);
    const CliResult made = run_cli({"mac", "--alg", alg, "--key", key, "--file", dir.file("data")});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string mac = made.out.substr(0, made.out.size() - 1);
    const std::size_t bytes = mac.size() / 2;
    auto verify = [&](const std::string& value) {
      return run_cli(
          {"mac", "--alg", alg, "--key", key, "--file", dir.file("data"), "--verify", value});
    };
    for (std::size_t length : {bytes, std::size_t{16}, std::size_t{8}, std::size_t{4}}) {
      SCOPED_TRACE(length);
      const std::string truncated = mac.substr(0, 2 * length);
      const CliResult valid = verify(truncated);
      EXPECT_EQ(valid.status, 0) << valid.err;
      EXPECT_EQ(valid.out, "valid\n");
      EXPECT_EQ(valid.err, "");
      for (std::size_t at : {std::size_t{0}, 2 * length - 1}) {
        std::string changed = truncated;
        changed[at] = changed[at] == '0' ? '1' : '0';
        const CliResult invalid = verify(changed);
        EXPECT_EQ(invalid.status, 1);
        EXPECT_EQ(invalid.out, "invalid\n");
        EXPECT_EQ(invalid.err, "");
      }
    }
    // The last bytes of the MAC are not a truncated MAC.
    EXPECT_EQ(verify(mac.substr(mac.size() - 8)).out, "invalid\n");
    // The same MAC over other data.
    const CliResult other =
        run_cli({"mac", "--alg", alg, "--key", key, "--text", "x", "--verify", mac});
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.out, "invalid\n");
    // From a file.
    write_file(dir.path() / "mac", unhex(mac));
    EXPECT_EQ(verify("@" + dir.file("mac")).out, "valid\n");
    EXPECT_TRUE(
        is_usage_error(verify(mac.substr(0, 6)), "--verify: a MAC is checked on at least 4"));
    EXPECT_TRUE(is_usage_error(verify(mac + "00"), "--verify"));
    EXPECT_TRUE(is_usage_error(verify(""), "--verify"));
  }
}

TEST(CliMac, RefusalsNameTheirOption) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"mac", "--alg", "sm4-cmac", "--key", "00112233", "--text", "x"},
       "--key: an sm4-cmac key is 16 bytes, got 4"},
      {{"mac", "--alg", "sm4-cmac", "--key", std::string(kCmacKey) + "00", "--text", "x"}, "--key"},
      {{"mac", "--alg", "hmac-md5", "--key", "00", "--text", "x"}, "--alg"},
      {{"mac", "--key", "00", "--text", "x"}, "--alg"},
      {{"mac", "--alg", "hmac-sm3", "--text", "x"}, "--key"},
      {{"mac", "--alg", "hmac-sm3", "--key", "0", "--text", "x"}, "--key"},
      {{"mac", "--alg", "hmac-sm3", "--key", "00", "--text", "x", "--verify", "0011223344", "--out",
        "-"},
       "--out"},
      {{"mac", "--alg", "hmac-sm3", "--key", "00", "--text", "x", "--verify", "XYZ0"}, "--verify"},
  };
  for (const auto& [args, needle] : cases) {
    SCOPED_TRACE(needle);
    EXPECT_TRUE(is_usage_error(run_cli(args), needle));
  }
}

}  // namespace
}  // namespace lumetra::cli::test
