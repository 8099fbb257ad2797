// The SM4 block cipher and its block paths: the GB/T 32907-2016 examples on
// every path forced one by one, every path the processor runs against the
// portable one (blocks and counter mode, every count around the batch sizes,
// counters about to wrap), the default path against OpenSSL's SM4-ECB and
// SM4-CTR, decryption, and the choice of path.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Lumetra/sm4.h"
#include "Lumetra/sm4_internal.h"
#include "support/bytes.h"

namespace {

using lumetra::Sm4Key;
using lumetra_test::Bytes;
using lumetra_test::to_hex;
namespace detail = lumetra::sm4_detail;

const char* const kAllPaths[] = {"portable", "aesni", "aesni-avx2", "gfni-avx2", "gfni-avx512"};

Bytes from_hex(const std::string& hex) {
  Bytes b;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    b.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return b;
}

Bytes random_bytes(std::mt19937& rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

Sm4Key key_of(const Bytes& key) {
  Sm4Key k{};
  EXPECT_EQ(lumetra::sm4_set_key(key.data(), &k), RC_OK);
  return k;
}

const detail::Path* find_path(const std::string& name) {
  for (const detail::Path& p : detail::paths()) {
    if (name == p.name) return &p;
  }
  return nullptr;
}

// Makes |name| the path in use for one test and puts the default back after.
class ForcedPath : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    path_ = find_path(GetParam());
    if (path_ == nullptr) GTEST_SKIP() << GetParam() << " is not built into this library";
    if (!path_->supported())
      GTEST_SKIP() << GetParam() << " needs instructions this processor lacks";
    ASSERT_TRUE(lumetra::sm4_choose_path(GetParam()));
    ASSERT_STREQ(lumetra::sm4_path(), GetParam());
  }
  void TearDown() override { lumetra::sm4_choose_path(""); }
  const detail::Path* path_ = nullptr;
};

// GB/T 32907-2016, appendix A: key = plaintext.
const char kGbKey[] = "0123456789ABCDEFFEDCBA9876543210";
const char kGbCipher[] = "681EDF34D206965E86B3E94F536E4246";
const char kGbMillion[] = "595298C7C6FD271F0402F804C33D3F66";

TEST_P(ForcedPath, GbExample) {
  const Bytes key = from_hex(kGbKey);
  const Sm4Key k = key_of(key);
  Bytes block = key;
  lumetra::sm4_encrypt_block(k, block.data(), block.data());
  EXPECT_EQ(to_hex(block), kGbCipher);
  lumetra::sm4_decrypt_block(k, block.data(), block.data());
  EXPECT_EQ(block, key);
  // The same block among others in one call, at every position of a batch.
  const std::size_t n = path_->parallel + 1;
  for (std::size_t at = 0; at < n; ++at) {
    std::mt19937 rng(static_cast<unsigned>(at));
    Bytes many = random_bytes(rng, 16 * n);
    std::memcpy(many.data() + 16 * at, key.data(), 16);
    path_->blocks(k.rk, many.data(), many.data(), n);
    EXPECT_EQ(to_hex(many.data() + 16 * at, 16), kGbCipher) << "block " << at << " of " << n;
  }
}

// GB/T 32907-2016, appendix A: the plaintext encrypted 1,000,000 times.
TEST_P(ForcedPath, GbMillionEncryptions) {
  const Bytes key = from_hex(kGbKey);
  const Sm4Key k = key_of(key);
  Bytes block = key;
  for (int i = 0; i < 1000000; ++i) lumetra::sm4_encrypt_block(k, block.data(), block.data());
  EXPECT_EQ(to_hex(block), kGbMillion);
}

INSTANTIATE_TEST_SUITE_P(EveryPath, ForcedPath, ::testing::ValuesIn(kAllPaths),
                         [](const auto& param_info) {
                           std::string name = param_info.param;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// Counter block arithmetic done here, byte by byte: the last |width| bits of
// the block as a big-endian number, plus one.
void increment(std::uint8_t block[16], int width) {
  for (int i = 15; i >= 16 - width / 8; --i) {
    if (++block[i] != 0) break;
  }
}

// Counter mode from the counter blocks written out one by one with the
// increment above, encrypted through |path| in one call.
Bytes ctr_by_blocks(const detail::Path& path, const Sm4Key& k, Bytes counter, int width,
                    const Bytes& in, Bytes* next) {
  const std::size_t n = in.size() / 16;
  Bytes stream(in.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::memcpy(stream.data() + 16 * i, counter.data(), 16);
    increment(counter.data(), width);
  }
  path.blocks(k.rk, stream.data(), stream.data(), n);
  for (std::size_t i = 0; i < in.size(); ++i)
    stream[i] = static_cast<std::uint8_t>(stream[i] ^ in[i]);
  *next = counter;
  return stream;
}

struct CounterStart {
  const char* name;
  int width;
  int fill_from;  // the bytes from here to the end are set to 0xFF (16: none)
};

// Random counters, and counters that wrap inside a call: the last word (both
// widths) and the whole block (128 bits).
const CounterStart kCounterStarts[] = {
    {"random, 32-bit", 32, 16},
    {"random, 128-bit", 128, 16},
    {"last word full, 32-bit", 32, 12},
    {"last word full, 128-bit", 128, 12},
    {"all but one byte full, 128-bit", 128, 1},
    {"block full, 128-bit", 128, 0},
};

std::vector<std::size_t> counts_for(const detail::Path& path) {
  std::vector<std::size_t> counts;
  for (std::size_t n = 0; n <= 3 * path.parallel + 1; ++n) counts.push_back(n);
  for (std::size_t n : {std::size_t{257}, std::size_t{1000}, std::size_t{4099}})
    counts.push_back(n);
  return counts;
}

// Every path the processor runs gives the portable path's output, for random
// keys and data, each count, in place and at an odd address.
TEST(Sm4Paths, BlocksMatchPortable) {
  const detail::Path& portable = detail::paths()[0];
  ASSERT_STREQ(portable.name, "portable");
  std::mt19937 rng(0x5A4);
  for (const detail::Path& path : detail::paths()) {
    if (!path.supported()) {
      std::printf("SM4 path %s: not supported here, not run\n", path.name);
      continue;
    }
    for (std::size_t n : counts_for(path)) {
      const Sm4Key k = key_of(random_bytes(rng, 16));
      std::uint32_t reversed[32];
      detail::reverse_keys(k.rk, reversed);
      for (const std::uint32_t* rk : {k.rk, static_cast<const std::uint32_t*>(reversed)}) {
        const Bytes in = random_bytes(rng, 16 * n + 1);
        Bytes expected(16 * n), got(16 * n + 1), inplace(in.begin() + 1, in.end());
        portable.blocks(rk, in.data() + 1, expected.data(), n);
        path.blocks(rk, in.data() + 1, got.data() + 1, n);
        path.blocks(rk, inplace.data(), inplace.data(), n);
        ASSERT_EQ(to_hex(got.data() + 1, 16 * n), to_hex(expected)) << path.name << ", " << n;
        ASSERT_EQ(inplace, expected) << path.name << ", " << n << " blocks in place";
      }
    }
  }
}

TEST(Sm4Paths, CtrMatchesCounterBlocksThroughPortable) {
  const detail::Path& portable = detail::paths()[0];
  std::mt19937 rng(0x5A5);
  for (const detail::Path& path : detail::paths()) {
    if (!path.supported()) continue;
    for (const CounterStart& start : kCounterStarts) {
      for (std::size_t n : counts_for(path)) {
        const Sm4Key k = key_of(random_bytes(rng, 16));
        Bytes counter = random_bytes(rng, 16);
        for (int i = start.fill_from; i < 16; ++i) counter[i] = 0xFF;
        // Start a few blocks before the wrap, so that it falls inside the call.
        if (start.fill_from < 16) counter[15] = static_cast<std::uint8_t>(0xFF - rng() % 5);
        const Bytes in = random_bytes(rng, 16 * n);
        Bytes expected_next;
        const Bytes expected = ctr_by_blocks(portable, k, counter, start.width, in, &expected_next);
        Bytes got(16 * n), next = counter;
        path.ctr(k.rk, next.data(), start.width, in.data(), got.data(), n);
        ASSERT_EQ(got, expected) << path.name << ", " << start.name << ", " << n << " blocks";
        ASSERT_EQ(to_hex(next), to_hex(expected_next))
            << path.name << ", " << start.name << ", " << n << " blocks";
        Bytes inplace = in;
        next = counter;
        path.ctr(k.rk, next.data(), start.width, inplace.data(), inplace.data(), n);
        ASSERT_EQ(inplace, expected) << path.name << ", " << start.name << ", in place";
      }
    }
  }
}

// Calls in pieces continue the counter where the previous call left it.
TEST(Sm4Paths, CtrInPiecesIsCtrWhole) {
  std::mt19937 rng(0x5A6);
  for (const detail::Path& path : detail::paths()) {
    if (!path.supported()) continue;
    for (int width : {32, 128}) {
      const Sm4Key k = key_of(random_bytes(rng, 16));
      Bytes counter = random_bytes(rng, 16);
      std::memset(counter.data() + 12, 0xFF, 3);
      const Bytes in = random_bytes(rng, 16 * 600);
      Bytes whole(in.size()), pieces(in.size());
      Bytes c1 = counter, c2 = counter;
      path.ctr(k.rk, c1.data(), width, in.data(), whole.data(), 600);
      for (std::size_t at = 0; at < 600;) {
        const std::size_t n = std::min<std::size_t>(600 - at, 1 + rng() % 70);
        path.ctr(k.rk, c2.data(), width, in.data() + 16 * at, pieces.data() + 16 * at, n);
        at += n;
      }
      EXPECT_EQ(pieces, whole) << path.name << ", width " << width;
      EXPECT_EQ(c2, c1) << path.name << ", width " << width;
    }
  }
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// OpenSSL's SM4 in |cipher| (ECB without padding, or CTR) over |in|.
Bytes openssl_sm4(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& iv, const Bytes& in) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  Bytes out(in.size() + 16);
  int n = 0, m = 0;
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key.data(),
                         iv.empty() ? nullptr : iv.data()) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &m) != 1) {
    ADD_FAILURE() << "OpenSSL's SM4 failed";
    return {};
  }
  out.resize(static_cast<std::size_t>(n + m));
  return out;
}

// Every path against OpenSSL: ECB encryption and decryption, and CTR (whose
// counter is 128 bits in OpenSSL), including a counter that wraps to zero.
TEST(Sm4Paths, AgreeWithOpenSsl) {
  std::mt19937 rng(0x5A7);
  for (const detail::Path& path : detail::paths()) {
    if (!path.supported()) continue;
    for (std::size_t n : {std::size_t{1}, std::size_t{7}, path.parallel, std::size_t{1025}}) {
      const Bytes key = random_bytes(rng, 16);
      const Sm4Key k = key_of(key);
      const Bytes in = random_bytes(rng, 16 * n);
      Bytes got(in.size());
      path.blocks(k.rk, in.data(), got.data(), n);
      ASSERT_EQ(got, openssl_sm4(EVP_sm4_ecb(), key, {}, in)) << path.name << ", ECB, " << n;
      std::uint32_t reversed[32];
      detail::reverse_keys(k.rk, reversed);
      Bytes back(in.size());
      path.blocks(reversed, got.data(), back.data(), n);
      ASSERT_EQ(back, in) << path.name << ", ECB decryption, " << n;

      Bytes counter = random_bytes(rng, 16);
      if (n > 2) std::memset(counter.data(), 0xFF, 16);
      Bytes next = counter;
      path.ctr(k.rk, next.data(), 128, in.data(), got.data(), n);
      ASSERT_EQ(got, openssl_sm4(EVP_sm4_ctr(), key, counter, in)) << path.name << ", CTR, " << n;
    }
  }
}

// The public functions: decryption inverts encryption under random keys, on
// the default path, in place and apart.
TEST(Sm4Block, DecryptInvertsEncrypt) {
  std::mt19937 rng(0x5A8);
  for (int trial = 0; trial < 200; ++trial) {
    const Sm4Key k = key_of(random_bytes(rng, 16));
    const Bytes plain = random_bytes(rng, 16);
    Bytes c(16), p(16);
    lumetra::sm4_encrypt_block(k, plain.data(), c.data());
    EXPECT_NE(c, plain);
    lumetra::sm4_decrypt_block(k, c.data(), p.data());
    ASSERT_EQ(p, plain);
    lumetra::sm4_decrypt_block(k, c.data(), c.data());
    ASSERT_EQ(c, plain);
  }
}

TEST(Sm4Block, KeyScheduleAgainstOpenSsl) {
  // A key's round keys are right when every block of its encryption is; keys
  // with every byte value at every position.
  std::mt19937 rng(0x5A9);
  for (int v = 0; v < 256; ++v) {
    Bytes key = random_bytes(rng, 16);
    key[static_cast<std::size_t>(v) % 16] = static_cast<std::uint8_t>(v);
    const Sm4Key k = key_of(key);
    const Bytes in = random_bytes(rng, 16);
    Bytes got(16);
    lumetra::sm4_encrypt_block(k, in.data(), got.data());
    ASSERT_EQ(got, openssl_sm4(EVP_sm4_ecb(), key, {}, in)) << "key " << to_hex(key);
  }
}

TEST(Sm4Block, SetKeyRefusesNull) {
  Sm4Key k{};
  const Bytes key(16, 1);
  EXPECT_EQ(lumetra::sm4_set_key(nullptr, &k), RC_BAD_ARGUMENT);
  EXPECT_EQ(lumetra::sm4_set_key(key.data(), nullptr), RC_BAD_ARGUMENT);
}

TEST(Sm4Block, ReverseKeys) {
  std::uint32_t rk[32], out[32];
  for (std::uint32_t i = 0; i < 32; ++i) rk[i] = 0x01010101u * i;
  detail::reverse_keys(rk, out);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(out[i], rk[31 - i]) << i;
  detail::reverse_keys(rk, rk);  // in place
  for (std::uint32_t i = 0; i < 32; ++i) EXPECT_EQ(rk[i], 0x01010101u * (31 - i)) << i;
}

TEST(Sm4Choice, ListsPathsAndRefusesWhatItCannotRun) {
  const std::vector<lumetra::Sm4Path> listed = lumetra::sm4_paths();
  ASSERT_FALSE(listed.empty());
  EXPECT_STREQ(listed[0].name, "portable");
  EXPECT_TRUE(listed[0].supported);
  ASSERT_EQ(listed.size(), detail::paths().size());
  const std::string fastest = lumetra::sm4_path();
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_STREQ(listed[i].name, detail::paths()[i].name);
    EXPECT_EQ(listed[i].supported, detail::paths()[i].supported());
  }
  // The default is the last supported path in the list (slowest first).
  std::string last_supported;
  for (const auto& p : listed) {
    if (p.supported) last_supported = p.name;
  }
  EXPECT_EQ(fastest, last_supported);

  EXPECT_FALSE(lumetra::sm4_choose_path("no-such-path"));
  EXPECT_FALSE(lumetra::sm4_choose_path("AESNI"));
  EXPECT_EQ(lumetra::sm4_path(), fastest);
  bool refused_one = false;
  for (const auto& p : listed) {
    if (p.supported) continue;
    EXPECT_FALSE(lumetra::sm4_choose_path(p.name)) << p.name;
    EXPECT_EQ(lumetra::sm4_path(), fastest);
    refused_one = true;
  }
  if (!refused_one) std::printf("every SM4 path runs here: no unsupported one to refuse\n");

  ASSERT_TRUE(lumetra::sm4_choose_path("portable"));
  EXPECT_STREQ(lumetra::sm4_path(), "portable");
  EXPECT_STREQ(detail::active().name, "portable");
  ASSERT_TRUE(lumetra::sm4_choose_path(""));
  EXPECT_EQ(lumetra::sm4_path(), fastest);
}

}  // namespace
