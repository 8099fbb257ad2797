// SM4-CMAC against OpenSSL's EVP_MAC "CMAC" over "SM4-CBC": random lengths
// fed in random pieces, the lengths where the last block's handling changes
// (empty, one whole block, one byte more), on every block path; and the
// refusals of the key.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <random>
#include <string>
#include <vector>

#include "Lumetra/mac.h"
#include "sm4_modes_support.h"

namespace {

using namespace sm4_test;

// Returns the 16-byte reference MAC, or an empty vector and a recorded failure when an OpenSSL
// step fails. The empty result cannot equal a real MAC, so the caller's comparison fails too.
Bytes openssl_cmac(const Bytes& key, const Bytes& data) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
  EVP_MAC_CTX* ctx = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
  // OSSL_PARAM takes a pointer to non-const char, so the name sits in a writable array. The size 0
  // passed below makes OpenSSL measure the string itself.
  char cipher[] = "SM4-CBC";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipher, 0),
                               OSSL_PARAM_construct_end()};
  Bytes out(16);
  std::size_t n = 0;
  // The chain stops at the first failing step, so a null context is not used. Both free calls
  // below accept null, so cleanup needs no branches.
  const bool ok = ctx != nullptr && EVP_MAC_init(ctx, key.data(), key.size(), params) == 1 &&
                  EVP_MAC_update(ctx, data.data(), data.size()) == 1 &&
                  EVP_MAC_final(ctx, out.data(), &n, out.size()) == 1 && n == 16;
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  EXPECT_TRUE(ok) << "OpenSSL CMAC with SM4-CBC";
  return ok ? out : Bytes{};
}

Bytes ours_in_pieces(const Bytes& key, const Bytes& data, std::mt19937& rng) {
  lumetra::Sm4Cmac mac;
  EXPECT_EQ(mac.begin(key.data(), key.size()), RC_OK);
  std::size_t at = 0;
  while (at < data.size()) {
    // A piece is 0 to 40 bytes, cut to what is left. Empty updates and pieces that straddle a
    // 16-byte block both occur; a piece of 0 just goes round the loop again. Empty data makes no
    // update call at all.
    const std::size_t n =
        std::min(std::uniform_int_distribution<std::size_t>(0, 40)(rng), data.size() - at);
    mac.update(data.data() + at, n);
    at += n;
  }
  Bytes out(16);
  mac.finish(out.data());
  return out;
}

TEST(Sm4Cmac, MatchesOpenSsl) {
  std::mt19937 rng(41);
  for (const std::string& path : supported_paths()) {
    PathChoice choice(path);
    // CMAC masks a whole last block with one subkey and a padded one with another, so 16, 32, 48
    // and 64 take one branch and 0, 1, 15, 17, 31 and 33 the other.
    std::vector<std::size_t> lengths = {0, 1, 15, 16, 17, 31, 32, 33, 48, 64};
    for (int i = 0; i < 40; ++i)
      lengths.push_back(std::uniform_int_distribution<std::size_t>(0, 3000)(rng));
    for (std::size_t n : lengths) {
      const Bytes key = random_bytes(rng, 16), data = random_bytes(rng, n);
      const Bytes expected = openssl_cmac(key, data);
      EXPECT_EQ(hex(ours_in_pieces(key, data, rng)), hex(expected)) << path << " " << n;
      Bytes one(16);
      ASSERT_EQ(lumetra::sm4_cmac(key.data(), key.size(), data.data(), data.size(), one.data()),
                RC_OK);
      EXPECT_EQ(hex(one), hex(expected)) << path << " " << n;
    }
  }
}

// After finish the same object MACs a new message under the same key.
TEST(Sm4Cmac, FinishStartsAnotherMessage) {
  std::mt19937 rng(43);
  // The first message ends in a partial block (40 = 2 * 16 + 8) and the second in a whole one, so
  // bytes or chaining state left over from the first would change the second MAC.
  const Bytes key = random_bytes(rng, 16), a = random_bytes(rng, 40), b = random_bytes(rng, 16);
  lumetra::Sm4Cmac mac;
  ASSERT_EQ(mac.begin(key.data(), key.size()), RC_OK);
  Bytes first(16), second(16);
  mac.update(a.data(), a.size());
  mac.finish(first.data());
  mac.update(b.data(), b.size());
  mac.finish(second.data());
  EXPECT_EQ(hex(first), hex(openssl_cmac(key, a)));
  EXPECT_EQ(hex(second), hex(openssl_cmac(key, b)));
}

TEST(Sm4Cmac, RefusesBadKeys) {
  // The buffer holds 17 bytes, so the lengths 15 and 17 tried below both lie inside it.
  const Bytes key(17, 1), data(3, 2);
  Bytes out(16);
  lumetra::Sm4Cmac mac;
  EXPECT_EQ(mac.begin(key.data(), 15), RC_BAD_ARGUMENT);
  EXPECT_EQ(mac.begin(key.data(), 17), RC_BAD_ARGUMENT);
  EXPECT_EQ(mac.begin(nullptr, 16), RC_BAD_ARGUMENT);
  EXPECT_EQ(lumetra::sm4_cmac(key.data(), 32, data.data(), data.size(), out.data()),
            RC_BAD_ARGUMENT);
  EXPECT_EQ(lumetra::sm4_cmac(key.data(), 16, nullptr, 3, out.data()), RC_BAD_ARGUMENT);
  EXPECT_EQ(lumetra::sm4_cmac(key.data(), 16, data.data(), data.size(), nullptr), RC_BAD_ARGUMENT);
}

}  // namespace
