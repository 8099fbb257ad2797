// Base64 (RFC 4648, section 4): encoder, strict decoder, round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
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

INSTANTIATE_TEST_SUITE_P(Table, Base64Rejects,
                         ::testing::Values("TWF",           // length below 4
                                           "TWFuT",         // not a multiple of 4
                                           "TW=u",          // "=" before the last two places
                                           "====", "A===",  // more than two pad characters
                                           "=TWE", "TWFu====", "TWE\n",
                                           "TWE ",  // line break, trailing space
                                           "TWFu\r\nTW", " TWE", "TW-u",
                                           "TW_u",  // the URL-safe alphabet is not accepted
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

// ---------------------------------------------------------------------------
// The incremental decoder, checked against Base64_Decode on texts split at
// random points.

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string without_space(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (!is_space(c)) out += c;
  }
  return out;
}

// What Base64_Decode makes of |text| without its white space; nothing when it
// refuses it.
std::optional<Bytes> one_shot(const std::string& text) {
  const std::string bare = without_space(text);
  Bytes out(3 * (bare.size() / 4) + 1, kSentinel);
  const long n = Base64_Decode(bare.data(), bare.size(), out.data());
  if (n < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Whether some text continues |bare| (no white space) into one Base64_Decode
// accepts: the group is completed with "=" after "=", else with "A".
bool can_continue(std::string bare) {
  const bool padding = !bare.empty() && bare.back() == '=';
  while (bare.size() % 4 != 0) bare += padding ? '=' : 'A';
  return one_shot(bare).has_value();
}

struct StreamResult {
  ResultCode rc = RC_OK;
  bool refused_in_update = false;
  std::uint64_t offset = 0;
  Bytes bytes;
};

// Feeds |text| in the pieces that |cuts| mark, each into a buffer of exactly
// the documented size, so that AddressSanitizer sees any write beyond it.
StreamResult stream_decode(const std::string& text, const std::vector<std::size_t>& cuts) {
  Base64Stream state;
  Base64_StreamInit(&state);
  StreamResult r;
  std::size_t from = 0;
  for (std::size_t k = 0; k <= cuts.size(); ++k) {
    const std::size_t to = k < cuts.size() ? cuts[k] : text.size();
    const std::size_t length = to - from;
    const std::size_t room = 3 * ((length + 3) / 4);
    std::vector<std::uint8_t> out(room == 0 ? 1 : room);
    std::size_t written = 99;
    const ResultCode rc =
        Base64_StreamUpdate(&state, text.data() + from, length, out.data(), &written);
    EXPECT_LE(written, room);
    r.bytes.insert(r.bytes.end(), out.begin(), out.begin() + static_cast<long>(written));
    if (rc != RC_OK) {
      r.rc = rc;
      r.refused_in_update = true;
      r.offset = state.offset;
      EXPECT_EQ(Base64_StreamUpdate(&state, "TWFu", 4, out.data(), &written), RC_BAD_ARGUMENT);
      EXPECT_EQ(Base64_StreamFinal(&state), RC_BAD_ARGUMENT);
      return r;
    }
    from = to;
  }
  r.offset = state.offset;
  r.rc = Base64_StreamFinal(&state);
  return r;
}

// The encoding of random bytes with random white space, and now and then a
// character inserted, dropped or replaced ("=" among the candidates).
std::string random_base64_text(std::mt19937& rng) {
  static const char kSpace[] = " \t\n\r\v\f";
  static const char kOther[] = "=A/+z-_*.\x00\x80";
  Bytes data(rng() % 30);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  std::string encoded(4 * ((data.size() + 2) / 3) + 1, '\0');
  encoded.resize(Base64_Encode(data.data(), data.size(), encoded.data()));
  std::string text;
  for (char c : encoded) {
    if (rng() % 5 == 0) text += kSpace[rng() % 6];
    text += c;
  }
  const auto at = [&] { return static_cast<long>(rng() % (text.size() + 1)); };
  switch (rng() % 8) {
    case 0:
      text.insert(text.begin() + at(), kOther[rng() % (sizeof kOther - 1)]);
      break;
    case 1:
      if (!text.empty()) text.erase(text.begin() + at() % static_cast<long>(text.size()));
      break;
    case 2:
      if (!text.empty()) {
        text[static_cast<std::size_t>(at()) % text.size()] = kOther[rng() % (sizeof kOther - 1)];
      }
      break;
    case 3:
      text += encoded.substr(0, rng() % (encoded.size() + 1));  // something after the end
      break;
    default:
      break;
  }
  return text;
}

TEST(Base64Stream, AgreesWithTheOneShotDecoderWhereverTheTextIsCut) {
  std::mt19937 rng(4648 + 23);
  for (int round = 0; round < 5000; ++round) {
    const std::string text = random_base64_text(rng);
    std::vector<std::size_t> cuts(rng() % 6);
    for (auto& c : cuts) c = rng() % (text.size() + 1);
    std::sort(cuts.begin(), cuts.end());
    const std::optional<Bytes> expected = one_shot(text);
    const StreamResult got = stream_decode(text, cuts);
    SCOPED_TRACE(::testing::PrintToString(text));
    if (expected) {
      ASSERT_EQ(got.rc, RC_OK);
      EXPECT_EQ(got.bytes, *expected);
      EXPECT_EQ(got.offset, text.size());
      continue;
    }
    ASSERT_EQ(got.rc, RC_BAD_ARGUMENT);
    if (!got.refused_in_update) {
      // Refused at the end: every character could stand, only the last group
      // is unfinished, and the complete groups are written.
      const std::string bare = without_space(text);
      EXPECT_TRUE(can_continue(bare));
      EXPECT_NE(bare.size() % 4, 0u);
      EXPECT_EQ(one_shot(bare.substr(0, bare.size() / 4 * 4)), got.bytes);
      continue;
    }
    // Refused at the first character after which no text could be Base64:
    // the text before it could still go on, with it it cannot.
    ASSERT_LT(got.offset, text.size());
    const char refused = text[got.offset];
    EXPECT_FALSE(is_space(refused));
    const std::string before = without_space(text.substr(0, got.offset));
    EXPECT_TRUE(can_continue(before));
    EXPECT_FALSE(can_continue(before + refused));
    EXPECT_EQ(one_shot(before.substr(0, before.size() / 4 * 4)), got.bytes);
  }
}

struct StreamCase {
  const char* text;
  bool valid;
  long refused_at;  // the refused character's offset, -1 when refused at the end
};

class Base64StreamCases : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Base64StreamCases, RefusesAtTheCharacterThatCannotStand) {
  const StreamCase& c = GetParam();
  const StreamResult got = stream_decode(c.text, {});
  EXPECT_EQ(got.rc == RC_OK, c.valid);
  if (c.valid) return;
  EXPECT_EQ(got.refused_in_update, c.refused_at >= 0);
  if (c.refused_at >= 0) {
    EXPECT_EQ(got.offset, static_cast<std::uint64_t>(c.refused_at));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Base64StreamCases,
    ::testing::Values(
        StreamCase{"", true, -1}, StreamCase{" \n", true, -1}, StreamCase{"TW\r\nFu", true, -1},
        StreamCase{"TQ==\n", true, -1}, StreamCase{"TWE=", true, -1},
        StreamCase{"TQ==TQ==", false, 4},  // data after the padded group
        StreamCase{"TQ== =", false, 5}, StreamCase{"T===", false, 1},  // "=" in the second place
        StreamCase{"=AAA", false, 0}, StreamCase{"TQ=A", false, 3},    // data after "="
        StreamCase{"TW-u", false, 2}, StreamCase{"TWFuT", false, -1},  // an unfinished group
        StreamCase{"TQ=", false, -1}));

}  // namespace
