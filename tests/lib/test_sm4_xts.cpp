// SM4-XTS: the GB/T 17964-2021 example (its tweak rule), and both tweak
// rules against an implementation written here from the definition of XTS
// (IEEE 1619: tweak T_0 = E_K2(iv), C_j = E_K1(P_j ^ T_j) ^ T_j, T_{j+1} =
// T_j * x, ciphertext stealing for a last partial block) over OpenSSL's
// SM4-ECB; OpenSSL 3.0 has no SM4-XTS of its own. On every block path, at
// lengths 16..100 and random long ones, in random pieces and in place.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sm4_modes_support.h"

namespace {

using lumetra::Sm4Mode;
using lumetra::Sm4Options;
using lumetra::Sm4XtsTweak;
using namespace sm4_test;

Sm4Options xts_options(bool encrypt, const Bytes& key, const Bytes& tweak, Sm4XtsTweak rule) {
  Sm4Options o = options(Sm4Mode::Xts, encrypt, key, tweak);
  o.xts = rule;
  return o;
}

// T * x. IEEE 1619: byte 0 is the least significant, a left shift carries
// from byte i into byte i + 1 and out of byte 15 into 0x87. GB/T 17964: bit 7
// of byte 0 is the lowest coefficient, a right shift carries from byte i
// into byte i + 1 and out of byte 15 into 0xE1.
Bytes times_x(Bytes t, Sm4XtsTweak rule) {
  if (rule == Sm4XtsTweak::Ieee) {
    int carry = 0;
    for (std::size_t i = 0; i < 16; ++i) {
      const int out = t[i] >> 7;
      t[i] = static_cast<std::uint8_t>((t[i] << 1) | carry);
      carry = out;
    }
    if (carry) t[0] ^= 0x87;
  } else {
    int carry = 0;
    for (std::size_t i = 0; i < 16; ++i) {
      const int out = t[i] & 1;
      t[i] = static_cast<std::uint8_t>((t[i] >> 1) | (carry << 7));
      carry = out;
    }
    if (carry) t[0] ^= 0xE1;
  }
  return t;
}

Bytes ecb(bool encrypt, const Bytes& key, const Bytes& block) {
  return openssl_crypt("SM4-ECB", encrypt, key, {}, block);
}

Bytes xor16(const Bytes& a, const Bytes& b) {
  Bytes r(16);
  for (std::size_t i = 0; i < 16; ++i) r[i] = a[i] ^ b[i];
  return r;
}

// The definition, one block at a time.
Bytes reference_xts(bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& in,
                    Sm4XtsTweak rule) {
  const Bytes k1(key.begin(), key.begin() + 16), k2(key.begin() + 16, key.end());
  std::vector<Bytes> tweaks{ecb(true, k2, iv)};
  const std::size_t blocks = in.size() / 16, r = in.size() % 16;
  for (std::size_t j = 0; j < blocks + 1; ++j) tweaks.push_back(times_x(tweaks.back(), rule));
  auto one = [&](const Bytes& block, const Bytes& t) {
    return xor16(ecb(encrypt, k1, xor16(block, t)), t);
  };
  auto block_at = [&](std::size_t j) {
    return Bytes(in.begin() + static_cast<long>(16 * j),
                 in.begin() + static_cast<long>(16 * j + 16));
  };
  Bytes out;
  const std::size_t plain_blocks = r == 0 ? blocks : blocks - 1;
  for (std::size_t j = 0; j < plain_blocks; ++j) {
    const Bytes b = one(block_at(j), tweaks[j]);
    out.insert(out.end(), b.begin(), b.end());
  }
  if (r != 0) {
    const std::size_t m = blocks - 1;  // the last whole block
    // Encryption: under T_m then T_{m+1}; decryption the other way round.
    const Bytes& first_t = encrypt ? tweaks[m] : tweaks[m + 1];
    const Bytes& second_t = encrypt ? tweaks[m + 1] : tweaks[m];
    const Bytes cc = one(block_at(m), first_t);
    Bytes joined(in.end() - static_cast<long>(r), in.end());
    joined.insert(joined.end(), cc.begin() + static_cast<long>(r), cc.end());
    const Bytes c = one(joined, second_t);
    out.insert(out.end(), c.begin(), c.end());
    out.insert(out.end(), cc.begin(), cc.begin() + static_cast<long>(r));
  }
  return out;
}

TEST(Sm4Xts, GbExample) {
  const Bytes key = from_hex("2B7E151628AED2A6ABF7158809CF4F3C000102030405060708090A0B0C0D0E0F");
  const Bytes tweak = from_hex("F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF");
  const Bytes plain = from_hex(
      "6BC1BEE22E409F96E93D7E117393172AAE2D8A571E03AC9C9EB76FAC45AF8E5130C81C46A35CE411E5FBC1191A0A"
      "52EFF69F2445DF4F9B17");
  const std::string cipher =
      "E9538251C71D7B80BBE4483FEF497BD12C5C581BD6242FC51E08964FB4F60FDB0BA42F63499279213D318D2C11F6"
      "886E903BE7F93A1B3479";
  std::mt19937 rng(1);
  for (const std::string& path : supported_paths()) {
    PathChoice choice(path);
    const Outcome e = run_pieces(xts_options(true, key, tweak, Sm4XtsTweak::Gb), plain, rng);
    ASSERT_EQ(e.finish, RC_OK) << path;
    EXPECT_EQ(hex(e.out), cipher) << path;
    const Outcome d =
        run_pieces(xts_options(false, key, tweak, Sm4XtsTweak::Gb), from_hex(cipher), rng, true);
    ASSERT_EQ(d.finish, RC_OK) << path;
    EXPECT_EQ(d.out, plain) << path;
  }
}

class Sm4XtsOnPath : public ::testing::TestWithParam<std::string> {};

TEST_P(Sm4XtsOnPath, BothRulesMatchTheDefinition) {
  PathChoice choice(GetParam());
  ASSERT_TRUE(choice.ok());
  std::mt19937 rng(31);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 16; n <= 100; ++n) lengths.push_back(n);
  for (int i = 0; i < 4; ++i)
    lengths.push_back(std::uniform_int_distribution<std::size_t>(101, 5000)(rng));
  for (Sm4XtsTweak rule : {Sm4XtsTweak::Ieee, Sm4XtsTweak::Gb}) {
    for (std::size_t n : lengths) {
      SCOPED_TRACE(std::string(rule == Sm4XtsTweak::Ieee ? "IEEE " : "GB ") + std::to_string(n));
      const Bytes key = random_bytes(rng, 32), iv = random_bytes(rng, 16),
                  plain = random_bytes(rng, n);
      const Bytes expected = reference_xts(true, key, iv, plain, rule);
      ASSERT_EQ(reference_xts(false, key, iv, expected, rule), plain);
      for (bool in_place : {false, true}) {
        const Outcome e = run_pieces(xts_options(true, key, iv, rule), plain, rng, in_place, 50);
        ASSERT_EQ(e.finish, RC_OK);
        EXPECT_EQ(hex(e.out), hex(expected));
        const Outcome d =
            run_pieces(xts_options(false, key, iv, rule), expected, rng, in_place, 50);
        ASSERT_EQ(d.finish, RC_OK);
        EXPECT_EQ(hex(d.out), hex(plain));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, Sm4XtsOnPath, ::testing::ValuesIn(supported_paths()),
                         path_test_name);

TEST(Sm4Xts, UnderOneBlockIsRefused) {
  const Bytes key(32, 1), iv(16, 2);
  std::mt19937 rng(2);
  for (bool encrypt : {true, false}) {
    for (std::size_t n = 0; n < 16; ++n) {
      const Outcome r =
          run_pieces(xts_options(encrypt, key, iv, Sm4XtsTweak::Ieee), Bytes(n, 3), rng);
      EXPECT_EQ(r.finish, RC_BAD_ARGUMENT) << n;
      EXPECT_TRUE(r.out.empty()) << n;
    }
  }
}

}  // namespace
