// Many digests side by side. Each lane holds one message: its chaining value,
// a buffer of its next bytes, and once the message has ended, its padded last
// blocks in that buffer. The lanes are compressed together for as many blocks
// as every busy lane has buffered; a lane that runs dry reads more, a lane
// whose last block is done hands its digest back and begins the next message.
// With fewer busy lanes than pay for the vector form (or no vector form on
// this processor), the busy lanes are compressed one by one.
#include "Lumetra/sm3_many.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "Lumetra/sm3_core.h"
#include "Lumetra/sm3_internal.h"

namespace lumetra {
namespace {

using sm3_detail::kMessageLanes;
using sm3_detail::u32;

static_assert(kMaxMessagesOpen == kMessageLanes);

// Bytes of a message buffered per lane, whole blocks; two more blocks hold
// the padding of its end.
constexpr std::size_t kLaneBytes = 32 * 1024;
constexpr std::size_t kLaneBuffer = kLaneBytes + 2 * SM3_BLOCK_SIZE;

// With this many busy lanes or more, one pass of the eight lanes costs less
// than compressing the busy ones one after the other.
constexpr std::size_t kVectorFrom = 3;

struct Lane {
  bool busy = false;
  bool ended = false;  // the message has ended and its end is padded
  std::size_t id = 0;
  std::uint64_t length = 0;  // bytes of the message read so far
  std::size_t begin = 0;     // buffered bytes not yet compressed: [begin, end)
  std::size_t end = 0;
  std::uint8_t* buffer = nullptr;

  std::size_t blocks() const { return (end - begin) / SM3_BLOCK_SIZE; }
};

class Engine {
 public:
  Engine(MessageSource& source, ZyFinalType type, std::uint8_t* memory)
      : source_(source), type_(type) {
    for (std::size_t l = 0; l < kMessageLanes; ++l) lanes_[l].buffer = memory + l * kLaneBuffer;
    idle_blocks_.fill(0);
  }

  void run() {
    for (;;) {
      for (std::size_t l = 0; l < kMessageLanes; ++l) settle(l);
      std::size_t busy = 0;
      std::size_t run = 0;
      for (const Lane& lane : lanes_) {
        if (!lane.busy) continue;
        run = busy == 0 ? lane.blocks() : std::min(run, lane.blocks());
        ++busy;
      }
      if (busy == 0) return;
      compress(busy, run);
    }
  }

 private:
  // settle leaves lane |l| idle (no messages remain) or busy with at least
  // one block buffered: it finishes the lane's message when its last block
  // is compressed, begins the next, and reads more where the buffer is dry.
  void settle(std::size_t l) {
    Lane& lane = lanes_[l];
    for (;;) {
      if (!lane.busy) {
        if (!source_.next(&lane.id)) return;
        lane.busy = true;
        lane.ended = false;
        lane.length = 0;
        lane.begin = lane.end = 0;
        sm3_detail::initial_value(states_[l]);
      }
      if (lane.blocks() > 0) return;
      if (lane.ended) {
        finish(l);
        continue;
      }
      if (!fill(lane)) {
        source_.finished(lane.id, nullptr);
        lane.busy = false;
      }
    }
  }

  // fill reads the lane's message until its buffer is full or the message
  // ends (then pads it). False when the read fails.
  bool fill(Lane& lane) {
    const std::size_t rest = lane.end - lane.begin;  // less than a block
    std::memmove(lane.buffer, lane.buffer + lane.begin, rest);
    lane.begin = 0;
    lane.end = rest;
    while (lane.end < kLaneBytes) {
      const std::ptrdiff_t got =
          source_.read(lane.id, lane.buffer + lane.end, kLaneBytes - lane.end);
      if (got < 0 || static_cast<std::size_t>(got) > kLaneBytes - lane.end) return false;
      if (got == 0) {
        const std::size_t used = lane.end % SM3_BLOCK_SIZE;
        const std::size_t at = lane.end - used;
        lane.end =
            at + SM3_BLOCK_SIZE * sm3_detail::pad_message_end(lane.buffer + at, used, lane.length);
        lane.ended = true;
        return true;
      }
      lane.length += static_cast<std::uint64_t>(got);
      lane.end += static_cast<std::size_t>(got);
    }
    return true;
  }

  void finish(std::size_t l) {
    std::uint8_t digest[2 * SM3_DIGEST_LENGTH];
    sm3_detail::store_output(states_[l], type_, digest);
    if (type_ == ZY_FINAL_512) SM3_Digest(digest, SM3_DIGEST_LENGTH, digest + SM3_DIGEST_LENGTH);
    source_.finished(lanes_[l].id, digest);
    sm3_detail::wipe(digest, sizeof(digest));
    sm3_detail::wipe(states_[l], sizeof(states_[l]));
    lanes_[l].busy = false;
  }

  // compress runs |run| blocks of every busy lane (each has at least |run|),
  // or all the buffered blocks of each busy lane when they go one by one.
  void compress(std::size_t busy, std::size_t run) {
    static const sm3_detail::MessageLanesFn vector = sm3_detail::message_lanes();
    if (vector != nullptr && busy >= kVectorFrom) {
      // An idle lane compresses zero blocks into its own chaining value,
      // which nobody reads: the lane's next message starts from the initial
      // value again.
      const std::uint8_t* blocks[kMessageLanes];
      for (std::size_t l = 0; l < kMessageLanes; ++l) {
        blocks[l] = lanes_[l].busy ? lanes_[l].buffer + lanes_[l].begin : idle_blocks_.data();
      }
      vector(states_, blocks, run);
      for (Lane& lane : lanes_) {
        if (lane.busy) lane.begin += run * SM3_BLOCK_SIZE;
      }
      return;
    }
    for (std::size_t l = 0; l < kMessageLanes; ++l) {
      Lane& lane = lanes_[l];
      if (!lane.busy) continue;
      sm3_detail::compress(states_[l], lane.buffer + lane.begin, lane.blocks());
      lane.begin = lane.end;
    }
  }

  MessageSource& source_;
  ZyFinalType type_;
  std::array<Lane, kMessageLanes> lanes_;
  u32 states_[kMessageLanes][8] = {};
  // As many zero blocks as a lane can buffer.
  std::array<std::uint8_t, kLaneBuffer> idle_blocks_;
};

bool known_type(ZyFinalType type) {
  return type == ZY_FINAL_SM3 || type == ZY_FINAL_256 || type == ZY_FINAL_512;
}

// The messages of ZY_DigestMany, read from memory.
class MemorySource final : public MessageSource {
 public:
  MemorySource(const std::uint8_t* const* messages, const std::size_t* lengths, std::size_t count,
               std::uint8_t* out, std::size_t digest_length)
      : messages_(messages),
        lengths_(lengths),
        count_(count),
        out_(out),
        digest_length_(digest_length) {}

  bool next(std::size_t* id) override {
    if (next_ == count_) return false;
    Open* slot = std::find_if(open_, open_ + kMessageLanes, [](const Open& o) { return !o.used; });
    if (slot == open_ + kMessageLanes) return false;  // the digest keeps its bound
    *slot = Open{true, next_, 0};
    *id = next_++;
    return true;
  }

  std::ptrdiff_t read(std::size_t id, std::uint8_t* buffer, std::size_t capacity) override {
    std::size_t& done = slot_of(id).done;
    const std::size_t n = std::min(capacity, lengths_[id] - done);
    if (n > 0) std::memcpy(buffer, messages_[id] + done, n);
    done += n;
    return static_cast<std::ptrdiff_t>(n);
  }

  void finished(std::size_t id, const std::uint8_t* digest) override {
    slot_of(id).used = false;
    std::memcpy(out_ + id * digest_length_, digest, digest_length_);
  }

 private:
  struct Open {
    bool used = false;
    std::size_t id = 0;
    std::size_t done = 0;  // bytes read
  };

  Open& slot_of(std::size_t id) {
    return *std::find_if(open_, open_ + kMessageLanes,
                         [id](const Open& o) { return o.used && o.id == id; });
  }

  const std::uint8_t* const* messages_;
  const std::size_t* lengths_;
  std::size_t count_;
  std::uint8_t* out_;
  std::size_t digest_length_;
  std::size_t next_ = 0;
  Open open_[kMessageLanes];
};

}  // namespace

ResultCode ZY_DigestMessages(MessageSource& source, ZyFinalType type) {
  if (!known_type(type)) return RC_BAD_ARGUMENT;
  std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow)
                                             std::uint8_t[kMessageLanes * kLaneBuffer]);
  if (memory == nullptr) return RC_NO_MEMORY;
  std::unique_ptr<Engine> engine(new (std::nothrow) Engine(source, type, memory.get()));
  if (engine == nullptr) return RC_NO_MEMORY;
  engine->run();
  sm3_detail::wipe(memory.get(), kMessageLanes * kLaneBuffer);
  return RC_OK;
}

ResultCode ZY_DigestMany(const std::uint8_t* const* messages, const std::size_t* lengths,
                         std::size_t count, std::uint8_t* out, ZyFinalType type) {
  if (!known_type(type)) return RC_BAD_ARGUMENT;
  if (count == 0) return RC_OK;
  if (messages == nullptr || lengths == nullptr || out == nullptr) return RC_BAD_ARGUMENT;
  for (std::size_t i = 0; i < count; ++i) {
    if (messages[i] == nullptr && lengths[i] > 0) return RC_BAD_ARGUMENT;
  }
  MemorySource source(messages, lengths, count, out, ZY_DigestLength(type));
  return ZY_DigestMessages(source, type);
}

}  // namespace lumetra
