// Hex codecs: the strict library decoder, the loose page decoder, the encoder.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Lumetra/hex.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kSentinel = 0xA5;

struct StrictCase {
  const char* text;
  ResultCode rc;
  Bytes written;  // output bytes that must be set; the rest keep the sentinel
};

class HexDecodeStrict : public ::testing::TestWithParam<StrictCase> {};

TEST_P(HexDecodeStrict, DecodesOrRejects) {
  const StrictCase& c = GetParam();
  std::uint8_t out[16];
  std::memset(out, kSentinel, sizeof(out));
  EXPECT_EQ(Hex_Decode(c.text, std::strlen(c.text), out), c.rc);
  for (std::size_t i = 0; i < sizeof(out); ++i) {
    const std::uint8_t want = i < c.written.size() ? c.written[i] : kSentinel;
    EXPECT_EQ(out[i], want) << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HexDecodeStrict,
    ::testing::Values(
        StrictCase{"0a1B", RC_OK, {0x0A, 0x1B}},
        StrictCase{"", RC_OK, {}},
        StrictCase{"09afAF", RC_OK, {0x09, 0xAF, 0xAF}},
        StrictCase{"ffFF00", RC_OK, {0xFF, 0xFF, 0x00}},
        // Odd length: refused before anything is written.
        StrictCase{"0a1", RC_BAD_ARGUMENT, {}},
        StrictCase{"0G", RC_BAD_ARGUMENT, {0x00}},
        // Bytes before the bad character stay written, including the high
        // nibble of a half-decoded byte.
        StrictCase{"12G4", RC_BAD_ARGUMENT, {0x12}},
        StrictCase{"121G", RC_BAD_ARGUMENT, {0x12, 0x10}},
        StrictCase{"0x12", RC_BAD_ARGUMENT, {0x00}},
        StrictCase{"12 4", RC_BAD_ARGUMENT, {0x12}},
        StrictCase{"g0", RC_BAD_ARGUMENT, {}},
        StrictCase{"1:", RC_BAD_ARGUMENT, {0x10}},   // ':' follows '9'
        StrictCase{"@1", RC_BAD_ARGUMENT, {}},       // '@' precedes 'A'
        StrictCase{"`1", RC_BAD_ARGUMENT, {}}));     // '`' precedes 'a'

TEST(HexDecodeStrictArgs, MissingPointers) {
  std::uint8_t out[2] = {kSentinel, kSentinel};
  EXPECT_EQ(Hex_Decode(nullptr, 2, out), RC_BAD_ARGUMENT);
  EXPECT_EQ(Hex_Decode("00", 2, nullptr), RC_BAD_ARGUMENT);
  EXPECT_EQ(out[0], kSentinel);
}

struct LooseCase {
  const char* text;
  Bytes expected;
};

class HexDecodeLoose : public ::testing::TestWithParam<LooseCase> {};

TEST_P(HexDecodeLoose, DecodesEveryPair) {
  const LooseCase& c = GetParam();
  std::uint8_t out[16];
  std::memset(out, kSentinel, sizeof(out));
  std::size_t capacity = sizeof(out);
  ASSERT_EQ(Hex_DecodeLoose(c.text, std::strlen(c.text), out, &capacity), 0);
  ASSERT_EQ(capacity, c.expected.size());
  EXPECT_EQ(Bytes(out, out + capacity), c.expected);
  EXPECT_EQ(out[capacity], kSentinel);
}

// v(c) is c - '0' for digits, c - 'A' + 10 for 'A'..'Z' and c - 'a' + 10 for any
// other character; a byte is (16 * v(hi) + v(lo)) mod 256.
INSTANTIATE_TEST_SUITE_P(
    Table, HexDecodeLoose,
    ::testing::Values(LooseCase{"0a1B", {0x0A, 0x1B}},
                      LooseCase{"ABC", {0xAB}},            // odd last character ignored
                      LooseCase{"G0", {0x00}},             // v('G') = 16: 256 mod 256
                      LooseCase{"", {}},
                      LooseCase{"Z1", {0x31}},             // 16 * 35 + 1 = 561
                      LooseCase{"zz", {0x53}},             // 17 * 35 = 595
                      LooseCase{"  ", {0x59}},             // v(' ') = -55: -935 mod 256
                      LooseCase{"\n0", {0x30}},            // v('\n') = -77: -1232 mod 256
                      LooseCase{"\xC3\xA9", {0x12}}));     // signed -61, -87: 16 * -148 - 174 = -2542

TEST(HexDecodeLooseArgs, RefusesWhatDoesNotFitAndStoresTheNeed) {
  std::uint8_t out[8];
  std::memset(out, kSentinel, sizeof(out));
  std::size_t capacity = 4;
  EXPECT_EQ(Hex_DecodeLoose("0123456789", 10, out, &capacity), -1);
  EXPECT_EQ(capacity, 5u);
  for (std::uint8_t b : out) EXPECT_EQ(b, kSentinel);

  capacity = 5;
  EXPECT_EQ(Hex_DecodeLoose("0123456789", 10, out, &capacity), 0);
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{0x01, 0x23, 0x45, 0x67, 0x89, kSentinel}));
}

TEST(HexDecodeLooseArgs, SizeQuery) {
  std::size_t capacity = 100;
  EXPECT_EQ(Hex_DecodeLoose("0123456789", 10, nullptr, &capacity), 0);
  EXPECT_EQ(capacity, 5u);
  EXPECT_EQ(Hex_DecodeLoose("0123", 4, nullptr, nullptr), -1);
}

struct EncodeCase {
  Bytes data;
  std::size_t capacity;
  int rc;
  std::size_t stored;
  const char* text;  // expected text when rc == 0
};

class HexEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(HexEncode, EncodesWithinCapacity) {
  const EncodeCase& c = GetParam();
  char out[32];
  std::memset(out, kSentinel, sizeof(out));
  std::size_t capacity = c.capacity;
  EXPECT_EQ(Hex_Encode(c.data.data(), c.data.size(), out, &capacity), c.rc);
  EXPECT_EQ(capacity, c.stored);
  if (c.rc == 0) {
    EXPECT_STREQ(out, c.text);
    EXPECT_EQ(static_cast<std::uint8_t>(out[2 * c.data.size() + 1]), kSentinel);
  } else {
    for (char ch : out) EXPECT_EQ(static_cast<std::uint8_t>(ch), kSentinel);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HexEncode,
    ::testing::Values(
        EncodeCase{{0x00, 0xFF, 0x1A}, 7, 0, 6, "00FF1A"},
        EncodeCase{{0x00, 0xFF, 0x1A}, 30, 0, 6, "00FF1A"},
        // The digits fit but the terminating zero does not: refused.
        EncodeCase{{0x00, 0xFF, 0x1A}, 6, -1, 7, nullptr},
        EncodeCase{{0x00, 0xFF, 0x1A}, 5, -1, 7, nullptr},
        EncodeCase{{0x00, 0xFF, 0x1A}, 0, -1, 7, nullptr},
        EncodeCase{{}, 1, 0, 0, ""},
        EncodeCase{{}, 0, -1, 1, nullptr},
        EncodeCase{{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, 17, 0, 16,
                   "0123456789ABCDEF"}));

TEST(HexEncodeArgs, SizeQueryStoresDigitsAndZero) {
  const std::uint8_t data[5] = {1, 2, 3, 4, 5};
  std::size_t capacity = 64;
  EXPECT_EQ(Hex_Encode(data, sizeof(data), nullptr, &capacity), 0);
  EXPECT_EQ(capacity, 11u);
  char out[4];
  EXPECT_EQ(Hex_Encode(data, sizeof(data), out, nullptr), -1);
}

TEST(HexRoundTrip, RandomBytesThroughEveryDecoder) {
  std::mt19937 rng(20240601);
  for (std::size_t n = 0; n < 300; n += 1 + n / 8) {
    Bytes data(n);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    std::string text(2 * n + 1, '\0');
    std::size_t capacity = text.size();
    ASSERT_EQ(Hex_Encode(data.data(), n, text.data(), &capacity), 0);
    ASSERT_EQ(capacity, 2 * n);
    text.resize(capacity);
    for (char ch : text) ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(ch)) && !std::islower(ch));

    Bytes strict(n + 1, kSentinel);
    ASSERT_EQ(Hex_Decode(text.data(), text.size(), strict.data()), RC_OK);
    EXPECT_EQ(Bytes(strict.begin(), strict.begin() + static_cast<long>(n)), data);

    std::string lower = text;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    Bytes loose(n + 1, kSentinel);
    std::size_t looseCapacity = loose.size();
    ASSERT_EQ(Hex_DecodeLoose(lower.data(), lower.size(), loose.data(), &looseCapacity), 0);
    ASSERT_EQ(looseCapacity, n);
    EXPECT_EQ(Bytes(loose.begin(), loose.begin() + static_cast<long>(n)), data);
  }
}

}  // namespace
