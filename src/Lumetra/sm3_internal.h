// Internal to the library: the SM3 compression functions built into it, so
// that tests can hold every variant the machine runs against the portable one,
// and the prepared final block of the counter-mode KDF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "Lumetra/sm3.h"

namespace lumetra::sm3_detail {

// Compresses |count| consecutive 64-byte blocks into the chaining value.
using CompressFn = void (*)(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count);

struct Compressor {
  const char* name;
  CompressFn compress;
  bool (*supported)();  // whether this processor runs it
};

// Every variant in this build, the portable one first. The digest uses the
// last one that the processor supports.
std::span<const Compressor> compressors();

// absorb is SM3_Update for lengths of any size.
void absorb(SM3_CTX* ctx, const std::uint8_t* data, std::size_t length);

// The end of a message P || ct whose prefix P is fixed and whose last four
// bytes are a counter, laid out once so that the digest of each counter value
// costs its compressions and nothing else: the chaining value after the whole
// blocks of P, and the blocks that remain (the bytes of P not yet compressed,
// four counter bytes, the 0x80 byte, zeros and the 64-bit bit length), one
// block when P fills at most 51 bytes of its last block, two otherwise.
struct CounterTail {
  std::uint32_t state[8];
  std::uint8_t blocks[2 * SM3_BLOCK_SIZE];
  std::size_t block_count;  // 1 or 2
  std::size_t counter_at;   // offset of the counter in |blocks|
  ZyFinalType type;
};

// prepare_counter_tail lays out |tail| for the prefix absorbed by |prefix|
// (which is left as it was) and the finalisation |type|.
void prepare_counter_tail(const SM3_CTX& prefix, ZyFinalType type, CounterTail* tail);

// counter_block writes the first 32 bytes of the digest of P || ct, finalised
// with the tail's type (for ZY_FINAL_512, the masked first half): the same
// bytes as ZY_Final over a copy of |prefix| updated with ct big-endian.
void counter_block(CounterTail& tail, std::uint32_t ct, std::uint8_t out[SM3_DIGEST_LENGTH]);

// counter_blocks writes |count| such blocks, for ct, ct + 1, ..., one after
// the other (ct + count - 1 must not pass 2^32 - 1). Runs of blocks are
// compressed eight at a time, one per vector lane, where the processor can.
void counter_blocks(CounterTail& tail, std::uint32_t ct, std::size_t count, std::uint8_t* out);

// The eight-lane variants built into the library: each writes the blocks of
// ct, ..., ct + 7 (counters wrap past 2^32 - 1), 256 bytes.
inline constexpr std::size_t kCounterLanes = 8;
struct CounterLanes {
  const char* name;
  void (*blocks)(const CounterTail& tail, std::uint32_t ct, std::uint8_t* out);
  bool (*supported)();
};
std::span<const CounterLanes> counter_lane_variants();

// The eight-lane variants for independent messages: each compresses |count|
// consecutive blocks of every lane, lane l's blocks starting at blocks[l],
// into its chaining value states[l]. Every lane takes part; a caller with
// fewer messages points the idle lanes at blocks and states of its own.
inline constexpr std::size_t kMessageLanes = 8;
using MessageLanesFn = void (*)(std::uint32_t (*states)[8], const std::uint8_t* const* blocks,
                                std::size_t count);
struct MessageLanes {
  const char* name;
  MessageLanesFn compress;
  bool (*supported)();
};
std::span<const MessageLanes> message_lane_variants();
// The last vector variant of those that the processor runs, or null.
MessageLanesFn message_lanes();

// The pieces of the digest that the many-message digest shares: the
// compression variant in use, the padding of a message's last bytes (|used|
// bytes at |blocks|, room for two blocks; returns the block count, 1 or 2, of
// a message of |length| bytes in all) and the initial chaining value.
void compress(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count);
std::size_t pad_message_end(std::uint8_t* blocks, std::size_t used, std::uint64_t length);
void initial_value(std::uint32_t state[8]);

}  // namespace lumetra::sm3_detail
