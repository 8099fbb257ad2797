// lumetra hash: published SM3 vectors, and every digest of the command equal
// to the library's one-shot digest of the same bytes, whatever the source and
// however the input falls across the command's read chunks.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Lumetra/sm3.h"
#include "cli/cli_harness.h"
#include "cli_bytes.h"
#include "cli_input.h"

namespace lumetra::cli::test {
namespace {

// Runs the hash command through run_cli and compares its exit status and its exact output,
// including the newline that ends a printed digest. Fixed digests anchor SM3; elsewhere one_shot
// computes the expected value with ZY_Digest, so those checks show agreement with the library.
// random_bytes supplies repeatable messages, and a TempDir in each test that needs files holds its
// inputs and outputs.
std::string one_shot(const std::string& message, ZyFinalType type) {
  // Room for the longest digest, 64 bytes; shorter ones fill only the first ZY_DigestLength(type)
  // bytes, and only those are turned into hex.
  std::uint8_t digest[64];
  EXPECT_EQ(ZY_Digest(reinterpret_cast<const std::uint8_t*>(message.data()),
                      static_cast<std::uint32_t>(message.size()), digest, type),
            RC_OK);
  return to_hex(ByteView(digest, ZY_DigestLength(type)));
}

// Keeps the low byte of each generator output. The standard fixes the mt19937 sequence, so equal n
// and seed give equal bytes on every platform; n = 0 gives an empty string.
std::string random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

TEST(CliHash, PublishedSm3Vectors) {
  // GB/T 32905-2016, appendix A: "abc" and "abcd" repeated 16 times.
  std::string abcd16;
  // 16 * 4 = 64 bytes, exactly one SM3 block, so the padding needs a second block.
  for (int i = 0; i < 16; ++i) abcd16 += "abcd";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"hash", "--text", "abc"},
       "66C7F0F462EEEDD9D1F2D46BDC10E4E24167C4875CF2F7A2297DA02B8F4BA8E0"},
      {{"hash", "--alg", "sm3", "--hex", "616263"},
       "66C7F0F462EEEDD9D1F2D46BDC10E4E24167C4875CF2F7A2297DA02B8F4BA8E0"},
      {{"hash", "--text", abcd16},
       "DEBE9FF92275B8A138604889C18E5A4D6FDB70E5387E5765293DCBA39C0C5732"},
  };
  // The first case leaves out --alg and must still give the SM3 digest.
  for (const auto& [args, digest] : cases) {
    const CliResult r = run_cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, digest + "\n");
  }
}

TEST(CliHash, EveryAlgorithmMatchesTheLibraryForEverySource) {
  TempDir dir;
  const std::vector<std::pair<std::string, ZyFinalType>> algs = {
      {"sm3", ZY_FINAL_SM3}, {"zy256", ZY_FINAL_256}, {"zy512", ZY_FINAL_512}};
  // Lengths around the padding boundaries and around the command's read chunk.
  const std::vector<std::size_t> lengths = {0,
                                            1,
                                            55,
                                            56,
                                            63,
                                            64,
                                            65,
                                            kStreamChunk - 1,
                                            kStreamChunk,
                                            kStreamChunk + 1,
                                            2 * kStreamChunk + 17};
  for (std::size_t n : lengths) {
    // Seeding with the length makes a failure at a given length repeatable.
    const std::string message = random_bytes(n, static_cast<std::uint32_t>(n));
    write_file(dir.path() / "m", message);
    for (const auto& [name, type] : algs) {
      const std::string expected = one_shot(message, type) + "\n";
      // Two hex digits per byte plus the newline: 2 * 64 + 1 = 129, or 2 * 32 + 1 = 65.
      EXPECT_EQ(expected.size(), type == ZY_FINAL_512 ? 129u : 65u);
      const std::vector<std::pair<std::vector<std::string>, std::string>> runs = {
          {{"hash", "--alg", name, "--file", dir.file("m")}, ""},
          {{"hash", "--alg", name, "--file", "-"}, message},
          {{"hash", "--alg", name}, message},
      };
      // The last argument, shown on failure, tells the sources apart: the file's path, "-" or, for
      // standard input by default, the algorithm's name.
      for (const auto& [args, input] : runs) {
        const CliResult r = run_cli(args, input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected) << name << " length " << n << " via " << args.back();
      }
    }
  }
  // --text and --hex carry the same bytes.
  const std::string m = random_bytes(100, 7);
  for (const auto& [name, type] : algs) {
    const CliResult r = run_cli({"hash", "--alg", name, "--hex", to_hex(as_bytes(m))});
    EXPECT_EQ(r.out, one_shot(m, type) + "\n") << name;
  }
}

TEST(CliHash, OutWritesTheRawDigest) {
  TempDir dir;
  const std::vector<std::pair<std::string, ZyFinalType>> algs = {
      {"sm3", ZY_FINAL_SM3}, {"zy256", ZY_FINAL_256}, {"zy512", ZY_FINAL_512}};
  for (const auto& [name, type] : algs) {
    const CliResult r = run_cli({"hash", "--alg", name, "--text", "abc", "--out", dir.file(name)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string raw = read_file(dir.file(name));
    // An exact size rules out hex text and a trailing newline in the file.
    EXPECT_EQ(raw.size(), ZY_DigestLength(type));
    EXPECT_EQ(to_hex(as_bytes(raw)), one_shot("abc", type));
  }
}

}  // namespace
}  // namespace lumetra::cli::test
