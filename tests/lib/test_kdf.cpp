// The counter-mode KDF of GB/T 32918.4 with SM3 (SM2_KDF) and with the ZY256
// finalisation (GMECC512_KDF), checked against blocks computed with OpenSSL's
// SM3.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <openssl/evp.h>

#include "Lumetra/kdf.h"
#include "Lumetra/sm3.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kSentinel = 0xA5;
using KdfFn = ResultCode (*)(int, std::uint8_t*, const std::uint8_t*, std::size_t);

// SM3(secret || ct), ct as 4 big-endian bytes, by OpenSSL.
Bytes block(const Bytes& secret, std::uint32_t ct) {
  Bytes input = secret;
  for (int shift = 24; shift >= 0; shift -= 8) input.push_back(static_cast<std::uint8_t>(ct >> shift));
  Bytes out(32);
  unsigned len = 0;
  EXPECT_EQ(EVP_Digest(input.data(), input.size(), out.data(), &len, EVP_sm3(), nullptr), 1);
  return out;
}

// Runs |fn| into a buffer with four sentinel bytes after the key.
Bytes derive(KdfFn fn, int keyLength, const Bytes& secret) {
  Bytes out(static_cast<std::size_t>(keyLength) + 4, kSentinel);
  EXPECT_EQ(fn(keyLength, out.data(), secret.data(), secret.size()), RC_OK);
  for (std::size_t i = static_cast<std::size_t>(keyLength); i < out.size(); ++i) {
    EXPECT_EQ(out[i], kSentinel) << "written past the key at " << i;
  }
  out.resize(static_cast<std::size_t>(keyLength));
  return out;
}

Bytes secret_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

struct Kdf {
  const char* name;
  KdfFn fn;
};

class KdfBoth : public ::testing::TestWithParam<Kdf> {};

TEST_P(KdfBoth, ZeroLengthWritesNothing) {
  const Bytes secret = secret_bytes(64, 1);
  std::uint8_t out[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
  EXPECT_EQ(GetParam().fn(0, out, secret.data(), secret.size()), RC_OK);
  for (std::uint8_t b : out) EXPECT_EQ(b, kSentinel);
}

TEST_P(KdfBoth, BadArguments) {
  const Bytes secret = secret_bytes(64, 2);
  std::uint8_t out[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
  EXPECT_EQ(GetParam().fn(-1, out, secret.data(), secret.size()), RC_BAD_ARGUMENT);
  EXPECT_EQ(GetParam().fn(-32, out, secret.data(), secret.size()), RC_BAD_ARGUMENT);
  EXPECT_EQ(GetParam().fn(16, nullptr, secret.data(), secret.size()), RC_BAD_ARGUMENT);
  for (std::uint8_t b : out) EXPECT_EQ(b, kSentinel);
}

// A missing secret is absorbed as nothing.
TEST_P(KdfBoth, MissingSecretIsEmpty) {
  Bytes a(40), b(40);
  ASSERT_EQ(GetParam().fn(40, a.data(), nullptr, 0), RC_OK);
  ASSERT_EQ(GetParam().fn(40, b.data(), nullptr, 17), RC_OK);
  EXPECT_EQ(a, b);
  const Bytes empty;
  EXPECT_EQ(a, derive(GetParam().fn, 40, empty));
}

// A shorter key is a prefix of a longer one.
TEST_P(KdfBoth, ShorterKeyIsPrefix) {
  const Bytes secret = secret_bytes(65, 3);
  const Bytes longest = derive(GetParam().fn, 300, secret);
  for (int n : {1, 31, 32, 33, 63, 64, 65, 299}) {
    EXPECT_EQ(derive(GetParam().fn, n, secret),
              Bytes(longest.begin(), longest.begin() + n)) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Both, KdfBoth,
                         ::testing::Values(Kdf{"SM2_KDF", SM2_KDF}, Kdf{"GMECC512_KDF", GMECC512_KDF}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Block relations: 32 bytes are the block of ct = 1; 33 add the first byte of
// ct = 2; 64 are the blocks of ct = 1 and 2.
TEST(Sm2Kdf, BlockRelations) {
  const Bytes secret = secret_bytes(64, 4);  // x2 || y2 sized
  const Bytes b1 = block(secret, 1), b2 = block(secret, 2);

  EXPECT_EQ(derive(SM2_KDF, 32, secret), b1);

  Bytes want33 = b1;
  want33.push_back(b2[0]);
  EXPECT_EQ(derive(SM2_KDF, 33, secret), want33);

  Bytes want64 = b1;
  want64.insert(want64.end(), b2.begin(), b2.end());
  EXPECT_EQ(derive(SM2_KDF, 64, secret), want64);
}

// Every length up to 10 blocks and a few long ones, with secrets of lengths
// around the block size, against the concatenated OpenSSL blocks.
TEST(Sm2Kdf, MatchesConcatenatedBlocks) {
  for (std::size_t secretLength : {0, 1, 32, 55, 56, 59, 60, 64, 128, 1000}) {
    const Bytes secret = secret_bytes(secretLength, static_cast<unsigned>(secretLength) + 10);
    Bytes stream;
    for (std::uint32_t ct = 1; stream.size() < 4200; ++ct) {
      const Bytes b = block(secret, ct);
      stream.insert(stream.end(), b.begin(), b.end());
    }
    std::vector<int> lengths;
    for (int n = 1; n <= 320; ++n) lengths.push_back(n);
    lengths.push_back(4096);
    lengths.push_back(4100);
    for (int n : lengths) {
      ASSERT_EQ(derive(SM2_KDF, n, secret), Bytes(stream.begin(), stream.begin() + n))
          << "secret " << secretLength << ", key length " << n;
    }
  }
}

// GMECC512_KDF = SM2_KDF XOR ZY_MASK_256 repeated every 32 bytes.
TEST(GmEcc512Kdf, IsSm2KdfXorRepeatedMask) {
  for (std::size_t secretLength : {0, 20, 64, 128, 200}) {
    const Bytes secret = secret_bytes(secretLength, static_cast<unsigned>(secretLength) + 99);
    for (int n = 1; n <= 200; ++n) {
      const Bytes plain = derive(SM2_KDF, n, secret);
      const Bytes masked = derive(GMECC512_KDF, n, secret);
      Bytes want(plain.size());
      for (std::size_t i = 0; i < plain.size(); ++i) {
        want[i] = static_cast<std::uint8_t>(plain[i] ^ static_cast<std::uint8_t>(ZY_MASK_256[i % 32]));
      }
      ASSERT_EQ(masked, want) << "secret " << secretLength << ", key length " << n;
    }
  }
}

}  // namespace
