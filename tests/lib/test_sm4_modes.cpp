// SM4's confidentiality modes (ECB, CBC, CFB-128, OFB, CTR) against OpenSSL's
// EVP SM4 ciphers, on every block path this machine runs, at every length up
// to 100 bytes and at random long ones, fed in random pieces, out of place
// and in place; the 32-bit counter by its definition; the paddings; the
// option checks, the lifecycle and sm4_crypt's size query.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sm4_modes_support.h"

namespace {

using lumetra::Sm4Mode;
using lumetra::Sm4Options;
using lumetra::Sm4Padding;
using namespace sm4_test;

struct ModeCase {
  Sm4Mode mode;
  const char* openssl;  // the EVP cipher
  bool padded;          // ECB/CBC: compared with PKCS#7 on both sides
};

constexpr ModeCase kModes[] = {
    {Sm4Mode::Ecb, "SM4-ECB", true},  {Sm4Mode::Cbc, "SM4-CBC", true},
    {Sm4Mode::Cfb, "SM4-CFB", false}, {Sm4Mode::Ofb, "SM4-OFB", false},
    {Sm4Mode::Ctr, "SM4-CTR", false},
};

// The parameter is the name of a block path, so each test body runs once for each name in
// supported_paths().
class Sm4ModesOnPath : public ::testing::TestWithParam<std::string> {};

// Both directions, every length 0..100 and a few long ones, random pieces,
// out of place and in place, against OpenSSL.
TEST_P(Sm4ModesOnPath, MatchesOpenSsl) {
  PathChoice path(GetParam());
  // Stops when the path could not be selected; otherwise the results would be credited to a path
  // that did not run.
  ASSERT_TRUE(path.ok());
  // The fixed seed repeats the same keys, data and cuts from run to run, so a failure can be
  // reproduced.
  std::mt19937 rng(20270101);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 100; ++n) lengths.push_back(n);
  for (int i = 0; i < 6; ++i)
    lengths.push_back(std::uniform_int_distribution<std::size_t>(101, 9000)(rng));
  for (const ModeCase& m : kModes) {
    for (std::size_t n : lengths) {
      SCOPED_TRACE(std::string(m.openssl) + " length " + std::to_string(n));
      const Bytes key = random_bytes(rng, 16);
      // ECB must be given an empty IV: begin refuses an ECB request that carries one.
      const Bytes iv = m.mode == Sm4Mode::Ecb ? Bytes{} : random_bytes(rng, 16);
      const Bytes plain = random_bytes(rng, n);
      const Bytes expected = openssl_crypt(m.openssl, true, key, iv, plain, m.padded);
      // The padding is left as options() sets it. ECB and CBC match OpenSSL here only while that
      // is PKCS#7, so changing that default breaks this test.
      Sm4Options enc = options(m.mode, true, key, iv);
      Sm4Options dec = options(m.mode, false, key, iv);
      for (bool in_place : {false, true}) {
        const Outcome e = run_pieces(enc, plain, rng, in_place, n > 100 ? 700 : 40);
        ASSERT_EQ(e.begin, RC_OK);
        ASSERT_EQ(e.update, RC_OK);
        ASSERT_EQ(e.finish, RC_OK);
        EXPECT_EQ(hex(e.out), hex(expected)) << (in_place ? "in place" : "");
        // Decryption is fed OpenSSL's ciphertext, not the output just produced, so an error made
        // alike in both directions cannot cancel itself out.
        const Outcome d = run_pieces(dec, expected, rng, in_place, n > 100 ? 700 : 40);
        ASSERT_EQ(d.finish, RC_OK);
        EXPECT_EQ(hex(d.out), hex(plain)) << (in_place ? "in place" : "");
      }
      // The one-shot call must agree with the result fed in pieces. It reuses the same options,
      // which the streaming runs take no exclusive hold of.
      Bytes one_shot;
      ASSERT_EQ(crypt(enc, plain, &one_shot), RC_OK);
      EXPECT_EQ(one_shot, expected);
    }
  }
}

// CTR with a counter about to wrap. The 128-bit counter is OpenSSL's; the
// 32-bit one is checked by its definition: E(counter block) with the last
// four bytes counting mod 2^32 and the first twelve left alone.
TEST_P(Sm4ModesOnPath, CounterWraps) {
  PathChoice path(GetParam());
  ASSERT_TRUE(path.ok());
  std::mt19937 rng(7);
  const Bytes key = random_bytes(rng, 16);
  // The first start reaches zero at block 3 (FD, FE, FF, 00). The second has its last word
  // overflow at block 16: the 128-bit counter then carries up to byte 7, turning EF into F0, while
  // the 32-bit one leaves bytes 0 to 11 as they were. The third is far from any wrap and serves as
  // the plain case.
  const Bytes starts[] = {
      from_hex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD"),
      from_hex("0123456789ABCDEFFFFFFFFFFFFFFFF0"),
      from_hex("00000000000000000000000000000000"),
  };
  for (const Bytes& start : starts) {
    // 40 bytes need three counter blocks, so neither of the high starts wraps within them. 16 *
    // 300 + 7 = 4807 bytes need 301 blocks, which takes both past the wrap and ends in a partial
    // block of 7 bytes.
    for (std::size_t n : {std::size_t{40}, std::size_t{16 * 300 + 7}}) {
      SCOPED_TRACE(hex(start) + " length " + std::to_string(n));
      const Bytes plain = random_bytes(rng, n);
      Sm4Options o = options(Sm4Mode::Ctr, true, key, start);
      o.ctr_width = 128;
      const Outcome wide = run_pieces(o, plain, rng);
      ASSERT_EQ(wide.finish, RC_OK);
      EXPECT_EQ(hex(wide.out), hex(openssl_crypt("SM4-CTR", true, key, start, plain)));

      // Rounds up to whole blocks, because ECB takes no partial one: 40 becomes 48, and 4807
      // becomes 4816.
      Bytes counters((n + 15) / 16 * 16);
      // Reads bytes 12 to 15 as a big-endian number. Widening to 32 unsigned bits before the shift
      // matters: a plain byte promotes to int, and shifting it by 24 could reach the sign bit.
      std::uint32_t low = (std::uint32_t{start[12]} << 24) | (std::uint32_t{start[13]} << 16) |
                          (std::uint32_t{start[14]} << 8) | start[15];
      // The unsigned 32-bit type does the reduction mod 2^32 by itself: from FFFFFFF0, low is 0 at
      // b = 16, with no carry into the twelve copied bytes.
      for (std::size_t b = 0; b < counters.size() / 16; ++b, ++low) {
        std::copy(start.begin(), start.begin() + 12, counters.begin() + static_cast<long>(16 * b));
        for (int i = 0; i < 4; ++i) {
          // Writes the word back most significant byte first: i = 0 takes bits 24 to 31, i = 3
          // takes bits 0 to 7.
          counters[16 * b + 12 + static_cast<std::size_t>(i)] =
              static_cast<std::uint8_t>(low >> (24 - 8 * i));
        }
      }
      Bytes stream = openssl_crypt("SM4-ECB", true, key, {}, counters);
      Bytes expected(n);
      // Only the first n keystream bytes are used. With n = 40, the last 8 bytes of the third
      // block are dropped, as CTR does for a partial final block.
      for (std::size_t i = 0; i < n; ++i) expected[i] = plain[i] ^ stream[i];
      // Only the width changes; key, start block and plaintext stay the same, so a difference
      // between the two runs comes from how the counter carries.
      o.ctr_width = 32;
      const Outcome narrow = run_pieces(o, plain, rng);
      ASSERT_EQ(narrow.finish, RC_OK);
      EXPECT_EQ(hex(narrow.out), hex(expected));
    }
  }
}

// The list of paths is read when the tests are registered, before a test body runs. GoogleTest
// allows only letters, digits and underscores in a parameter's name, which a path such as
// "aesni-avx2" would break, hence the naming function.
INSTANTIATE_TEST_SUITE_P(Paths, Sm4ModesOnPath, ::testing::ValuesIn(supported_paths()),
                         path_test_name);

// ---------------------------------------------------------------------------
// Paddings.

struct PaddingCase {
  Sm4Padding padding;
  const char* name;
};

constexpr PaddingCase kPaddings[] = {
    {Sm4Padding::Pkcs7, "pkcs7"}, {Sm4Padding::None, "none"},
    {Sm4Padding::Zero, "zero"},   {Sm4Padding::Iso7816, "iso7816"},
    {Sm4Padding::X923, "x923"},   {Sm4Padding::Iso10126, "iso10126"},
};

// Whether |last| (the final plaintext block after encryption with |n| data
// bytes in it) has the padding's form.
void expect_padding_form(Sm4Padding padding, const Bytes& last, std::size_t n) {
  // n must be 0 to 15. With n = 13 the padding is 3 bytes long; with n = 0 it fills the whole
  // block and pad is 16.
  const std::size_t pad = 16 - n;
  for (std::size_t i = n; i < 16; ++i) {
    switch (padding) {
      case Sm4Padding::Pkcs7:
        EXPECT_EQ(last[i], pad) << i;
        break;
      case Sm4Padding::Zero:
        EXPECT_EQ(last[i], 0) << i;
        break;
      case Sm4Padding::Iso7816:
        // The marker 0x80 comes directly after the data and zeros fill the rest. With n = 15 the
        // marker is the only padding byte.
        EXPECT_EQ(last[i], i == n ? 0x80 : 0) << i;
        break;
      case Sm4Padding::X923:
        // Zeros fill up to the last byte, which holds the padding length. With n = 13 the tail is
        // 00 00 03.
        EXPECT_EQ(last[i], i == 15 ? pad : 0) << i;
        break;
      case Sm4Padding::Iso10126:
        // The filler may hold any value, so the length in the last byte is the only thing that can
        // be checked.
        if (i == 15) {
          EXPECT_EQ(last[i], pad);
        }
        break;
      // Not reached from the round-trip test: without padding the ciphertext is as long as the
      // data, and the caller then skips this check.
      case Sm4Padding::None:
        break;
    }
  }
}

// Every kind in ECB and CBC at every length 0..40: the ciphertext's length,
// the padding's bytes (seen by decrypting without padding), and the way back.
TEST(Sm4Padding, RoundTripsAndHasItsForm) {
  std::mt19937 rng(11);
  for (Sm4Mode mode : {Sm4Mode::Ecb, Sm4Mode::Cbc}) {
    for (const PaddingCase& p : kPaddings) {
      for (std::size_t n = 0; n <= 40; ++n) {
        SCOPED_TRACE(std::string(p.name) + (mode == Sm4Mode::Ecb ? " ECB " : " CBC ") +
                     std::to_string(n));
        const Bytes key = random_bytes(rng, 16);
        const Bytes iv = mode == Sm4Mode::Ecb ? Bytes{} : random_bytes(rng, 16);
        Bytes plain = random_bytes(rng, n);
        // Zero padding cannot give back trailing zero bytes of the data.
        if (!plain.empty() && plain.back() == 0) plain.back() = 1;
        Sm4Options enc = options(mode, true, key, iv);
        enc.padding = p.padding;
        const Outcome e = run_pieces(enc, plain, rng, false, 20);
        // Without padding, a message that is not whole blocks can only be refused in finish, since
        // until then more data could still complete the block.
        if (p.padding == Sm4Padding::None && n % 16 != 0) {
          EXPECT_EQ(e.finish, RC_BAD_ARGUMENT);
          continue;
        }
        ASSERT_EQ(e.finish, RC_OK);
        // Most kinds add at least one byte, so whole-block data gains a full extra block: 0 gives
        // 16, 15 gives 16 and 16 gives 32. Zero padding only fills up a partial block: 0 stays 0,
        // 16 stays 16 and 17 gives 32.
        std::size_t expected_length = n / 16 * 16 + 16;
        if (p.padding == Sm4Padding::None) expected_length = n;
        if (p.padding == Sm4Padding::Zero) expected_length = (n + 15) / 16 * 16;
        ASSERT_EQ(e.out.size(), expected_length);

        // Decrypting with no padding leaves the padding bytes in the output, where they can be
        // inspected.
        Sm4Options raw = options(mode, false, key, iv);
        raw.padding = Sm4Padding::None;
        const Outcome r = run_pieces(raw, e.out, rng);
        ASSERT_EQ(r.finish, RC_OK);
        ASSERT_TRUE(std::equal(plain.begin(), plain.end(), r.out.begin()));
        // Equal lengths mean that no padding was added, as for zero padding at n = 16. The
        // condition also keeps end() - 16 valid, since the output is empty for zero padding at n =
        // 0.
        if (expected_length > n) {
          expect_padding_form(p.padding, Bytes(r.out.end() - 16, r.out.end()), n % 16);
        }

        Sm4Options dec = options(mode, false, key, iv);
        dec.padding = p.padding;
        for (bool in_place : {false, true}) {
          const Outcome d = run_pieces(dec, e.out, rng, in_place, 20);
          ASSERT_EQ(d.finish, RC_OK);
          EXPECT_EQ(hex(d.out), hex(plain));
        }
      }
    }
  }
}

// Zero padding takes off every trailing zero byte of the last block, and
// ISO 10126's filler is random (two encryptions differ).
TEST(Sm4Padding, ZeroStripsAndIso10126IsRandom) {
  const Bytes key(16, 0x42);
  Sm4Options enc = options(Sm4Mode::Ecb, true, key, {});
  enc.padding = Sm4Padding::Zero;
  Bytes c;
  // Five bytes gain eleven zeros. Decryption strips all thirteen trailing zeros, the two that
  // belonged to the data included, which leaves three bytes.
  ASSERT_EQ(crypt(enc, from_hex("0102030000"), &c), RC_OK);
  Sm4Options dec = options(Sm4Mode::Ecb, false, key, {});
  dec.padding = Sm4Padding::Zero;
  Bytes p;
  ASSERT_EQ(crypt(dec, c, &p), RC_OK);
  EXPECT_EQ(hex(p), "010203");

  enc.padding = Sm4Padding::Iso10126;
  Bytes c1, c2;
  // Key and data are equal and ECB has no IV, so only the filler can make the two results differ.
  // One data byte leaves 14 random bytes and a length byte of 0F, so a chance match is negligible.
  ASSERT_EQ(crypt(enc, from_hex("01"), &c1), RC_OK);
  ASSERT_EQ(crypt(enc, from_hex("01"), &c2), RC_OK);
  EXPECT_NE(c1, c2);
}

// Malformed last blocks, per kind: each is refused with the one padding
// error, at the end of a one-block and of a three-block message.
TEST(Sm4Padding, MalformedIsRefusedWithOneError) {
  // last_block is the plaintext of the final block in hex, before encryption; why is used only in
  // the failure trace.
  struct Malformed {
    Sm4Padding padding;
    const char* last_block;
    const char* why;
  };
  // PKCS#7 example: a last byte of 02 asks for 02 02 at the end, but "0E0302" has 03 before it.
  // ISO 7816 example: scanning back over the zeros of "80000100" meets 01 before 80. None and Zero
  // have no entries, as neither defines a form that a last block could break. ISO 10126 can fail
  // only in its length byte.
  const Malformed cases[] = {
      {Sm4Padding::Pkcs7, "0102030405060708090A0B0C0D0E0F00", "length byte 0"},
      {Sm4Padding::Pkcs7, "0102030405060708090A0B0C0D0E0F11", "length byte 17"},
      {Sm4Padding::Pkcs7, "0102030405060708090A0B0C0D0E0FFF", "length byte 255"},
      {Sm4Padding::Pkcs7, "0102030405060708090A0B0C0D0E0302", "second byte wrong"},
      {Sm4Padding::Pkcs7, "0102030405060708090A0B0C0D050505", "first of five wrong"},
      {Sm4Padding::Pkcs7, "0F101010101010101010101010101010", "first of sixteen wrong"},
      {Sm4Padding::Pkcs7, "10101010101010101010101010101011", "last of sixteen wrong"},
      {Sm4Padding::X923, "0102030405060708090A0B0C0D0E0F00", "length byte 0"},
      {Sm4Padding::X923, "0102030405060708090A0B0C0D0E0F11", "length byte 17"},
      {Sm4Padding::X923, "0102030405060708090A0B0C0D010003", "filler not zero"},
      {Sm4Padding::X923, "01000000000000000000000000000010", "first of sixteen not zero"},
      {Sm4Padding::Iso7816, "00000000000000000000000000000000", "no 0x80"},
      {Sm4Padding::Iso7816, "0102030405060708090A0B0C0D0E0F01", "ends in 0x01"},
      {Sm4Padding::Iso7816, "0102030405060708090A0B0C80000100", "non-zero after 0x80"},
      {Sm4Padding::Iso7816, "0102030405060708090A0B0C0D0E0F81", "ends in 0x81"},
      {Sm4Padding::Iso7816, "0102030405060708090A0B0C0D0E0000", "zeros without 0x80"},
      {Sm4Padding::Iso10126, "0102030405060708090A0B0C0D0E0F00", "length byte 0"},
      {Sm4Padding::Iso10126, "0102030405060708090A0B0C0D0E0F11", "length byte 17"},
      {Sm4Padding::Iso10126, "0102030405060708090A0B0C0D0E0FFF", "length byte 255"},
  };
  std::mt19937 rng(3);
  const Bytes key = random_bytes(rng, 16);
  const Bytes iv = random_bytes(rng, 16);
  for (const Malformed& m : cases) {
    for (Sm4Mode mode : {Sm4Mode::Ecb, Sm4Mode::Cbc}) {
      for (std::size_t blocks_before : {std::size_t{0}, std::size_t{2}}) {
        SCOPED_TRACE(std::string(m.why) + " " + m.last_block);
        Bytes plain = random_bytes(rng, 16 * blocks_before);
        const Bytes last = from_hex(m.last_block);
        plain.insert(plain.end(), last.begin(), last.end());
        const Bytes mode_iv = mode == Sm4Mode::Ecb ? Bytes{} : iv;
        // Encrypting without padding lets the malformed block through unchanged, so that the
        // decryption below is the first to judge it.
        Sm4Options raw = options(mode, true, key, mode_iv);
        raw.padding = Sm4Padding::None;
        Bytes cipher;
        ASSERT_EQ(crypt(raw, plain, &cipher), RC_OK);
        Sm4Options dec = options(mode, false, key, mode_iv);
        dec.padding = m.padding;
        const Outcome d = run_pieces(dec, cipher, rng, false, 20);
        EXPECT_EQ(d.finish, RC_FAILED);
        // The blocks before the last have already been handed out by the time finish reports the
        // error; only the last block is held back. A caller that streams must therefore discard
        // earlier output when finish fails.
        EXPECT_EQ(d.out.size(), 16 * blocks_before) << "the bad last block was released";
        Bytes out;
        EXPECT_EQ(crypt(dec, cipher, &out), RC_FAILED);
      }
    }
  }
}

// Ciphertext lengths a padded mode cannot take are bad arguments, not
// padding errors.
TEST(Sm4Padding, CiphertextNotWholeBlocks) {
  const Bytes key(16, 7);
  for (const PaddingCase& p : kPaddings) {
    for (std::size_t n : {std::size_t{1}, std::size_t{15}, std::size_t{17}, std::size_t{0}}) {
      // Empty ciphertext is valid for these two, since they turn empty data into nothing. The
      // other kinds add at least one byte, so their ciphertext has at least one block and a length
      // of 0 is refused.
      if (n == 0 && (p.padding == Sm4Padding::None || p.padding == Sm4Padding::Zero)) continue;
      Sm4Options dec = options(Sm4Mode::Ecb, false, key, {});
      dec.padding = p.padding;
      Bytes out;
      // The bytes themselves do not matter, because the length alone decides. At 17, one whole
      // block is followed by a stray byte, and the result must still not be a padding error.
      EXPECT_EQ(crypt(dec, Bytes(n, 1), &out), RC_BAD_ARGUMENT) << p.name << " " << n;
    }
  }
}

// ---------------------------------------------------------------------------
// Options, lifecycle, sm4_crypt.

TEST(Sm4Options, ProblemsAreNamedAndRefused) {
  // The options point into these: they outlive every case.
  const Bytes key15(15, 1), key16(16, 1), key32(32, 1), iv16(16, 2), iv12(12, 2), aad(5, 3),
      nonce1(1, 0), nonce6(6, 0), nonce13(13, 0), nonce14(14, 0);
  struct Case {
    const char* what;
    Sm4Options o;
    const char* problem;  // a part of the text; nullptr: accepted
  };
  auto with = [&](Sm4Mode mode, const Bytes& key, const Bytes& iv) {
    return options(mode, true, key, iv);
  };
  std::vector<Case> cases;
  cases.push_back({"CBC", with(Sm4Mode::Cbc, key16, iv16), nullptr});
  cases.push_back(
      {"short key", with(Sm4Mode::Cbc, key15, iv16), "the key must be 16 bytes, got 15"});
  // XTS uses two 16-byte keys, one for the data and one for the tweak, so a single SM4 key is too
  // short.
  cases.push_back({"XTS with 16", with(Sm4Mode::Xts, key16, iv16), "must be 32 bytes, got 16"});
  cases.push_back({"XTS", with(Sm4Mode::Xts, key32, iv16), nullptr});
  cases.push_back({"ECB with IV", with(Sm4Mode::Ecb, key16, iv16), "ECB takes no IV, got 16"});
  cases.push_back({"ECB", with(Sm4Mode::Ecb, key16, {}), nullptr});
  cases.push_back(
      {"CBC short IV", with(Sm4Mode::Cbc, key16, iv12), "the IV must be 16 bytes, got 12"});
  cases.push_back({"OFB no IV", with(Sm4Mode::Ofb, key16, {}), "the IV must be 16 bytes, got 0"});
  cases.push_back(
      {"CTR short", with(Sm4Mode::Ctr, key16, iv12), "counter block must be 16 bytes, got 12"});
  {
    Sm4Options o = with(Sm4Mode::Ctr, key16, iv16);
    o.ctr_width = 64;
    cases.push_back({"CTR width", o, "32 or 128 bits, got 64"});
  }
  cases.push_back({"GCM no nonce", with(Sm4Mode::Gcm, key16, {}), "at least 1 byte"});
  cases.push_back({"GCM 1-byte nonce", with(Sm4Mode::Gcm, key16, nonce1), nullptr});
  // These are the nearest values on either side of the accepted range of 4 to 16.
  for (std::size_t tag : {std::size_t{3}, std::size_t{17}}) {
    Sm4Options o = with(Sm4Mode::Gcm, key16, iv12);
    o.tag_length = tag;
    cases.push_back({"GCM tag", o, "the GCM tag must be 4 to 16 bytes"});
  }
  cases.push_back({"CCM nonce 6", with(Sm4Mode::Ccm, key16, nonce6), "7 to 13 bytes, got 6"});
  cases.push_back({"CCM nonce 14", with(Sm4Mode::Ccm, key16, nonce14), "7 to 13 bytes, got 14"});
  // CCM tags have an even length from 4 to 16: 2 and 18 fall outside the range, while 5 lies
  // inside it but is odd.
  for (std::size_t tag : {std::size_t{2}, std::size_t{5}, std::size_t{18}}) {
    Sm4Options o = with(Sm4Mode::Ccm, key16, iv12);
    o.tag_length = tag;
    cases.push_back({"CCM tag", o, "the CCM tag must be 4, 6"});
  }
  {
    // In CCM the nonce and the length field share 15 bytes, so a 13-byte nonce leaves 15 - 13 = 2
    // for the length. The largest message is then 65535 bytes, and 65536 is the first that does
    // not fit.
    Sm4Options o = with(Sm4Mode::Ccm, key16, nonce13);  // a 2-byte length field
    o.message_length = 65536;
    cases.push_back({"CCM length", o, "does not fit the 2-byte length field"});
    // push_back copied the options, so changing o here does not alter the case already stored.
    o.message_length = 65535;
    cases.push_back({"CCM length fits", o, nullptr});
  }
  cases.push_back({"XTS tweak", with(Sm4Mode::Xts, key32, iv12), "the XTS tweak must be 16 bytes"});
  {
    Sm4Options o = with(Sm4Mode::Cbc, key16, iv16);
    o.aad = aad.data();
    o.aad_length = aad.size();
    cases.push_back({"CBC with AAD", o, "only GCM and CCM"});
    // The same AAD is now accepted because the mode takes it. The IV length drops to 12, which
    // uses the first 12 bytes of iv16.
    o.mode = Sm4Mode::Gcm;
    o.iv_length = 12;
    cases.push_back({"GCM with AAD", o, nullptr});
    // The length is still 5, so the options now promise associated data without supplying a
    // pointer to it.
    o.aad = nullptr;
    cases.push_back({"GCM AAD missing", o, "missing"});
  }
  {
    Sm4Options o = with(Sm4Mode::Cbc, key16, iv16);
    o.key = nullptr;
    cases.push_back({"null key", o, "the key is missing"});
  }
  // Each case goes through both the text function and begin, so the two must agree: an empty text
  // goes with RC_OK and a named problem with RC_BAD_ARGUMENT.
  for (const Case& c : cases) {
    const std::string problem = lumetra::sm4_options_problem(c.o);
    lumetra::Sm4Cipher cipher;
    if (c.problem == nullptr) {
      EXPECT_EQ(problem, "") << c.what;
      EXPECT_EQ(cipher.begin(c.o), RC_OK) << c.what;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
      EXPECT_EQ(cipher.begin(c.o), RC_BAD_ARGUMENT) << c.what;
    }
  }
}

TEST(Sm4Cipher, RefusesUseOutsideBeginAndFinish) {
  const Bytes key(16, 1), iv(16, 2), data(32, 3);
  Bytes out(64);
  // Starts at a value no call here would report, so the check for 0 below shows that a refused
  // update does write the count.
  std::size_t w = 99;
  lumetra::Sm4Cipher c;
  EXPECT_EQ(c.update(data.data(), data.size(), out.data(), &w), RC_BAD_ARGUMENT);
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(c.finish(out.data(), &w), RC_BAD_ARGUMENT);
  ASSERT_EQ(c.begin(options(Sm4Mode::Cbc, true, key, iv)), RC_OK);
  EXPECT_EQ(c.update(nullptr, 5, out.data(), &w), RC_BAD_ARGUMENT);
  // Begins afresh, so the steps below do not depend on what state the refused update left behind.
  ASSERT_EQ(c.begin(options(Sm4Mode::Cbc, true, key, iv)), RC_OK);
  EXPECT_EQ(c.update(data.data(), data.size(), out.data(), &w), RC_OK);
  EXPECT_EQ(c.finish(out.data(), &w), RC_OK);
  // finish ends the message: further calls need a new begin, even though the key was set before.
  EXPECT_EQ(c.update(data.data(), data.size(), out.data(), &w), RC_BAD_ARGUMENT);
  EXPECT_EQ(c.finish(out.data(), &w), RC_BAD_ARGUMENT);
  // A failed begin leaves nothing begun.
  ASSERT_EQ(c.begin(options(Sm4Mode::Cbc, true, key, iv)), RC_OK);
  // The three-byte IV is refused, and the next line shows that the begin which succeeded just
  // before does not remain in force.
  EXPECT_EQ(c.begin(options(Sm4Mode::Cbc, true, key, Bytes(3, 0))), RC_BAD_ARGUMENT);
  EXPECT_EQ(c.update(data.data(), data.size(), out.data(), &w), RC_BAD_ARGUMENT);
  // Begun again, the same cipher object gives the same result.
  Bytes first, second;
  for (Bytes* r : {&first, &second}) {
    ASSERT_EQ(c.begin(options(Sm4Mode::Cbc, true, key, iv)), RC_OK);
    std::size_t a = 0, b = 0;
    ASSERT_EQ(c.update(data.data(), data.size(), out.data(), &a), RC_OK);
    // finish writes directly after the a bytes from update. The 32 data bytes gain a full block of
    // padding, 48 in all, which fits the 64-byte buffer. How the 48 divide between a and b is not
    // fixed here.
    ASSERT_EQ(c.finish(out.data() + a, &b), RC_OK);
    r->assign(out.begin(), out.begin() + static_cast<long>(a + b));
  }
  EXPECT_EQ(first, second);
}

TEST(Sm4Crypt, SizeQueryAndShortCapacity) {
  const Bytes key(16, 1), iv(16, 2), nonce(12, 4), data(33, 3);
  struct Case {
    Sm4Mode mode;
    bool encrypt;
    std::size_t expected;
  };
  Bytes cbc_cipher;
  ASSERT_EQ(crypt(options(Sm4Mode::Cbc, true, key, iv), data, &cbc_cipher), RC_OK);
  ASSERT_EQ(cbc_cipher.size(), 48u);
  // Sizes for 33 bytes of data: CBC pads to 48, CTR keeps 33, and GCM adds a 16-byte tag to make
  // 49.
  const Case cases[] = {
      {Sm4Mode::Cbc, true, 48}, {Sm4Mode::Ctr, true, 33}, {Sm4Mode::Gcm, true, 49}};
  for (const Case& c : cases) {
    const Sm4Options o = options(c.mode, c.encrypt, key, c.mode == Sm4Mode::Gcm ? nonce : iv);
    std::size_t length = 0;
    // A null output asks only for the size. length works both ways: it carries the capacity in and
    // the size out.
    ASSERT_EQ(lumetra::sm4_crypt(o, data.data(), data.size(), nullptr, &length), RC_OK);
    EXPECT_EQ(length, c.expected);
    Bytes out(c.expected);
    // One byte too few must give RC_NO_MEMORY and still report the full size, so that a caller can
    // allocate and try again.
    length = c.expected - 1;
    EXPECT_EQ(lumetra::sm4_crypt(o, data.data(), data.size(), out.data(), &length), RC_NO_MEMORY);
    EXPECT_EQ(length, c.expected);
    length = c.expected;
    EXPECT_EQ(lumetra::sm4_crypt(o, data.data(), data.size(), out.data(), &length), RC_OK);
    EXPECT_EQ(length, c.expected);
  }
  // Decryption is told at most the ciphertext's length and writes the
  // plaintext's.
  std::size_t length = 0;
  const Sm4Options dec = options(Sm4Mode::Cbc, false, key, iv);
  ASSERT_EQ(lumetra::sm4_crypt(dec, cbc_cipher.data(), cbc_cipher.size(), nullptr, &length), RC_OK);
  // The padding length is known only after decrypting, so the query gives an upper bound. The
  // second call then replaces it with the true length, 33.
  EXPECT_GE(length, data.size());
  Bytes out(length);
  ASSERT_EQ(lumetra::sm4_crypt(dec, cbc_cipher.data(), cbc_cipher.size(), out.data(), &length),
            RC_OK);
  EXPECT_EQ(length, data.size());
  EXPECT_EQ(lumetra::sm4_crypt(dec, cbc_cipher.data(), cbc_cipher.size(), out.data(), nullptr),
            RC_BAD_ARGUMENT);
}

// A refused decryption leaves none of its plaintext in the caller's buffer.
TEST(Sm4Crypt, FailedDecryptionLeavesNoPlaintext) {
  const Bytes key(16, 9), nonce(12, 8);
  const Bytes plain(100, 'A');
  Bytes sealed;
  ASSERT_EQ(crypt(options(Sm4Mode::Gcm, true, key, nonce), plain, &sealed), RC_OK);
  // One changed bit is enough to fail the tag check, which has its own result code, distinct from
  // the padding error further down.
  sealed.back() ^= 1;
  const Sm4Options dec = options(Sm4Mode::Gcm, false, key, nonce);
  // The fill byte differs from 'A', so an 'A' found afterwards can only have been written by the
  // call. The check passes whether the buffer was wiped or left untouched.
  Bytes out(sealed.size(), 0xEE);
  std::size_t length = out.size();
  EXPECT_EQ(lumetra::sm4_crypt(dec, sealed.data(), sealed.size(), out.data(), &length),
            RC_VERIFY_MISMATCH);
  EXPECT_EQ(std::count(out.begin(), out.end(), 'A'), 0);

  // The same with a wrong padding.
  const Bytes iv(16, 1);
  Sm4Options raw = options(Sm4Mode::Cbc, true, key, iv);
  raw.padding = Sm4Padding::None;
  Bytes bad_pad = Bytes(48, 'A');
  // A last byte of 0 is not a valid PKCS#7 length. The 47 bytes before it are all 'A', so
  // plaintext from the earlier blocks would show up in the count as well.
  bad_pad.back() = 0;
  Bytes cipher;
  ASSERT_EQ(crypt(raw, bad_pad, &cipher), RC_OK);
  out.assign(cipher.size(), 0xEE);
  length = out.size();
  // Unlike streaming, the one-shot call must not leave even the correctly decrypted earlier blocks
  // in the buffer when the padding of the last one is wrong.
  EXPECT_EQ(lumetra::sm4_crypt(options(Sm4Mode::Cbc, false, key, iv), cipher.data(), cipher.size(),
                               out.data(), &length),
            RC_FAILED);
  EXPECT_EQ(std::count(out.begin(), out.end(), 'A'), 0);
}

}  // namespace
