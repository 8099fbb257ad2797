// Hex codecs: the strict library decoder, the loose page decoder, the encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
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
    ::testing::Values(StrictCase{"0a1B", RC_OK, {0x0A, 0x1B}}, StrictCase{"", RC_OK, {}},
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
                      StrictCase{"1:", RC_BAD_ARGUMENT, {0x10}},  // ':' follows '9'
                      StrictCase{"@1", RC_BAD_ARGUMENT, {}},      // '@' precedes 'A'
                      StrictCase{"`1", RC_BAD_ARGUMENT, {}}));    // '`' precedes 'a'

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
                      LooseCase{"ABC", {0xAB}},                    // odd last character ignored
                      LooseCase{"G0", {0x00}},                     // v('G') = 16: 256 mod 256
                      LooseCase{"", {}}, LooseCase{"Z1", {0x31}},  // 16 * 35 + 1 = 561
                      LooseCase{"zz", {0x53}},                     // 17 * 35 = 595
                      LooseCase{"  ", {0x59}},                     // v(' ') = -55: -935 mod 256
                      LooseCase{"\n0", {0x30}},                    // v('\n') = -77: -1232 mod 256
                      LooseCase{"\xC3\xA9", {0x12}}));  // signed -61, -87: 16 * -148 - 174 = -2542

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
        EncodeCase{{0x00, 0xFF, 0x1A}, 0, -1, 7, nullptr}, EncodeCase{{}, 1, 0, 0, ""},
        EncodeCase{{}, 0, -1, 1, nullptr},
        EncodeCase{
            {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, 17, 0, 16, "0123456789ABCDEF"}));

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
    for (char ch : text)
      ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(ch)) && !std::islower(ch));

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

// ---------------------------------------------------------------------------
// The incremental decoder, checked against Hex_Decode on texts split at random
// points.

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

// What Hex_Decode makes of |text| without its white space; nothing when it
// refuses it.
std::optional<Bytes> one_shot(const std::string& text) {
  const std::string digits = without_space(text);
  Bytes out(digits.size() / 2 + 1, kSentinel);
  if (Hex_Decode(digits.data(), digits.size(), out.data()) != RC_OK) return std::nullopt;
  out.resize(digits.size() / 2);
  return out;
}

struct StreamResult {
  ResultCode rc = RC_OK;  // of the update that refused, or of the final call
  bool refused_in_update = false;
  std::uint64_t offset = 0;
  std::uint64_t digits = 0;
  Bytes bytes;
};

// Feeds |text| in the pieces that |cuts| (sorted offsets) mark, each into a
// buffer of exactly the documented size, so that AddressSanitizer sees any
// write beyond it.
StreamResult stream_decode(const std::string& text, const std::vector<std::size_t>& cuts) {
  HexStream state;
  Hex_StreamInit(&state);
  StreamResult r;
  std::size_t from = 0;
  for (std::size_t k = 0; k <= cuts.size(); ++k) {
    const std::size_t to = k < cuts.size() ? cuts[k] : text.size();
    const std::size_t length = to - from;
    std::vector<std::uint8_t> out((length + 1) / 2 + (length == 0 ? 1 : 0));
    std::size_t written = 99;
    const ResultCode rc =
        Hex_StreamUpdate(&state, text.data() + from, length, out.data(), &written);
    EXPECT_LE(written, (length + 1) / 2);
    r.bytes.insert(r.bytes.end(), out.begin(), out.begin() + static_cast<long>(written));
    if (rc != RC_OK) {
      r.rc = rc;
      r.refused_in_update = true;
      r.offset = state.offset;
      // A failed stream stays failed.
      EXPECT_EQ(Hex_StreamUpdate(&state, "00", 2, out.data(), &written), RC_BAD_ARGUMENT);
      EXPECT_EQ(Hex_StreamFinal(&state), RC_BAD_ARGUMENT);
      return r;
    }
    from = to;
  }
  r.offset = state.offset;
  r.digits = state.digits;
  r.rc = Hex_StreamFinal(&state);
  return r;
}

// A text of random digits with random white space, and now and then one
// character that does not belong or a digit too many.
std::string random_hex_text(std::mt19937& rng) {
  static const char kDigits[] = "0123456789abcdefABCDEF";
  static const char kSpace[] = " \t\n\r\v\f";
  static const char kStray[] = "gG:x-\x00\x80\xff@`/";
  std::string text;
  const std::size_t pairs = rng() % 40;
  for (std::size_t i = 0; i < 2 * pairs; ++i) {
    if (rng() % 5 == 0) text += kSpace[rng() % 6];
    text += kDigits[rng() % 22];
  }
  if (rng() % 4 == 0)
    text.insert(text.begin() + static_cast<long>(rng() % (text.size() + 1)), kDigits[rng() % 22]);
  if (rng() % 4 == 0) {
    text.insert(text.begin() + static_cast<long>(rng() % (text.size() + 1)),
                kStray[rng() % (sizeof kStray - 1)]);
  }
  return text;
}

std::vector<std::size_t> random_cuts(std::mt19937& rng, std::size_t size) {
  std::vector<std::size_t> cuts(rng() % 6);
  for (auto& c : cuts) c = rng() % (size + 1);
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

TEST(HexStream, AgreesWithTheOneShotDecoderWhereverTheTextIsCut) {
  std::mt19937 rng(23);
  for (int round = 0; round < 5000; ++round) {
    const std::string text = random_hex_text(rng);
    const std::vector<std::size_t> cuts = random_cuts(rng, text.size());
    const std::optional<Bytes> expected = one_shot(text);
    const StreamResult got = stream_decode(text, cuts);
    SCOPED_TRACE(::testing::PrintToString(text));
    if (expected) {
      ASSERT_EQ(got.rc, RC_OK);
      EXPECT_EQ(got.bytes, *expected);
      EXPECT_EQ(got.offset, text.size());
      EXPECT_EQ(got.digits, 2 * expected->size());
      continue;
    }
    ASSERT_EQ(got.rc, RC_BAD_ARGUMENT);
    const std::size_t stray =
        std::find_if(
            text.begin(), text.end(),
            [](char c) { return !is_space(c) && !std::isxdigit(static_cast<unsigned char>(c)); }) -
        text.begin();
    if (stray < text.size()) {
      // Refused at the first character that is neither a digit nor white
      // space, with the bytes of the whole pairs before it.
      ASSERT_TRUE(got.refused_in_update);
      EXPECT_EQ(got.offset, stray);
      const std::string before = without_space(text.substr(0, stray));
      Bytes pairs(before.size() / 2 + 1);
      ASSERT_EQ(Hex_Decode(before.data(), before.size() / 2 * 2, pairs.data()), RC_OK);
      pairs.resize(before.size() / 2);
      EXPECT_EQ(got.bytes, pairs);
    } else {
      // Only the count is wrong: refused at the end, every pair written.
      EXPECT_FALSE(got.refused_in_update);
      EXPECT_EQ(got.digits % 2, 1u);
      EXPECT_EQ(got.bytes.size(), got.digits / 2);
    }
  }
}

TEST(HexStream, ADigitWaitsForItsPairAcrossPieces) {
  HexStream state;
  Hex_StreamInit(&state);
  std::uint8_t out[2] = {kSentinel, kSentinel};
  std::size_t written = 0;
  ASSERT_EQ(Hex_StreamUpdate(&state, "a", 1, out, &written), RC_OK);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(Hex_StreamFinal(&state), RC_BAD_ARGUMENT);  // one digit so far
  ASSERT_EQ(Hex_StreamUpdate(&state, "\n", 1, out, &written), RC_OK);
  ASSERT_EQ(Hex_StreamUpdate(&state, "B1", 2, out, &written), RC_OK);
  ASSERT_EQ(written, 1u);
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_EQ(Hex_StreamFinal(&state), RC_BAD_ARGUMENT);
  ASSERT_EQ(Hex_StreamUpdate(&state, "0", 1, out, &written), RC_OK);
  EXPECT_EQ(out[0], 0x10);
  EXPECT_EQ(Hex_StreamFinal(&state), RC_OK);
  EXPECT_EQ(state.offset, 5u);
  EXPECT_EQ(state.digits, 4u);
}

TEST(HexStream, MissingPointers) {
  HexStream state;
  Hex_StreamInit(&state);
  std::uint8_t out[1];
  std::size_t written = 0;
  EXPECT_EQ(Hex_StreamUpdate(nullptr, "00", 2, out, &written), RC_BAD_ARGUMENT);
  EXPECT_EQ(Hex_StreamUpdate(&state, "00", 2, out, nullptr), RC_BAD_ARGUMENT);
  EXPECT_EQ(Hex_StreamUpdate(&state, nullptr, 2, out, &written), RC_BAD_ARGUMENT);
  EXPECT_EQ(Hex_StreamUpdate(&state, "00", 2, nullptr, &written), RC_BAD_ARGUMENT);
  EXPECT_EQ(Hex_StreamUpdate(&state, nullptr, 0, nullptr, &written), RC_OK);
  EXPECT_EQ(Hex_StreamFinal(nullptr), RC_BAD_ARGUMENT);
}

}  // namespace
