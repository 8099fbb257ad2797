// The counter-mode KDF of GB/T 32918.4 with SM3 (SM2_KDF) and with the ZY256
// finalisation (GMECC512_KDF), checked against blocks computed with OpenSSL's
// SM3; and the key stream under both, read in pieces.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "Lumetra/curve/profile.h"
#include "Lumetra/kdf.h"
#include "Lumetra/kdf_stream.h"
#include "Lumetra/sm3.h"
#include "Lumetra/sm3_internal.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kSentinel = 0xA5;
using KdfFn = ResultCode (*)(int, std::uint8_t*, const std::uint8_t*, std::size_t);

// SM3(secret || ct), ct as 4 big-endian bytes, by OpenSSL.
Bytes block(const Bytes& secret, std::uint32_t ct) {
  Bytes input = secret;
  for (int shift = 24; shift >= 0; shift -= 8)
    input.push_back(static_cast<std::uint8_t>(ct >> shift));
  Bytes out(32);
  unsigned len = 0;
  EXPECT_EQ(EVP_Digest(input.data(), input.size(), out.data(), &len, EVP_sm3(), nullptr), 1);
  return out;
}

// Runs |fn| into a buffer with four sentinel bytes after the key.
Bytes derive(KdfFn fn, int keyLength, const Bytes& secret) {
  Bytes out(static_cast<std::size_t>(keyLength) + 4, kSentinel);
  EXPECT_EQ(fn(keyLength, out.data(), secret.data(), secret.size()), RC_OK);
  for (std::size_t i = static_cast<std::size_t>(keyLength); i < out.size(); ++i) {
    EXPECT_EQ(out[i], kSentinel) << "written past the key at " << i;
  }
  out.resize(static_cast<std::size_t>(keyLength));
  return out;
}

Bytes secret_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

struct Kdf {
  const char* name;
  KdfFn fn;
};

class KdfBoth : public ::testing::TestWithParam<Kdf> {};

TEST_P(KdfBoth, ZeroLengthWritesNothing) {
  const Bytes secret = secret_bytes(64, 1);
  std::uint8_t out[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
  EXPECT_EQ(GetParam().fn(0, out, secret.data(), secret.size()), RC_OK);
  for (std::uint8_t b : out) EXPECT_EQ(b, kSentinel);
}

TEST_P(KdfBoth, BadArguments) {
  const Bytes secret = secret_bytes(64, 2);
  std::uint8_t out[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
  EXPECT_EQ(GetParam().fn(-1, out, secret.data(), secret.size()), RC_BAD_ARGUMENT);
  EXPECT_EQ(GetParam().fn(-32, out, secret.data(), secret.size()), RC_BAD_ARGUMENT);
  EXPECT_EQ(GetParam().fn(16, nullptr, secret.data(), secret.size()), RC_BAD_ARGUMENT);
  for (std::uint8_t b : out) EXPECT_EQ(b, kSentinel);
}

// A missing secret is absorbed as nothing.
TEST_P(KdfBoth, MissingSecretIsEmpty) {
  Bytes a(40), b(40);
  ASSERT_EQ(GetParam().fn(40, a.data(), nullptr, 0), RC_OK);
  ASSERT_EQ(GetParam().fn(40, b.data(), nullptr, 17), RC_OK);
  EXPECT_EQ(a, b);
  const Bytes empty;
  EXPECT_EQ(a, derive(GetParam().fn, 40, empty));
}

// A shorter key is a prefix of a longer one.
TEST_P(KdfBoth, ShorterKeyIsPrefix) {
  const Bytes secret = secret_bytes(65, 3);
  const Bytes longest = derive(GetParam().fn, 300, secret);
  for (int n : {1, 31, 32, 33, 63, 64, 65, 299}) {
    EXPECT_EQ(derive(GetParam().fn, n, secret), Bytes(longest.begin(), longest.begin() + n)) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Both, KdfBoth,
                         ::testing::Values(Kdf{"SM2_KDF", SM2_KDF},
                                           Kdf{"GMECC512_KDF", GMECC512_KDF}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Block relations: 32 bytes are the block of ct = 1; 33 add the first byte of
// ct = 2; 64 are the blocks of ct = 1 and 2.
TEST(Sm2Kdf, BlockRelations) {
  const Bytes secret = secret_bytes(64, 4);  // x2 || y2 sized
  const Bytes b1 = block(secret, 1), b2 = block(secret, 2);

  EXPECT_EQ(derive(SM2_KDF, 32, secret), b1);

  Bytes want33 = b1;
  want33.push_back(b2[0]);
  EXPECT_EQ(derive(SM2_KDF, 33, secret), want33);

  Bytes want64 = b1;
  want64.insert(want64.end(), b2.begin(), b2.end());
  EXPECT_EQ(derive(SM2_KDF, 64, secret), want64);
}

// Every length up to 10 blocks and a few long ones, with secrets of lengths
// around the block size, against the concatenated OpenSSL blocks.
TEST(Sm2Kdf, MatchesConcatenatedBlocks) {
  for (std::size_t secretLength : {0, 1, 32, 55, 56, 59, 60, 64, 128, 1000}) {
    const Bytes secret = secret_bytes(secretLength, static_cast<unsigned>(secretLength) + 10);
    Bytes stream;
    for (std::uint32_t ct = 1; stream.size() < 4200; ++ct) {
      const Bytes b = block(secret, ct);
      stream.insert(stream.end(), b.begin(), b.end());
    }
    std::vector<int> lengths;
    for (int n = 1; n <= 320; ++n) lengths.push_back(n);
    lengths.push_back(4096);
    lengths.push_back(4100);
    for (int n : lengths) {
      ASSERT_EQ(derive(SM2_KDF, n, secret), Bytes(stream.begin(), stream.begin() + n))
          << "secret " << secretLength << ", key length " << n;
    }
  }
}

// GMECC512_KDF = SM2_KDF XOR ZY_MASK_256 repeated every 32 bytes.
TEST(GmEcc512Kdf, IsSm2KdfXorRepeatedMask) {
  for (std::size_t secretLength : {0, 20, 64, 128, 200}) {
    const Bytes secret = secret_bytes(secretLength, static_cast<unsigned>(secretLength) + 99);
    for (int n = 1; n <= 200; ++n) {
      const Bytes plain = derive(SM2_KDF, n, secret);
      const Bytes masked = derive(GMECC512_KDF, n, secret);
      Bytes want(plain.size());
      for (std::size_t i = 0; i < plain.size(); ++i) {
        want[i] =
            static_cast<std::uint8_t>(plain[i] ^ static_cast<std::uint8_t>(ZY_MASK_256[i % 32]));
      }
      ASSERT_EQ(masked, want) << "secret " << secretLength << ", key length " << n;
    }
  }
}

// ---------------------------------------------------------------------------
// The key stream of prepared counter blocks against the KDF as the standard
// writes it: K = Ha_1 || Ha_2 || ..., Ha_i = H(Z || ct_i) for ct_i = 1, 2, ...
// (32 bits, big-endian), cut to klen bytes. H here is OpenSSL's SM3 with the
// finalisation applied to its output: none for SM3, XOR ZY_MASK_256 for
// ZY256, and for ZY512 the first half of its output, SM3 XOR ZY_MASK_512 (no
// caller derives keys with ZY512, but the blocks follow the finalisation).

Bytes reference_block(ZyFinalType type, const Bytes& z, std::uint32_t ct) {
  Bytes h = block(z, ct);
  const char* mask = type == ZY_FINAL_256   ? ZY_MASK_256
                     : type == ZY_FINAL_512 ? ZY_MASK_512
                                            : nullptr;
  if (mask != nullptr) {
    for (std::size_t i = 0; i < h.size(); ++i) h[i] ^= static_cast<std::uint8_t>(mask[i]);
  }
  return h;
}

Bytes reference_kdf(ZyFinalType type, const Bytes& z, std::size_t klen) {
  Bytes k;
  for (std::uint32_t ct = 1; k.size() < klen; ++ct) {
    const Bytes h = reference_block(type, z, ct);
    k.insert(k.end(), h.begin(), h.end());
  }
  k.resize(klen);
  return k;
}

struct Final {
  const char* name;
  ZyFinalType type;
  KdfFn entry;  // the public KDF with this finalisation, if any
};

const Final kFinals[] = {
    {"SM3", ZY_FINAL_SM3, SM2_KDF},
    {"ZY256", ZY_FINAL_256, GMECC512_KDF},
    {"ZY512", ZY_FINAL_512, nullptr},
};

// Secret lengths that leave 0 to 63 bytes in the last block: up to 51 the
// counter and padding fit in one block; 52 to 59 need a second one; 60 to 63
// also split the counter across the two.
const std::size_t kSecretLengths[] = {0,  1,  4,  47, 51, 52,  55,  56,  59,  60,
                                      61, 62, 63, 64, 65, 115, 116, 124, 128, 200};

TEST(KdfStep, EveryLengthTo300MatchesTheReference) {
  for (const Final& f : kFinals) {
    for (std::size_t secretLength : kSecretLengths) {
      SCOPED_TRACE(::testing::Message() << f.name << ", secret " << secretLength);
      const Bytes z = secret_bytes(secretLength, static_cast<unsigned>(secretLength) + 500);
      const Bytes want = reference_kdf(f.type, z, 300);
      for (int n = 0; n <= 300; ++n) {
        const Bytes prefix(want.begin(), want.begin() + n);
        Bytes out(static_cast<std::size_t>(n) + 1, kSentinel);
        ASSERT_EQ(lumetra::curve::kdf(f.type, n, out.data(), z.data(), z.size()), RC_OK);
        ASSERT_EQ(out.back(), kSentinel) << "written past the key, length " << n;
        out.pop_back();
        ASSERT_EQ(out, prefix) << "length " << n;
        if (f.entry != nullptr) {
          ASSERT_EQ(derive(f.entry, n, z), prefix) << "length " << n;
        }
      }
    }
  }
}

TEST(KdfStep, RandomLongLengthsMatchTheReference) {
  std::mt19937 rng(77);
  for (const Final& f : kFinals) {
    for (int round = 0; round < 8; ++round) {
      const std::size_t secretLength = std::uniform_int_distribution<std::size_t>(0, 300)(rng);
      const int n = std::uniform_int_distribution<int>(301, 200000)(rng);
      SCOPED_TRACE(::testing::Message()
                   << f.name << ", secret " << secretLength << ", length " << n);
      const Bytes z = secret_bytes(secretLength, rng());
      const Bytes want = reference_kdf(f.type, z, static_cast<std::size_t>(n));
      Bytes out(static_cast<std::size_t>(n));
      ASSERT_EQ(lumetra::curve::kdf(f.type, n, out.data(), z.data(), z.size()), RC_OK);
      EXPECT_EQ(out, want);
      if (f.entry != nullptr) {
        EXPECT_EQ(derive(f.entry, n, z), want);
      }
    }
  }
}

// How a piece is taken from the stream.
enum class Take { kKey, kXor, kXorInPlace, kSkip };

// The stream read in pieces of the sizes given, each taken as |take(i)|,
// against the reference: key bytes, XOR into data (apart and in place), and
// skipped bytes that leave the following ones where they belong.
void check_pieces(const Final& f, const Bytes& z, const std::vector<std::size_t>& pieces,
                  Take (*take)(std::size_t)) {
  std::size_t total = 0;
  for (std::size_t p : pieces) total += p;
  const Bytes want = reference_kdf(f.type, z, total);
  const Bytes data = secret_bytes(total, 5);

  lumetra::KdfStream stream;
  stream.start(f.type, z.data(), z.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::size_t n = pieces[i];
    SCOPED_TRACE(::testing::Message() << "piece " << i << " of " << n << " bytes at " << at);
    const Bytes key(want.begin() + static_cast<std::ptrdiff_t>(at),
                    want.begin() + static_cast<std::ptrdiff_t>(at + n));
    const Bytes in(data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
    Bytes xored = in;
    for (std::size_t j = 0; j < n; ++j) xored[j] ^= key[j];
    Bytes out(n + 1, kSentinel);
    switch (take(i)) {
      case Take::kKey:
        ASSERT_TRUE(stream.apply(nullptr, out.data(), n));
        EXPECT_EQ(Bytes(out.begin(), out.end() - 1), key);
        break;
      case Take::kXor:
        ASSERT_TRUE(stream.apply(in.data(), out.data(), n));
        EXPECT_EQ(Bytes(out.begin(), out.end() - 1), xored);
        break;
      case Take::kXorInPlace:
        std::copy(in.begin(), in.end(), out.begin());
        ASSERT_TRUE(stream.apply(out.data(), out.data(), n));
        EXPECT_EQ(Bytes(out.begin(), out.end() - 1), xored);
        break;
      case Take::kSkip:
        ASSERT_TRUE(stream.apply(in.data(), nullptr, n));
        break;
    }
    EXPECT_EQ(out.back(), kSentinel) << "written past the piece";
    at += n;
    EXPECT_EQ(stream.position(), at);
  }
}

TEST(KdfStream, PiecesOfEverySizeThatMatters) {
  const std::vector<std::vector<std::size_t>> schedules = {
      {0, 1, 31, 32, 33, 63, 64, 65, 0, 1},
      {31, 1, 32, 33, 31, 64, 65, 63},
      {1, 1, 1, 29, 1, 2, 30, 96, 5},
      {300},
      {32, 32, 32, 0, 0, 1},
  };
  Take (*ways[])(std::size_t) = {
      [](std::size_t) { return Take::kKey; },
      [](std::size_t) { return Take::kXor; },
      [](std::size_t) { return Take::kXorInPlace; },
      // Skips from a block boundary, from inside a block, across blocks, to a boundary.
      [](std::size_t i) { return i % 2 == 1 ? Take::kSkip : Take::kXor; },
      [](std::size_t i) { return i % 3 == 0 ? Take::kSkip : Take::kKey; },
  };
  for (const Final& f : kFinals) {
    for (std::size_t secretLength :
         {std::size_t{0}, std::size_t{52}, std::size_t{61}, std::size_t{64}, std::size_t{128}}) {
      const Bytes z = secret_bytes(secretLength, static_cast<unsigned>(secretLength) + 900);
      for (std::size_t s = 0; s < schedules.size(); ++s) {
        for (std::size_t w = 0; w < std::size(ways); ++w) {
          SCOPED_TRACE(::testing::Message() << f.name << ", secret " << secretLength
                                            << ", schedule " << s << ", way " << w);
          check_pieces(f, z, schedules[s], ways[w]);
        }
      }
    }
  }
}

TEST(KdfStream, RandomPieces) {
  std::mt19937 rng(2024);
  for (const Final& f : kFinals) {
    for (int round = 0; round < 20; ++round) {
      const Bytes z = secret_bytes(std::uniform_int_distribution<std::size_t>(0, 200)(rng), rng());
      std::vector<std::size_t> pieces;
      for (int i = 0; i < 40; ++i) {
        // Mostly short pieces, some long.
        pieces.push_back(rng() % 4 == 0 ? rng() % 3000 : rng() % 70);
      }
      SCOPED_TRACE(::testing::Message() << f.name << ", round " << round);
      check_pieces(f, z, pieces, [](std::size_t i) { return static_cast<Take>(i * 7 % 4); });
    }
  }
}

TEST(KdfStream, RewindStartsAgain) {
  const Bytes z = secret_bytes(64, 31);
  lumetra::KdfStream stream;
  stream.start(ZY_FINAL_256, z.data(), z.size());
  Bytes first(100), again(100);
  ASSERT_TRUE(stream.apply(nullptr, first.data(), 45));
  ASSERT_TRUE(stream.apply(nullptr, first.data() + 45, 55));
  stream.rewind();
  EXPECT_EQ(stream.position(), 0u);
  ASSERT_TRUE(stream.apply(nullptr, again.data(), 100));
  EXPECT_EQ(again, first);
  EXPECT_EQ(first, reference_kdf(ZY_FINAL_256, z, 100));
}

// The counter stops at 2^32 - 1: the last 40 bytes are the end of block
// 2^32 - 2 and all of block 2^32 - 1, and nothing comes after them.
TEST(KdfStream, EndsWithTheLastCounter) {
  for (const Final& f : kFinals) {
    SCOPED_TRACE(f.name);
    const Bytes z = secret_bytes(64, 41);
    lumetra::KdfStream stream;
    stream.start(f.type, z.data(), z.size());
    const std::uint64_t skip = lumetra::KdfStream::kMaxLength - 40;
    ASSERT_TRUE(stream.apply(nullptr, nullptr, static_cast<std::size_t>(skip)));
    Bytes tail(40);
    ASSERT_TRUE(stream.apply(nullptr, tail.data(), 40));
    const Bytes before = reference_block(f.type, z, 0xFFFFFFFEu);
    const Bytes last = reference_block(f.type, z, 0xFFFFFFFFu);
    EXPECT_EQ(Bytes(tail.begin(), tail.begin() + 8), Bytes(before.begin() + 24, before.end()));
    EXPECT_EQ(Bytes(tail.begin() + 8, tail.end()), last);
    EXPECT_EQ(stream.remaining(), 0u);
    std::uint8_t more = kSentinel;
    EXPECT_FALSE(stream.apply(nullptr, &more, 1));
    EXPECT_EQ(more, kSentinel);
    EXPECT_EQ(stream.position(), lumetra::KdfStream::kMaxLength);
  }
}

// Every eight-lane variant this processor runs gives the blocks of the
// one-block step, for tails of one and two blocks with the counter anywhere
// in them, every finalisation, and counters up to and across 2^32 - 1 (the
// stream never asks past it; the lanes wrap). The stream above goes through
// the variant the library picked.
TEST(KdfCounterLanes, EveryVariantMatchesTheOneBlockStep) {
  namespace sd = lumetra::sm3_detail;
  const auto all = sd::counter_lane_variants();
  ASSERT_FALSE(all.empty());
  std::mt19937 rng(0xC0DE);
  for (const auto& variant : all) {
    if (!variant.supported()) {
      std::printf("counter lane variant %s: not supported here, not run\n", variant.name);
      continue;
    }
    for (const Final& f : kFinals) {
      for (std::size_t secretLength : kSecretLengths) {
        const Bytes z = secret_bytes(secretLength, rng());
        SM3_CTX prefix;
        SM3_Init(&prefix);
        SM3_Update(&prefix, z.data(), static_cast<std::uint32_t>(z.size()));
        sd::CounterTail tail;
        sd::prepare_counter_tail(prefix, f.type, &tail);
        for (std::uint32_t ct : {1u, static_cast<std::uint32_t>(rng()), 0xFFFFFFF8u, 0xFFFFFFFCu}) {
          SCOPED_TRACE(::testing::Message() << variant.name << ", " << f.name << ", secret "
                                            << secretLength << ", ct " << ct);
          Bytes got(sd::kCounterLanes * 32), want(sd::kCounterLanes * 32);
          variant.blocks(tail, ct, got.data());
          for (std::uint32_t lane = 0; lane < sd::kCounterLanes; ++lane) {
            sd::counter_block(tail, ct + lane, want.data() + 32 * lane);
          }
          ASSERT_EQ(got, want);
          if (ct == 1u) {
            ASSERT_EQ(want, reference_kdf(f.type, z, want.size()));
          }
        }
      }
    }
  }
}

}  // namespace
