// SM3 (GB/T 32905-2016) and the ZY finalisations, checked against the
// standard's examples, against OpenSSL's SM3, and against a padding built here
// by hand and run through SM3_Compress.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Lumetra/hex.h"
#include "Lumetra/sm3.h"
#include "Lumetra/sm3_internal.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes from_hex(const std::string& hex) {
  Bytes b(hex.size() / 2);
  EXPECT_EQ(Hex_Decode(hex.data(), hex.size(), b.data()), RC_OK);
  return b;
}

Bytes random_bytes(std::mt19937& rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

Bytes openssl_sm3(const std::uint8_t* data, std::size_t n) {
  Bytes out(32);
  unsigned len = 0;
  EXPECT_EQ(EVP_Digest(data, n, out.data(), &len, EVP_sm3(), nullptr), 1);
  EXPECT_EQ(len, 32u);
  return out;
}
Bytes openssl_sm3(const Bytes& m) { return openssl_sm3(m.data(), m.size()); }

Bytes zy(const Bytes& m, ZyFinalType type) {
  Bytes out(64, 0xA5);
  EXPECT_EQ(ZY_Digest(m.data(), static_cast<std::uint32_t>(m.size()), out.data(), type), RC_OK);
  return out;
}

Bytes first32(const Bytes& b) { return Bytes(b.begin(), b.begin() + 32); }
Bytes last32(const Bytes& b) { return Bytes(b.begin() + 32, b.begin() + 64); }

Bytes mask(const char* m) { return Bytes(m, m + 32); }

Bytes xor_bytes(const Bytes& a, const Bytes& b) {
  Bytes r(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) r[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
  return r;
}

// Feeds |m| to SM3_Update in pieces whose sizes the generator picks (0 included).
Bytes sm3_in_pieces(const Bytes& m, std::mt19937& rng, std::size_t maxPiece) {
  SM3_CTX ctx;
  SM3_Init(&ctx);
  std::size_t at = 0;
  while (at < m.size()) {
    const std::size_t n = std::min<std::size_t>(rng() % (maxPiece + 1), m.size() - at);
    SM3_Update(&ctx, m.data() + at, static_cast<std::uint32_t>(n));
    at += n;
  }
  Bytes out(32);
  SM3_Final(&ctx, out.data());
  return out;
}

// GB/T 32905-2016, Appendix A: example 1 ("abc") and example 2 ("abcd" x 16).
struct Vector {
  std::string message;
  const char* digest;
};
const Vector kStandardVectors[] = {
    {"abc", "66C7F0F462EEEDD9D1F2D46BDC10E4E24167C4875CF2F7A2297DA02B8F4BA8E0"},
    {"abcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcd",
     "DEBE9FF92275B8A138604889C18E5A4D6FDB70E5387E5765293DCBA39C0C5732"},
};

class Sm3StandardVector : public ::testing::TestWithParam<Vector> {};

TEST_P(Sm3StandardVector, OneShot) {
  const Vector& v = GetParam();
  const Bytes m(v.message.begin(), v.message.end());
  Bytes out(32);
  ASSERT_EQ(SM3_Digest(m.data(), static_cast<std::uint32_t>(m.size()), out.data()), RC_OK);
  EXPECT_EQ(out, from_hex(v.digest));
}

// Every split of the message into two updates.
TEST_P(Sm3StandardVector, EverySplit) {
  const Vector& v = GetParam();
  const Bytes m(v.message.begin(), v.message.end());
  for (std::size_t cut = 0; cut <= m.size(); ++cut) {
    SM3_CTX ctx;
    SM3_Init(&ctx);
    SM3_Update(&ctx, m.data(), static_cast<std::uint32_t>(cut));
    SM3_Update(&ctx, m.data() + cut, static_cast<std::uint32_t>(m.size() - cut));
    Bytes out(32);
    SM3_Final(&ctx, out.data());
    EXPECT_EQ(out, from_hex(v.digest)) << "cut at " << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(GbT32905, Sm3StandardVector, ::testing::ValuesIn(kStandardVectors));

// Random messages of many lengths, one shot and in random pieces, against
// OpenSSL's SM3.
TEST(Sm3, MatchesOpenSslInRandomPieces) {
  std::mt19937 rng(32905);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (std::size_t n : {511, 512, 513, 1000, 4095, 4096, 4097, 65536, 100003}) lengths.push_back(n);
  for (std::size_t n : lengths) {
    const Bytes m = random_bytes(rng, n);
    const Bytes expected = openssl_sm3(m);
    Bytes out(32);
    ASSERT_EQ(SM3_Digest(m.data(), static_cast<std::uint32_t>(n), out.data()), RC_OK);
    EXPECT_EQ(out, expected) << "one shot, length " << n;
    for (std::size_t maxPiece : {1, 7, 64, 65, 200, 5000}) {
      EXPECT_EQ(sm3_in_pieces(m, rng, maxPiece), expected)
          << "length " << n << ", pieces up to " << maxPiece;
    }
  }
}

// Input straight from unaligned caller memory.
TEST(Sm3, UnalignedInput) {
  std::mt19937 rng(3);
  const Bytes storage = random_bytes(rng, 1024 + 8);
  for (std::size_t offset = 0; offset < 8; ++offset) {
    Bytes out(32);
    ASSERT_EQ(SM3_Digest(storage.data() + offset, 1024, out.data()), RC_OK);
    EXPECT_EQ(out, openssl_sm3(storage.data() + offset, 1024)) << "offset " << offset;
  }
}

// The padding of GB/T 32905 clause 5.2, built here: 0x80, zeros up to 56 mod
// 64, and the 64-bit bit length. The digest is the state after compressing the
// padded message block by block with SM3_Compress.
Bytes digest_by_hand(const Bytes& m, std::uint64_t bitLength, std::size_t* padLength) {
  Bytes padded = m;
  padded.push_back(0x80);
  while (padded.size() % 64 != 56) padded.push_back(0x00);
  *padLength = padded.size() - m.size();
  for (int shift = 56; shift >= 0; shift -= 8) {
    padded.push_back(static_cast<std::uint8_t>(bitLength >> shift));
  }
  SM3_CTX ctx;
  SM3_Init(&ctx);
  for (std::size_t at = 0; at < padded.size(); at += 64) SM3_Compress(&ctx, padded.data() + at);
  Bytes out;
  for (std::uint32_t word : ctx.state) {
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<std::uint8_t>(word >> shift));
  }
  return out;
}

struct PaddingCase {
  std::size_t length;
  std::size_t padLength;  // 0x80 and the zeros, before the 8 length bytes
};

class Sm3Padding : public ::testing::TestWithParam<PaddingCase> {};

TEST_P(Sm3Padding, BoundaryLengths) {
  const PaddingCase& c = GetParam();
  std::mt19937 rng(static_cast<unsigned>(c.length));
  const Bytes m = random_bytes(rng, c.length);
  std::size_t padLength = 0;
  const Bytes byHand = digest_by_hand(m, 8 * static_cast<std::uint64_t>(c.length), &padLength);
  ASSERT_EQ(padLength, c.padLength);
  Bytes out(32);
  ASSERT_EQ(SM3_Digest(m.data(), static_cast<std::uint32_t>(m.size()), out.data()), RC_OK);
  EXPECT_EQ(out, byHand);
  EXPECT_EQ(out, openssl_sm3(m));
}

INSTANTIATE_TEST_SUITE_P(Table, Sm3Padding,
                         ::testing::Values(PaddingCase{0, 56}, PaddingCase{1, 55},
                                           PaddingCase{55, 1}, PaddingCase{56, 64},
                                           PaddingCase{63, 57}, PaddingCase{64, 56},
                                           PaddingCase{119, 1}, PaddingCase{120, 64}));

// The byte count is 64 bits wide: a context that has absorbed 2^32 - 64 bytes
// carries into the high word on the next block, and the final length block
// holds count * 8 with the top bits of the low word moved into the high word.
// The chaining value is left at the initial value so that the expected digest
// is one hand-padded block.
TEST(Sm3, ByteCountCarriesIntoHighWord) {
  std::mt19937 rng(64);
  const Bytes block = random_bytes(rng, 64);
  SM3_CTX ctx;
  SM3_Init(&ctx);
  ctx.total[0] = 0xFFFFFFC0u;
  SM3_Update(&ctx, block.data(), 64);
  EXPECT_EQ(ctx.total[0], 0u);
  EXPECT_EQ(ctx.total[1], 1u);

  // A context at 0xE0000000 bytes with an empty buffer: L = 0x7_0000_0000 bits.
  SM3_CTX big;
  SM3_Init(&big);
  big.total[0] = 0xE0000000u;
  big.total[1] = 0;
  Bytes out(32);
  SM3_Final(&big, out.data());
  std::size_t padLength = 0;
  EXPECT_EQ(out, digest_by_hand({}, 0x700000000ull, &padLength));

  SM3_Init(&big);
  big.total[0] = 0x20000003u;  // 3 bytes in the buffer
  big.total[1] = 5;
  std::memcpy(big.buffer, "abc", 3);
  SM3_Final(&big, out.data());
  const std::uint64_t bits = ((std::uint64_t{5} << 32) | 0x20000003u) * 8;
  EXPECT_EQ(out, digest_by_hand({'a', 'b', 'c'}, bits, &padLength));
}

TEST(Sm3, CompressIsTheFirstBlockStep) {
  std::mt19937 rng(5);
  const Bytes block = random_bytes(rng, 64);
  SM3_CTX streamed;
  SM3_Init(&streamed);
  SM3_Update(&streamed, block.data(), 64);
  SM3_CTX direct;
  SM3_Init(&direct);
  SM3_Compress(&direct, block.data());
  EXPECT_EQ(0, std::memcmp(streamed.state, direct.state, sizeof(direct.state)));
  SM3_CTX init;
  SM3_Init(&init);
  EXPECT_NE(0, std::memcmp(init.state, direct.state, sizeof(direct.state)));
}

TEST(Sm3, InitSetsTheStandardInitialValue) {
  SM3_CTX ctx;
  std::memset(&ctx, 0xFF, sizeof(ctx));
  EXPECT_EQ(SM3_Init(&ctx), &ctx);
  const std::uint32_t iv[8] = {0x7380166F, 0x4914B2B9, 0x172442D7, 0xDA8A0600,
                               0xA96F30BC, 0x163138AA, 0xE38DEE4D, 0xB0FB0E4E};
  EXPECT_EQ(0, std::memcmp(ctx.state, iv, sizeof(iv)));
  EXPECT_EQ(ctx.total[0], 0u);
  EXPECT_EQ(ctx.total[1], 0u);
  EXPECT_EQ(SM3_Init(nullptr), nullptr);
}

TEST(Sm3, IgnoredUpdatesLeaveTheContext) {
  std::mt19937 rng(6);
  const Bytes m = random_bytes(rng, 10);
  SM3_CTX ctx;
  SM3_Init(&ctx);
  SM3_Update(&ctx, m.data(), 10);
  SM3_CTX before;
  std::memcpy(&before, &ctx, sizeof(ctx));
  SM3_Update(&ctx, nullptr, 5);
  SM3_Update(&ctx, m.data(), 0);
  EXPECT_EQ(0, std::memcmp(&before, &ctx, sizeof(ctx)));
  SM3_Update(nullptr, m.data(), 10);  // must not crash
  Bytes out(32, 0xA5);
  SM3_Final(nullptr, out.data());
  EXPECT_EQ(out, Bytes(32, 0xA5));
}

TEST(Sm3, ContextIsReusableAfterInit) {
  std::mt19937 rng(7);
  const Bytes a = random_bytes(rng, 100), b = random_bytes(rng, 37);
  SM3_CTX ctx;
  SM3_Init(&ctx);
  SM3_Update(&ctx, a.data(), 100);
  Bytes out(32);
  SM3_Final(&ctx, out.data());
  EXPECT_EQ(out, openssl_sm3(a));
  SM3_Init(&ctx);
  SM3_Update(&ctx, b.data(), 37);
  SM3_Final(&ctx, out.data());
  EXPECT_EQ(out, openssl_sm3(b));
}

TEST(Sm3, OneShotArguments) {
  Bytes out(64, 0xA5);
  const Bytes empty = openssl_sm3(nullptr, 0);
  for (ZyFinalType type : {ZY_FINAL_SM3, ZY_FINAL_256, ZY_FINAL_512}) {
    EXPECT_EQ(ZY_Digest(nullptr, 3, out.data(), type), RC_BAD_ARGUMENT);
    ASSERT_EQ(ZY_Digest(nullptr, 0, out.data(), type), RC_OK);
  }
  EXPECT_EQ(SM3_Digest(nullptr, 3, out.data()), RC_BAD_ARGUMENT);
  ASSERT_EQ(SM3_Digest(nullptr, 0, out.data()), RC_OK);
  EXPECT_EQ(first32(out), empty);
  EXPECT_EQ(SM3_Digest(reinterpret_cast<const std::uint8_t*>("abc"), 3, nullptr), RC_BAD_ARGUMENT);
}

// Every compression variant this processor runs gives the portable one's
// chaining value, from random chaining values over 1 to 9 blocks at unaligned
// addresses. (The digests above go through the variant the library picked.)
TEST(Sm3Compressors, EveryVariantMatchesThePortableOne) {
  const auto all = lumetra::sm3_detail::compressors();
  ASSERT_FALSE(all.empty());
  ASSERT_STREQ(all[0].name, "portable");
  std::mt19937 rng(0x5A3);
  const Bytes data = random_bytes(rng, 9 * 64 + 3);
  for (const auto& variant : all) {
    if (!variant.supported()) {
      std::printf("SM3 compression variant %s: not supported here, not run\n", variant.name);
      continue;
    }
    for (int trial = 0; trial < 50; ++trial) {
      std::uint32_t expected[8];
      for (auto& word : expected) word = static_cast<std::uint32_t>(rng());
      std::uint32_t got[8];
      std::memcpy(got, expected, sizeof(got));
      const std::size_t blocks = 1 + static_cast<std::size_t>(trial % 9);
      const std::uint8_t* at = data.data() + trial % 4;
      all[0].compress(expected, at, blocks);
      variant.compress(got, at, blocks);
      ASSERT_EQ(0, std::memcmp(expected, got, sizeof(got)))
          << variant.name << ", " << blocks << " blocks";
    }
  }
}

TEST(ZyMasks, ThirtyTwoPrintableCharacters) {
  for (const char* m : {ZY_MASK_256, ZY_MASK_512}) {
    ASSERT_EQ(std::strlen(m), 32u);
    for (int i = 0; i < 32; ++i) EXPECT_TRUE(m[i] >= 0x20 && m[i] <= 0x7E) << i;
  }
  EXPECT_NE(std::memcmp(ZY_MASK_256, ZY_MASK_512, 32), 0);
}

TEST(Zy, DigestLengths) {
  EXPECT_EQ(ZY_DigestLength(ZY_FINAL_SM3), 32u);
  EXPECT_EQ(ZY_DigestLength(ZY_FINAL_256), 32u);
  EXPECT_EQ(ZY_DigestLength(ZY_FINAL_512), 64u);
  EXPECT_EQ(ZY_DigestLength(static_cast<ZyFinalType>(7)), 32u);
}

// The relations between the finalisations, over lengths that include the
// empty message and the padding boundaries.
TEST(Zy, RelationsToSm3) {
  std::mt19937 rng(256512);
  for (std::size_t n : {0, 1, 3, 31, 32, 55, 56, 63, 64, 65, 127, 128, 1000}) {
    const Bytes m = random_bytes(rng, n);
    const Bytes sm3 = openssl_sm3(m);

    const Bytes plain = zy(m, ZY_FINAL_SM3);
    EXPECT_EQ(first32(plain), sm3) << n;
    EXPECT_EQ(last32(plain), Bytes(32, 0xA5)) << "only 32 bytes written, " << n;

    const Bytes z256 = zy(m, ZY_FINAL_256);
    EXPECT_EQ(xor_bytes(first32(z256), mask(ZY_MASK_256)), sm3) << n;
    EXPECT_EQ(last32(z256), Bytes(32, 0xA5)) << n;

    const Bytes z512 = zy(m, ZY_FINAL_512);
    EXPECT_EQ(xor_bytes(first32(z512), mask(ZY_MASK_512)), sm3) << n;
    EXPECT_EQ(last32(z512), openssl_sm3(first32(z512))) << n;
  }
}

// ZY_Final through a streamed context, and unknown types finalising as SM3.
TEST(Zy, FinalOnStreamedContext) {
  std::mt19937 rng(8);
  const Bytes m = random_bytes(rng, 333);
  for (int type : {0, 1, 2, 3, 7, -1}) {
    SM3_CTX ctx;
    SM3_Init(&ctx);
    SM3_Update(&ctx, m.data(), 100);
    SM3_Update(&ctx, m.data() + 100, 233);
    Bytes out(64, 0xA5);
    ZY_Final(&ctx, out.data(), static_cast<ZyFinalType>(type));
    const ZyFinalType effective =
        (type == 1 || type == 2) ? static_cast<ZyFinalType>(type) : ZY_FINAL_SM3;
    EXPECT_EQ(out, zy(m, effective)) << "type " << type;
    if (effective == ZY_FINAL_SM3) {
      EXPECT_EQ(first32(out), openssl_sm3(m)) << "type " << type;
    }
  }
}

}  // namespace
