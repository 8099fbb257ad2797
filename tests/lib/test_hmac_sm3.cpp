// HMAC-SM3 checked against OpenSSL's HMAC over its own SM3 and against the
// Wycheproof vectors, streamed in random pieces; and the constant-time
// comparison of MACs.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "Lumetra/mac.h"
#include "lib/test_support.h"

namespace {

using lumetra_test::Bytes;
using lumetra_test::from_hex;
using lumetra_test::to_hex;

// HMAC-SM3 by OpenSSL (EVP_MAC "HMAC" with the digest "SM3").
Bytes openssl_hmac_sm3(const Bytes& key, const Bytes& data) {
  static const std::uint8_t kNone = 0;
  Bytes out(32);
  std::size_t length = 0;
  const std::uint8_t* keyp = key.empty() ? &kNone : key.data();
  const std::uint8_t* datap = data.empty() ? &kNone : data.data();
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SM3", nullptr, keyp, key.size(), datap, data.size(),
                out.data(), out.size(), &length) == nullptr ||
      length != 32) {
    ADD_FAILURE() << "OpenSSL's HMAC-SM3 failed for a key of " << key.size() << " bytes";
    return {};
  }
  return out;
}

// Feeds |data| to |mac| in pieces of random lengths (some empty).
void update_in_pieces(lumetra::HmacSm3& mac, const Bytes& data, std::mt19937& rng) {
  std::size_t at = 0;
  while (at < data.size()) {
    std::uniform_int_distribution<std::size_t> piece(0,
                                                     std::min<std::size_t>(data.size() - at, 150));
    const std::size_t n = piece(rng);
    mac.update(data.data() + at, n);
    at += n;
  }
}

Bytes seeded_bytes(std::size_t n, std::mt19937& rng) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

Bytes finish(lumetra::HmacSm3& mac) {
  Bytes out(lumetra::HMAC_SM3_LENGTH);
  mac.finish(out.data());
  return out;
}

// Keys of every length from empty through two blocks and a bit (the digested
// long keys start at 65), and messages across block boundaries, one-shot and
// streamed in random pieces.
TEST(HmacSm3, MatchesOpenSslForEveryKeyLengthAndPieces) {
  std::mt19937 rng(2501);
  const std::size_t kDataLengths[] = {0, 1, 31, 32, 55, 56, 63, 64, 65, 119, 128, 1000, 4097};
  for (std::size_t keyLength = 0; keyLength <= 130; ++keyLength) {
    const Bytes key = seeded_bytes(keyLength, rng);
    for (std::size_t dataLength : kDataLengths) {
      const Bytes data = seeded_bytes(dataLength, rng);
      const Bytes expected = openssl_hmac_sm3(key, data);
      SCOPED_TRACE("key " + std::to_string(keyLength) + ", data " + std::to_string(dataLength));

      Bytes oneShot(lumetra::HMAC_SM3_LENGTH);
      ASSERT_EQ(lumetra::hmac_sm3(key.data(), key.size(), data.data(), data.size(), oneShot.data()),
                RC_OK);
      EXPECT_EQ(to_hex(oneShot), to_hex(expected));

      lumetra::HmacSm3 mac(key.data(), key.size());
      update_in_pieces(mac, data, rng);
      EXPECT_EQ(to_hex(finish(mac)), to_hex(expected));
    }
  }
}

// After finish (and after reset), the object MACs the next message with the
// same key; a copy taken mid-message carries on independently.
TEST(HmacSm3, ResetAndCopyKeepTheKey) {
  std::mt19937 rng(2502);
  const Bytes key = seeded_bytes(20, rng);
  const Bytes first = seeded_bytes(100, rng);
  const Bytes second = seeded_bytes(77, rng);

  lumetra::HmacSm3 mac(key.data(), key.size());
  mac.update(first.data(), first.size());
  EXPECT_EQ(to_hex(finish(mac)), to_hex(openssl_hmac_sm3(key, first)));
  mac.update(second.data(), second.size());
  EXPECT_EQ(to_hex(finish(mac)), to_hex(openssl_hmac_sm3(key, second)));

  mac.update(first.data(), 50);
  mac.reset();
  mac.update(second.data(), second.size());
  EXPECT_EQ(to_hex(finish(mac)), to_hex(openssl_hmac_sm3(key, second)));

  mac.update(first.data(), 50);
  lumetra::HmacSm3 copy = mac;
  copy.update(first.data() + 50, first.size() - 50);
  mac.update(second.data(), second.size());
  Bytes firstHalfThenSecond(first.begin(), first.begin() + 50);
  firstHalfThenSecond.insert(firstHalfThenSecond.end(), second.begin(), second.end());
  EXPECT_EQ(to_hex(finish(copy)), to_hex(openssl_hmac_sm3(key, first)));
  EXPECT_EQ(to_hex(finish(mac)), to_hex(openssl_hmac_sm3(key, firstHalfThenSecond)));
}

TEST(HmacSm3, OneShotRefusesNullPointersWithLengths) {
  const std::uint8_t byte = 1;
  std::uint8_t out[32];
  EXPECT_EQ(lumetra::hmac_sm3(nullptr, 1, &byte, 1, out), RC_BAD_ARGUMENT);
  EXPECT_EQ(lumetra::hmac_sm3(&byte, 1, nullptr, 1, out), RC_BAD_ARGUMENT);
  EXPECT_EQ(lumetra::hmac_sm3(&byte, 1, &byte, 1, nullptr), RC_BAD_ARGUMENT);
  // Null with a zero length is the empty string.
  ASSERT_EQ(lumetra::hmac_sm3(nullptr, 0, nullptr, 0, out), RC_OK);
  EXPECT_EQ(to_hex(out, sizeof(out)), to_hex(openssl_hmac_sm3({}, {})));
}

// Every Wycheproof test: the tag computed over the whole message and, one
// more time, streamed in pieces, truncated to tagSize bits and compared with
// the expected tag; a "valid" test must match and an "invalid" one must not.
TEST(HmacSm3, Wycheproof) {
  std::ifstream in(std::string(LUMETRA_TEST_DATA) + "/wycheproof/hmac_sm3_test.json");
  ASSERT_TRUE(in) << "cannot open hmac_sm3_test.json";
  const nlohmann::json file = nlohmann::json::parse(in);
  std::mt19937 rng(2503);
  std::size_t valid = 0;
  std::size_t invalid = 0;
  for (const auto& group : file.at("testGroups")) {
    const std::size_t tagBytes = group.at("tagSize").get<std::size_t>() / 8;
    for (const auto& test : group.at("tests")) {
      SCOPED_TRACE("tcId " + std::to_string(test.at("tcId").get<int>()));
      const Bytes key = from_hex(test.at("key").get<std::string>());
      const Bytes msg = from_hex(test.at("msg").get<std::string>());
      const Bytes tag = from_hex(test.at("tag").get<std::string>());
      const std::string result = test.at("result").get<std::string>();
      ASSERT_TRUE(result == "valid" || result == "invalid") << result;
      ASSERT_LE(tagBytes, lumetra::HMAC_SM3_LENGTH);

      Bytes computed(lumetra::HMAC_SM3_LENGTH);
      ASSERT_EQ(lumetra::hmac_sm3(key.data(), key.size(), msg.data(), msg.size(), computed.data()),
                RC_OK);
      lumetra::HmacSm3 mac(key.data(), key.size());
      update_in_pieces(mac, msg, rng);
      EXPECT_EQ(to_hex(finish(mac)), to_hex(computed)) << "streamed differs from one-shot";

      const bool matches = tag.size() == tagBytes &&
                           lumetra::equal_in_constant_time(computed.data(), tag.data(), tagBytes);
      if (result == "valid") {
        EXPECT_TRUE(matches) << "expected tag " << to_hex(tag) << ", computed " << to_hex(computed);
        ++valid;
      } else {
        EXPECT_FALSE(matches) << "an invalid tag was accepted: " << to_hex(tag);
        ++invalid;
      }
    }
  }
  // The file holds both kinds; reading none of one would mean a misread file.
  EXPECT_GT(valid, 0u);
  EXPECT_GT(invalid, 0u);
  EXPECT_EQ(valid + invalid, file.at("numberOfTests").get<std::size_t>());
}

// A difference in any one bit of any byte makes the comparison false,
// whatever the length; equal buffers (and empty ones) compare true.
TEST(EqualInConstantTime, FindsADifferenceAnywhere) {
  std::mt19937 rng(2504);
  for (std::size_t length : {1u, 2u, 15u, 16u, 32u, 33u, 64u}) {
    const Bytes a = seeded_bytes(length, rng);
    EXPECT_TRUE(lumetra::equal_in_constant_time(a.data(), Bytes(a).data(), length));
    for (std::size_t at = 0; at < length; ++at) {
      for (int bit = 0; bit < 8; ++bit) {
        Bytes b = a;
        b[at] ^= static_cast<std::uint8_t>(1u << bit);
        EXPECT_FALSE(lumetra::equal_in_constant_time(a.data(), b.data(), length))
            << "length " << length << ", byte " << at << ", bit " << bit;
      }
    }
  }
  EXPECT_TRUE(lumetra::equal_in_constant_time(nullptr, nullptr, 0));
}

}  // namespace
