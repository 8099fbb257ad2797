// lumetra kdf: PBKDF2 and HKDF with HMAC-SM3 equal to `openssl kdf`, the
// SM2 KDF equal to its counter-mode definition computed with `openssl dgst
// -sm3`, and the refusals of each, naming their option.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Lumetra/kdf.h"
#include "cli/cli_harness.h"

namespace lumetra::cli::test {
namespace {

std::string random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// `openssl kdf` with the options given, its output as upper-case hex.
std::string openssl_kdf(const TempDir& dir, const std::string& options) {
  EXPECT_EQ(shell(dir, "openssl kdf -binary -out ossl " + options), 0)
      << read_file(dir.path() / "shell.log");
  return hex(read_file(dir.path() / "ossl"));
}

TEST(CliKdf, Pbkdf2EqualsOpenSsl) {
  TempDir dir;
  struct Case {
    std::string pass;
    std::string salt;  // hex
    unsigned iterations;
    std::size_t length;
  };
  const std::vector<Case> cases = {
      {"password", "73616C74", 1, 32},
      {"password", "73616C74", 2, 32},
      {"a pass phrase", "0001020304050607", 1000, 16},
      {"a pass phrase", "0001020304050607", 1000, 33},           // into a second block
      {"x", "", 10, 100},                                        // empty salt
      {std::string(100, 'p'), hex(random_bytes(40, 1)), 3, 64},  // a phrase longer than a block
      {"", "00", 5, 20},                                         // empty phrase
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pass + " / " + c.salt + " / " + std::to_string(c.iterations));
    write_file(dir.path() / "pass", c.pass + "\n");
    const std::string expected =
        openssl_kdf(dir, "-keylen " + std::to_string(c.length) +
                             " -kdfopt digest:SM3 -kdfopt hexpass:" + hex(c.pass) +
                             " -kdfopt hexsalt:" + c.salt +
                             " -kdfopt iter:" + std::to_string(c.iterations) + " PBKDF2");
    const std::vector<std::string> args = {"kdf",          "pbkdf2",
                                           "--salt",       c.salt,
                                           "--iterations", std::to_string(c.iterations),
                                           "--length",     std::to_string(c.length)};
    std::vector<std::string> from_file = args;
    from_file.insert(from_file.end(), {"--password-file", dir.file("pass")});
    const CliResult r = run_cli(from_file);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected + "\n");
    std::vector<std::string> from_stdin = args;
    from_stdin.push_back("--password-stdin");
    EXPECT_EQ(run_cli(from_stdin, c.pass + "\r\n").out, expected + "\n");
    from_file.insert(from_file.end(), {"--out", dir.file("derived")});
    ASSERT_EQ(run_cli(from_file).status, 0);
    EXPECT_EQ(hex(read_file(dir.path() / "derived")), expected);
  }
}

TEST(CliKdf, HkdfEqualsOpenSsl) {
  TempDir dir;
  struct Case {
    std::string ikm, salt, info;  // hex; empty salt or info: the option is left out
    std::size_t length;
  };
  const std::vector<Case> cases = {
      {"0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B", "000102030405060708090A0B0C",
       "F0F1F2F3F4F5F6F7F8F9", 42},
      {hex(random_bytes(80, 2)), hex(random_bytes(80, 3)), hex(random_bytes(80, 4)), 82},
      {"0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B", "", "", 42},
      {"00", "", "01", 1},
      {hex(random_bytes(32, 5)), "AA", "", lumetra::HKDF_SM3_MAX_LENGTH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ikm + " / " + c.salt + " / " + c.info);
    std::string options =
        "-keylen " + std::to_string(c.length) + " -kdfopt digest:SM3 -kdfopt hexkey:" + c.ikm;
    std::vector<std::string> args = {"kdf", "hkdf",     "--key",
                                     c.ikm, "--length", std::to_string(c.length)};
    if (!c.salt.empty()) {
      options += " -kdfopt hexsalt:" + c.salt;
      args.insert(args.end(), {"--salt", c.salt});
    }
    if (!c.info.empty()) {
      options += " -kdfopt hexinfo:" + c.info;
      args.insert(args.end(), {"--info", c.info});
    }
    const std::string expected = openssl_kdf(dir, options + " HKDF");
    const CliResult r = run_cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected + "\n");
    EXPECT_EQ(r.key_warning.rfind("lumetra: warning: --key", 0), 0u);
  }
  // The key from a file, as raw bytes or as hex text.
  write_file(dir.path() / "ikm.raw", unhex(cases[0].ikm));
  write_file(dir.path() / "ikm.hex", cases[0].ikm + "\n");
  const std::string expected =
      openssl_kdf(dir, "-keylen 42 -kdfopt digest:SM3 -kdfopt hexkey:" + cases[0].ikm + " HKDF");
  for (const char* file : {"ikm.raw", "ikm.hex"}) {
    const CliResult r = run_cli({"kdf", "hkdf", "--key", "@" + dir.file(file), "--length", "42"});
    EXPECT_EQ(r.out, expected + "\n") << file;
    EXPECT_EQ(r.err, "");
  }
}

// K = H(Z || 00000001) || H(Z || 00000002) || ..., cut to the length.
TEST(CliKdf, Sm2KdfIsTheCounterModeDigest) {
  TempDir dir;
  const std::string z = random_bytes(64, 7);
  for (std::size_t length : {1u, 16u, 32u, 33u, 100u}) {
    SCOPED_TRACE(length);
    std::string expected;
    for (std::uint32_t counter = 1; expected.size() < length; ++counter) {
      std::string block = z;
      for (int shift = 24; shift >= 0; shift -= 8) {
        block += static_cast<char>((counter >> shift) & 0xFF);
      }
      write_file(dir.path() / "block", block);
      ASSERT_EQ(shell(dir, "openssl dgst -sm3 -binary -out digest block"), 0);
      expected += read_file(dir.path() / "digest");
    }
    expected.resize(length);
    const CliResult r = run_cli({"kdf", "sm2", "--z", hex(z), "--length", std::to_string(length)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, hex(expected) + "\n");
  }
}

// --curve ecc512 takes that curve's KDF (the ZY256 finalisation), not SM2's.
TEST(CliKdf, Sm2KdfOnEcc512) {
  const std::string z = random_bytes(128, 8);
  std::vector<std::uint8_t> expected(70);
  ASSERT_EQ(
      GMECC512_KDF(70, expected.data(), reinterpret_cast<const std::uint8_t*>(z.data()), z.size()),
      RC_OK);
  const CliResult r = run_cli({"kdf", "sm2", "--curve", "ecc512", "--z", hex(z), "--length", "70"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, hex(std::string(expected.begin(), expected.end())) + "\n");
  EXPECT_NE(r.out, run_cli({"kdf", "sm2", "--z", hex(z), "--length", "70"}).out);
}

TEST(CliKdf, RefusalsNameTheirOption) {
  TempDir dir;
  write_file(dir.path() / "pass", "phrase\n");
  const std::string pass = dir.file("pass");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"pbkdf2", "--salt", "00", "--iterations", "0", "--length", "16", "--password-file", pass},
       "--iterations"},
      {{"pbkdf2", "--salt", "00", "--iterations", "4294967296", "--length", "16", "--password-file",
        pass},
       "--iterations"},
      {{"pbkdf2", "--salt", "00", "--iterations", "", "--length", "16", "--password-file", pass},
       "--iterations"},
      {{"pbkdf2", "--salt", "00", "--iterations", "1", "--length", "0", "--password-file", pass},
       "--length"},
      {{"pbkdf2", "--salt", "00", "--iterations", "1", "--password-file", pass}, "--length"},
      {{"pbkdf2", "--salt", "00", "--iterations", "1", "--length", "16"}, "--password-file"},
      {{"pbkdf2", "--iterations", "1", "--length", "16", "--password-file", pass}, "--salt"},
      {{"pbkdf2", "--salt", "0", "--iterations", "1", "--length", "16", "--password-file", pass},
       "--salt"},
      {{"pbkdf2", "--salt", "00", "--iterations", "1", "--length", "16", "--password-file",
        dir.file("missing")},
       "--password-file"},
      {{"hkdf", "--key", "00", "--length", "8161"}, "--length: expected 1 to 8160 bytes"},
      {{"hkdf", "--key", "00", "--length", "0"}, "--length"},
      {{"hkdf", "--length", "16"}, "--key"},
      {{"hkdf", "--key", "00", "--salt", "0G", "--length", "16"}, "--salt"},
      {{"hkdf", "--key", "00", "--info", "000", "--length", "16"}, "--info"},
      {{"sm2", "--z", "00", "--length", "0"}, "--length"},
      {{"sm2", "--z", "00", "--length", "1048577"}, "--length"},
      {{"sm2", "--length", "16"}, "--z"},
      {{"sm2", "--z", "00", "--length", "16", "--curve", "p256"}, "--curve"},
      {{"scrypt", "--length", "16"}, "scrypt"},
  };
  for (const auto& [args, needle] : cases) {
    std::vector<std::string> full = {"kdf"};
    full.insert(full.end(), args.begin(), args.end());
    SCOPED_TRACE(needle);
    EXPECT_TRUE(is_usage_error(run_cli(full), needle));
  }
}

}  // namespace
}  // namespace lumetra::cli::test
