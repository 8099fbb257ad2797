// Digests of many messages at once, held against SM3_Digest / ZY_Digest of
// each message alone: every lane variant the processor runs, messages of
// random lengths (so lanes end and refill at different blocks), sources that
// read in odd pieces or fail part way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "Lumetra/sm3.h"
#include "Lumetra/sm3_internal.h"
#include "Lumetra/sm3_many.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes random_bytes(std::mt19937& rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

Bytes one_digest(const Bytes& m, ZyFinalType type) {
  Bytes out(ZY_DigestLength(type));
  EXPECT_EQ(ZY_Digest(m.data(), static_cast<std::uint32_t>(m.size()), out.data(), type), RC_OK);
  return out;
}

Bytes many_digests(const std::vector<Bytes>& messages, ZyFinalType type) {
  std::vector<const std::uint8_t*> data;
  std::vector<std::size_t> lengths;
  for (const Bytes& m : messages) {
    data.push_back(m.empty() ? nullptr : m.data());
    lengths.push_back(m.size());
  }
  Bytes out(messages.size() * ZY_DigestLength(type), 0xA5);
  EXPECT_EQ(lumetra::ZY_DigestMany(data.data(), lengths.data(), messages.size(), out.data(), type),
            RC_OK);
  return out;
}

struct Final {
  const char* name;
  ZyFinalType type;
};
constexpr Final kFinals[] = {
    {"sm3", ZY_FINAL_SM3}, {"zy256", ZY_FINAL_256}, {"zy512", ZY_FINAL_512}};

// The shapes of message lists that drive the lanes differently: all short
// (every message fits one pass), lengths around the padding's one/two block
// boundary, a mix where one long message outlives the others (the lanes go
// idle one by one and the rest runs one lane at a time), long ones longer
// than a lane's buffer, fewer messages than lanes.
struct Shape {
  const char* name;
  std::size_t count;
  std::size_t min_length;
  std::size_t max_length;
};
constexpr Shape kShapes[] = {
    {"short", 40, 0, 130},
    {"padding boundary", 24, 50, 70},
    {"mixed", 37, 0, 5000},
    {"longer than a lane buffer", 11, 30000, 100000},
    {"fewer than the lanes", 3, 0, 2000},
    {"one", 1, 0, 300},
    {"exactly the lanes", 8, 64, 64 * 20},
};

TEST(Sm3Many, EqualsTheDigestOfEachMessage) {
  std::mt19937 rng(0x5EED);
  for (const Final& f : kFinals) {
    for (const Shape& shape : kShapes) {
      SCOPED_TRACE(::testing::Message() << f.name << ", " << shape.name);
      std::uniform_int_distribution<std::size_t> length(shape.min_length, shape.max_length);
      std::vector<Bytes> messages;
      for (std::size_t i = 0; i < shape.count; ++i)
        messages.push_back(random_bytes(rng, length(rng)));
      const Bytes got = many_digests(messages, f.type);
      const std::size_t n = ZY_DigestLength(f.type);
      for (std::size_t i = 0; i < messages.size(); ++i) {
        ASSERT_EQ(Bytes(got.begin() + i * n, got.begin() + (i + 1) * n),
                  one_digest(messages[i], f.type))
            << "message " << i << " of " << messages[i].size() << " bytes";
      }
    }
  }
}

TEST(Sm3Many, EveryLengthUpTo200) {
  std::mt19937 rng(201);
  std::vector<Bytes> messages;
  for (std::size_t n = 0; n <= 200; ++n) messages.push_back(random_bytes(rng, n));
  const Bytes got = many_digests(messages, ZY_FINAL_SM3);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    ASSERT_EQ(Bytes(got.begin() + i * 32, got.begin() + (i + 1) * 32),
              one_digest(messages[i], ZY_FINAL_SM3))
        << "length " << i;
  }
}

TEST(Sm3Many, RefusesBadArguments) {
  const std::uint8_t byte = 1;
  const std::uint8_t* data[] = {&byte, nullptr};
  const std::size_t lengths[] = {1, 1};
  std::uint8_t out[2 * 64] = {};
  EXPECT_EQ(lumetra::ZY_DigestMany(data, lengths, 2, out, ZY_FINAL_SM3), RC_BAD_ARGUMENT);
  EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](std::uint8_t b) { return b == 0; }))
      << "nothing is written when an argument is refused";
  EXPECT_EQ(lumetra::ZY_DigestMany(data, lengths, 1, nullptr, ZY_FINAL_SM3), RC_BAD_ARGUMENT);
  EXPECT_EQ(lumetra::ZY_DigestMany(nullptr, lengths, 1, out, ZY_FINAL_SM3), RC_BAD_ARGUMENT);
  EXPECT_EQ(lumetra::ZY_DigestMany(data, lengths, 1, out, static_cast<ZyFinalType>(7)),
            RC_BAD_ARGUMENT);
  EXPECT_EQ(lumetra::ZY_DigestMany(nullptr, nullptr, 0, nullptr, ZY_FINAL_SM3), RC_OK);
}

// A source that reads its messages in pieces of random size (short reads
// that do not end the message), fails the messages it is told to fail after
// some bytes, and checks the contract the digest keeps: at most
// kMaxMessagesOpen messages open, every begun message finished exactly once,
// no read of a message after it finished.
class PieceSource final : public lumetra::MessageSource {
 public:
  PieceSource(const std::vector<Bytes>& messages, std::set<std::size_t> failing, unsigned seed)
      : messages_(messages), failing_(std::move(failing)), rng_(seed) {}

  bool next(std::size_t* id) override {
    if (next_ == messages_.size()) return false;
    open_[next_] = 0;
    EXPECT_LE(open_.size(), lumetra::kMaxMessagesOpen);
    max_open_ = std::max(max_open_, open_.size());
    // Ids of the caller's choosing: not the position.
    *id = 1000 + 3 * next_++;
    return true;
  }

  std::ptrdiff_t read(std::size_t id, std::uint8_t* buffer, std::size_t capacity) override {
    const std::size_t i = (id - 1000) / 3;
    auto it = open_.find(i);
    EXPECT_NE(it, open_.end()) << "read of message " << i << " that is not open";
    if (it == open_.end()) return -1;
    const Bytes& m = messages_[i];
    if (failing_.count(i) != 0 && it->second >= m.size() / 2) return -1;
    std::uniform_int_distribution<std::size_t> piece(1, 3000);
    const std::size_t n = std::min({capacity, piece(rng_), m.size() - it->second});
    std::memcpy(buffer, m.data() + it->second, n);
    it->second += n;
    return static_cast<std::ptrdiff_t>(n);
  }

  void finished(std::size_t id, const std::uint8_t* digest) override {
    const std::size_t i = (id - 1000) / 3;
    EXPECT_EQ(open_.erase(i), 1u) << "message " << i << " finished twice or never begun";
    EXPECT_EQ(results_.count(i), 0u);
    results_[i] = digest == nullptr ? Bytes{} : Bytes(digest, digest + digest_length);
  }

  std::size_t digest_length = 32;
  std::map<std::size_t, Bytes> results_;
  std::size_t max_open_ = 0;

 private:
  const std::vector<Bytes>& messages_;
  std::set<std::size_t> failing_;
  std::mt19937 rng_;
  std::size_t next_ = 0;
  std::map<std::size_t, std::size_t> open_;  // message -> bytes read
};

TEST(Sm3Many, StreamsPiecesAndReportsFailedReads) {
  std::mt19937 rng(77);
  std::vector<Bytes> messages;
  std::uniform_int_distribution<std::size_t> length(0, 70000);
  for (int i = 0; i < 30; ++i) messages.push_back(random_bytes(rng, length(rng)));
  messages[4].resize(10);  // a failing message that fails at once
  const std::set<std::size_t> failing = {4, 5, 17};
  for (const Final& f : kFinals) {
    SCOPED_TRACE(f.name);
    PieceSource source(messages, failing, 9);
    source.digest_length = ZY_DigestLength(f.type);
    ASSERT_EQ(lumetra::ZY_DigestMessages(source, f.type), RC_OK);
    ASSERT_EQ(source.results_.size(), messages.size());
    EXPECT_EQ(source.max_open_, lumetra::kMaxMessagesOpen);
    for (std::size_t i = 0; i < messages.size(); ++i) {
      if (failing.count(i) != 0) {
        EXPECT_TRUE(source.results_[i].empty()) << "failed message " << i << " has a digest";
      } else {
        EXPECT_EQ(source.results_[i], one_digest(messages[i], f.type)) << "message " << i;
      }
    }
  }
}

// Each eight-lane variant against SM3_Compress of each lane alone, from
// different chaining values and over runs of different lengths.
TEST(Sm3Many, EveryLaneVariantMatchesTheOneLaneCompression) {
  namespace sd = lumetra::sm3_detail;
  std::mt19937 rng(0x1A4E);
  for (const auto& variant : sd::message_lane_variants()) {
    if (!variant.supported()) {
      std::printf("message lane variant %s: not supported here, not run\n", variant.name);
      continue;
    }
    for (std::size_t count : {1u, 2u, 7u}) {
      SCOPED_TRACE(::testing::Message() << variant.name << ", " << count << " blocks");
      std::vector<Bytes> blocks;
      std::uint32_t states[sd::kMessageLanes][8];
      std::uint32_t want[sd::kMessageLanes][8];
      const std::uint8_t* pointers[sd::kMessageLanes];
      for (std::size_t l = 0; l < sd::kMessageLanes; ++l) {
        blocks.push_back(random_bytes(rng, 64 * count));
        for (auto& word : states[l]) word = static_cast<std::uint32_t>(rng());
        SM3_CTX ctx{};
        std::memcpy(ctx.state, states[l], sizeof(ctx.state));
        for (std::size_t b = 0; b < count; ++b) SM3_Compress(&ctx, blocks[l].data() + 64 * b);
        std::memcpy(want[l], ctx.state, sizeof(want[l]));
      }
      for (std::size_t l = 0; l < sd::kMessageLanes; ++l) pointers[l] = blocks[l].data();
      variant.compress(states, pointers, count);
      for (std::size_t l = 0; l < sd::kMessageLanes; ++l) {
        EXPECT_EQ(0, std::memcmp(states[l], want[l], sizeof(want[l]))) << "lane " << l;
      }
    }
  }
}

}  // namespace
