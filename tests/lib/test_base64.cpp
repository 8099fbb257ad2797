// Base64 (RFC 4648, section 4): encoder, strict decoder, round trips.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Lumetra/base64.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kSentinel = 0xA5;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Pair {
  Bytes data;
  const char* text;
};

// RFC 4648, section 10, and the "Man" examples.
const Pair kPairs[] = {
    {{}, ""},
    {{0x4D}, "TQ=="},
    {{0x4D, 0x61}, "TWE="},
    {{0x4D, 0x61, 0x6E}, "TWFu"},
    {bytes_of("f"), "Zg=="},
    {bytes_of("fo"), "Zm8="},
    {bytes_of("foo"), "Zm9v"},
    {bytes_of("foob"), "Zm9vYg=="},
    {bytes_of("fooba"), "Zm9vYmE="},
    {bytes_of("foobar"), "Zm9vYmFy"},
    {{0xFB, 0xFF, 0xBF}, "+/+/"},
    {{0x00, 0x00, 0x00, 0x00}, "AAAAAA=="},
};

class Base64Pairs : public ::testing::TestWithParam<Pair> {};

TEST_P(Base64Pairs, Encodes) {
  const Pair& p = GetParam();
  char out[32];
  std::memset(out, kSentinel, sizeof(out));
  const std::size_t n = Base64_Encode(p.data.data(), p.data.size(), out);
  EXPECT_EQ(n, std::strlen(p.text));
  EXPECT_STREQ(out, p.text);
  EXPECT_EQ(static_cast<std::uint8_t>(out[n + 1]), kSentinel);  // nothing past the zero
}

TEST_P(Base64Pairs, Decodes) {
  const Pair& p = GetParam();
  std::uint8_t out[32];
  std::memset(out, kSentinel, sizeof(out));
  const long n = Base64_Decode(p.text, std::strlen(p.text), out);
  ASSERT_EQ(n, static_cast<long>(p.data.size()));
  EXPECT_EQ(Bytes(out, out + n), p.data);
  EXPECT_EQ(out[n], kSentinel);
}

INSTANTIATE_TEST_SUITE_P(Table, Base64Pairs, ::testing::ValuesIn(kPairs));

class Base64Rejects : public ::testing::TestWithParam<std::string> {};

TEST_P(Base64Rejects, ReturnsMinusOne) {
  const std::string& text = GetParam();
  std::uint8_t out[32];
  EXPECT_EQ(Base64_Decode(text.data(), text.size(), out), -1) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Base64Rejects,
    ::testing::Values("TWF",            // length below 4
                      "TWFuT",          // not a multiple of 4
                      "TW=u",           // "=" before the last two places
                      "====", "A===",   // more than two pad characters
                      "=TWE", "TWFu====",
                      "TWE\n", "TWE ",  // line break, trailing space
                      "TWFu\r\nTW", " TWE",
                      "TW-u", "TW_u",   // the URL-safe alphabet is not accepted
                      std::string("TWF\0", 4),  // NUL
                      "TWFuTW*u"));

// Group-wise decoding: a bad second group leaves the first group's bytes.
TEST(Base64Decode, EarlierGroupsStayWritten) {
  std::uint8_t out[8];
  std::memset(out, kSentinel, sizeof(out));
  EXPECT_EQ(Base64_Decode("TWFuTW*u", 8, out), -1);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x4D, 0x61, 0x6E, kSentinel}));
}

// The unused low bits of the last character before the padding are ignored.
TEST(Base64Decode, UnusedLowBitsAreNotChecked) {
  std::uint8_t a[4];
  std::uint8_t b[4];
  ASSERT_EQ(Base64_Decode("TWE=", 4, a), 2);
  ASSERT_EQ(Base64_Decode("TWH=", 4, b), 2);  // 'H' = 'E' + 3: only the low bits differ
  EXPECT_EQ(Bytes(a, a + 2), Bytes(b, b + 2));
  ASSERT_EQ(Base64_Decode("TR==", 4, a), 1);
  EXPECT_EQ(a[0], 0x4D);
}

// Every one of the 256 byte values, in each position of a group: accepted
// exactly when it is in the alphabet.
TEST(Base64Decode, AcceptsExactlyTheAlphabet) {
  for (int c = 0; c < 256; ++c) {
    const bool inAlphabet = c != 0 && std::strchr(kAlphabet, c) != nullptr;
    for (int pos = 0; pos < 4; ++pos) {
      std::string text = "QUJD";  // "ABC"
      text[static_cast<std::size_t>(pos)] = static_cast<char>(c);
      std::uint8_t out[3];
      const long n = Base64_Decode(text.data(), text.size(), out);
      // "=" is a pad character only in the last place here ("QUJ=").
      const long expected = (c == '=' && pos == 3) ? 2 : inAlphabet ? 3 : -1;
      EXPECT_EQ(n, expected) << "character " << c << " at " << pos;
    }
  }
}

TEST(Base64Decode, MissingPointers) {
  std::uint8_t out[3];
  EXPECT_EQ(Base64_Decode(nullptr, 4, out), -1);
  EXPECT_EQ(Base64_Decode("TWFu", 4, nullptr), -1);
  EXPECT_EQ(Base64_Decode(nullptr, 0, nullptr), 0);
}

TEST(Base64RoundTrip, RandomBytes) {
  std::mt19937 rng(4648);
  for (std::size_t n = 0; n < 400; ++n) {
    Bytes data(n);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    const std::size_t encodedLength = 4 * ((n + 2) / 3);
    std::string text(encodedLength + 2, static_cast<char>(kSentinel));
    ASSERT_EQ(Base64_Encode(data.data(), n, text.data()), encodedLength);
    ASSERT_EQ(text[encodedLength], '\0');
    ASSERT_EQ(static_cast<std::uint8_t>(text[encodedLength + 1]), kSentinel);
    for (std::size_t i = 0; i < encodedLength; ++i) {
      ASSERT_TRUE(text[i] == '=' || std::strchr(kAlphabet, text[i]) != nullptr);
    }
    Bytes back(3 * (encodedLength / 4) + 1, kSentinel);
    const long m = Base64_Decode(text.data(), encodedLength, back.data());
    ASSERT_EQ(m, static_cast<long>(n));
    EXPECT_EQ(Bytes(back.begin(), back.begin() + m), data) << "length " << n;
  }
}

}  // namespace
