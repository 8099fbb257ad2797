// SM3 hash function, GB/T 32905-2016, with the ZY finalisations.
//
// The compression function keeps the eight state words in registers and
// renames them from round to round instead of shifting them, so each round
// updates only two words (D and H of the standard's round) in place. Whole
// input blocks are compressed straight from the caller's memory; the context's
// buffer holds only a partial block. On x86-64 processors with AVX2 and BMI2
// the message expansion runs in vector registers beside the scalar rounds;
// elsewhere a portable expansion interleaved with the rounds is used. The
// variant is chosen once, at the first compression.
//
// The KDF's counter blocks (sm3_internal.h) are final blocks prepared once
// and compressed from the chaining value of the secret; on x86-64 with AVX2
// (or AVX-512VL) eight of them are compressed side by side in vector lanes.
//
// This source holds the padding, the finalisations, the public functions and
// the choice of variant; the round function shared by the variants is in
// sm3_core.h, and each variant is in a source of its own.
#include "Lumetra/sm3.h"

#include <algorithm>
#include <cstring>

#include "Lumetra/sm3_core.h"
#include "Lumetra/sm3_internal.h"

// The finalisation masks: settings of this library, fixed for every build that
// exchanges ZY digests (and everything derived from them) with another.
#define LUMETRA_ZY_MASK_256 "Lumetra-ZY256/finalisation:mask1"
#define LUMETRA_ZY_MASK_512 "Lumetra-ZY512/finalisation:mask2"

namespace {

constexpr bool printable_32(const char (&text)[33]) {
  for (int i = 0; i < 32; ++i) {
    if (text[i] < 0x20 || text[i] > 0x7E) return false;
  }
  return text[32] == '\0';
}
static_assert(sizeof(LUMETRA_ZY_MASK_256) == 33 && printable_32(LUMETRA_ZY_MASK_256));
static_assert(sizeof(LUMETRA_ZY_MASK_512) == 33 && printable_32(LUMETRA_ZY_MASK_512));

}  // namespace

const char ZY_MASK_256[33] = LUMETRA_ZY_MASK_256;
const char ZY_MASK_512[33] = LUMETRA_ZY_MASK_512;

namespace {

using lumetra::sm3_detail::compress_portable;
using lumetra::sm3_detail::load_be32;
using lumetra::sm3_detail::store_be32;
using lumetra::sm3_detail::store_output;
using lumetra::sm3_detail::u32;
using lumetra::sm3_detail::wipe;

constexpr u32 kIV[8] = {0x7380166F, 0x4914B2B9, 0x172442D7, 0xDA8A0600,
                        0xA96F30BC, 0x163138AA, 0xE38DEE4D, 0xB0FB0E4E};

// Bytes absorbed by |ctx| so far.
std::uint64_t absorbed(const SM3_CTX& ctx) {
  return (std::uint64_t{ctx.total[1]} << 32) | ctx.total[0];
}

// The number of 64-byte blocks that the last |used| bytes of a message fill
// once padded: 1, or 2 when the 0x80 byte and the 8-byte length do not fit
// beside them.
constexpr std::size_t final_blocks(std::size_t used) { return used + 9 <= SM3_BLOCK_SIZE ? 1 : 2; }

// Pads the last |used| bytes of a message of |length| bytes, which stand at
// the start of |blocks| (room for final_blocks(used) blocks; used + 9 <= 128),
// as GB/T 32905 clause 5.2 does: 0x80, zeros up to 56 mod 64, then the bit
// length L = 8 * length as 64 bits big-endian. Returns final_blocks(used).
std::size_t pad_final(std::uint8_t* blocks, std::size_t used, std::uint64_t length) {
  const std::size_t count = final_blocks(used);
  const std::size_t end = count * SM3_BLOCK_SIZE;
  blocks[used] = 0x80;
  std::memset(blocks + used + 1, 0, end - 8 - (used + 1));
  const std::uint64_t bits = length << 3;
  store_be32(blocks + end - 8, static_cast<u32>(bits >> 32));
  store_be32(blocks + end - 4, static_cast<u32>(bits));
  return count;
}

bool always_supported() { return true; }

constexpr lumetra::sm3_detail::Compressor kCompressors[] = {
    {"portable", compress_portable, always_supported},
#if LUMETRA_SM3_X86
    {"avx2", lumetra::sm3_detail::compress_avx2, lumetra::sm3_detail::avx2_supported},
#endif
};

lumetra::sm3_detail::CompressFn pick_compressor() {
  for (std::size_t i = std::size(kCompressors); i-- > 0;) {
    if (kCompressors[i].supported()) return kCompressors[i].compress;
  }
  return compress_portable;
}

void compress_blocks(u32 state[8], const std::uint8_t* p, std::size_t blocks) {
  static const lumetra::sm3_detail::CompressFn compress = pick_compressor();
  compress(state, p, blocks);
}

// The eight-lane counter blocks: one block after the other where no vector
// variant runs.
void counter_lanes_portable(const lumetra::sm3_detail::CounterTail& tail, u32 ct,
                            std::uint8_t* out) {
  lumetra::sm3_detail::CounterTail copy = tail;
  for (u32 lane = 0; lane < lumetra::sm3_detail::kCounterLanes; ++lane) {
    lumetra::sm3_detail::counter_block(copy, ct + lane, out + SM3_DIGEST_LENGTH * lane);
  }
  wipe(&copy, sizeof(copy));
}

constexpr lumetra::sm3_detail::CounterLanes kCounterLaneVariants[] = {
    {"portable", counter_lanes_portable, always_supported},
#if LUMETRA_SM3_X86
    {"avx2", lumetra::sm3_detail::counter_lanes_avx2, lumetra::sm3_detail::avx2_supported},
    {"avx512", lumetra::sm3_detail::counter_lanes_avx512, lumetra::sm3_detail::avx512_supported},
#endif
};

using CounterLanesFn = void (*)(const lumetra::sm3_detail::CounterTail&, u32, std::uint8_t*);

// The last vector variant that the processor runs, or null.
CounterLanesFn pick_counter_lanes() {
  for (std::size_t i = std::size(kCounterLaneVariants); i-- > 1;) {
    if (kCounterLaneVariants[i].supported()) return kCounterLaneVariants[i].blocks;
  }
  return nullptr;
}

// The eight-lane message blocks: one lane after the other where no vector
// variant runs.
void message_lanes_portable(u32 (*states)[8], const std::uint8_t* const* blocks,
                            std::size_t count) {
  for (std::size_t lane = 0; lane < lumetra::sm3_detail::kMessageLanes; ++lane) {
    compress_blocks(states[lane], blocks[lane], count);
  }
}

constexpr lumetra::sm3_detail::MessageLanes kMessageLaneVariants[] = {
    {"portable", message_lanes_portable, always_supported},
#if LUMETRA_SM3_X86
    {"avx2", lumetra::sm3_detail::message_lanes_avx2, lumetra::sm3_detail::avx2_supported},
    {"avx512", lumetra::sm3_detail::message_lanes_avx512, lumetra::sm3_detail::avx512_supported},
#endif
};

lumetra::sm3_detail::MessageLanesFn pick_message_lanes() {
  for (std::size_t i = std::size(kMessageLaneVariants); i-- > 1;) {
    if (kMessageLaneVariants[i].supported()) return kMessageLaneVariants[i].compress;
  }
  return nullptr;
}

// From this many blocks on, eight lanes (some of them idle) take less time
// than the blocks one by one.
constexpr std::size_t kLanesFrom = 3;

}  // namespace

namespace lumetra::sm3_detail {

void store_output(const u32 state[8], ZyFinalType type, std::uint8_t out[SM3_DIGEST_LENGTH]) {
  if (type == ZY_FINAL_256 || type == ZY_FINAL_512) {
    const auto* mask =
        reinterpret_cast<const std::uint8_t*>(type == ZY_FINAL_256 ? ZY_MASK_256 : ZY_MASK_512);
    for (int i = 0; i < 8; ++i) store_be32(out + 4 * i, state[i] ^ load_be32(mask + 4 * i));
  } else {
    for (int i = 0; i < 8; ++i) store_be32(out + 4 * i, state[i]);
  }
}

std::span<const Compressor> compressors() { return kCompressors; }

void absorb(SM3_CTX* ctx, const std::uint8_t* data, std::size_t length) {
  constexpr std::size_t kChunk = std::size_t{1} << 30;
  while (length > 0) {
    const std::size_t n = std::min(length, kChunk);
    SM3_Update(ctx, data, static_cast<std::uint32_t>(n));
    data += n;
    length -= n;
  }
}

void prepare_counter_tail(const SM3_CTX& prefix, ZyFinalType type, CounterTail* tail) {
  std::memcpy(tail->state, prefix.state, sizeof(tail->state));
  const std::size_t fill = prefix.total[0] % SM3_BLOCK_SIZE;
  std::memcpy(tail->blocks, prefix.buffer, fill);
  std::memset(tail->blocks + fill, 0, 4);
  tail->counter_at = fill;
  tail->block_count = pad_final(tail->blocks, fill + 4, absorbed(prefix) + 4);
  tail->type = type;
}

void counter_block(CounterTail& tail, std::uint32_t ct, std::uint8_t out[SM3_DIGEST_LENGTH]) {
  u32 state[8];
  std::memcpy(state, tail.state, sizeof(state));
  store_be32(tail.blocks + tail.counter_at, ct);
  compress_blocks(state, tail.blocks, tail.block_count);
  store_output(state, tail.type, out);
  wipe(state, sizeof(state));
}

void counter_blocks(CounterTail& tail, std::uint32_t ct, std::size_t count, std::uint8_t* out) {
  static const CounterLanesFn lanes = pick_counter_lanes();
  if (lanes != nullptr) {
    for (; count >= kCounterLanes; count -= kCounterLanes) {
      lanes(tail, ct, out);
      ct += kCounterLanes;
      out += kCounterLanes * SM3_DIGEST_LENGTH;
    }
    if (count >= kLanesFrom) {
      std::uint8_t all[kCounterLanes * SM3_DIGEST_LENGTH];
      lanes(tail, ct, all);
      std::memcpy(out, all, count * SM3_DIGEST_LENGTH);
      wipe(all, sizeof(all));
      return;
    }
  }
  for (; count > 0; --count, ++ct, out += SM3_DIGEST_LENGTH) counter_block(tail, ct, out);
}

std::span<const CounterLanes> counter_lane_variants() { return kCounterLaneVariants; }

std::span<const MessageLanes> message_lane_variants() { return kMessageLaneVariants; }

MessageLanesFn message_lanes() {
  static const MessageLanesFn lanes = pick_message_lanes();
  return lanes;
}

void compress(u32 state[8], const std::uint8_t* blocks, std::size_t count) {
  compress_blocks(state, blocks, count);
}

std::size_t pad_message_end(std::uint8_t* blocks, std::size_t used, std::uint64_t length) {
  return pad_final(blocks, used, length);
}

void initial_value(u32 state[8]) { std::memcpy(state, kIV, sizeof(kIV)); }

}  // namespace lumetra::sm3_detail

std::size_t ZY_DigestLength(ZyFinalType type) {
  return type == ZY_FINAL_512 ? 2 * SM3_DIGEST_LENGTH : SM3_DIGEST_LENGTH;
}

SM3_CTX* SM3_Init(SM3_CTX* ctx) {
  if (ctx == nullptr) return nullptr;
  ctx->total[0] = 0;
  ctx->total[1] = 0;
  std::memcpy(ctx->state, kIV, sizeof(kIV));
  return ctx;
}

void SM3_Update(SM3_CTX* ctx, const std::uint8_t* data, std::uint32_t length) {
  if (ctx == nullptr || data == nullptr || length == 0) return;
  const std::size_t fill = ctx->total[0] % SM3_BLOCK_SIZE;
  ctx->total[0] += length;
  if (ctx->total[0] < length) ++ctx->total[1];  // carry into the high word

  std::size_t left = length;
  if (fill > 0) {
    const std::size_t need = SM3_BLOCK_SIZE - fill;
    if (left < need) {
      std::memcpy(ctx->buffer + fill, data, left);
      return;
    }
    std::memcpy(ctx->buffer + fill, data, need);
    compress_blocks(ctx->state, ctx->buffer, 1);
    data += need;
    left -= need;
  }
  const std::size_t blocks = left / SM3_BLOCK_SIZE;
  if (blocks > 0) {
    compress_blocks(ctx->state, data, blocks);
    data += blocks * SM3_BLOCK_SIZE;
    left -= blocks * SM3_BLOCK_SIZE;
  }
  if (left > 0) std::memcpy(ctx->buffer, data, left);
}

void SM3_Compress(SM3_CTX* ctx, const std::uint8_t block[64]) {
  if (ctx == nullptr || block == nullptr) return;
  compress_blocks(ctx->state, block, 1);
}

void ZY_Final(SM3_CTX* ctx, std::uint8_t* out, ZyFinalType type) {
  if (ctx == nullptr || out == nullptr) return;
  const std::size_t fill = ctx->total[0] % SM3_BLOCK_SIZE;
  if (final_blocks(fill) == 1) {
    pad_final(ctx->buffer, fill, absorbed(*ctx));
    compress_blocks(ctx->state, ctx->buffer, 1);
  } else {
    std::uint8_t last[2 * SM3_BLOCK_SIZE];
    std::memcpy(last, ctx->buffer, fill);
    pad_final(last, fill, absorbed(*ctx));
    compress_blocks(ctx->state, last, 2);
    wipe(last, sizeof(last));
  }

  store_output(ctx->state, type, out);
  if (type == ZY_FINAL_512) {
    // Second half: SM3 of the masked first half, on a fresh context.
    SM3_Digest(out, SM3_DIGEST_LENGTH, out + SM3_DIGEST_LENGTH);
  }
  wipe(ctx, sizeof(*ctx));  // the context is spent
}

void SM3_Final(SM3_CTX* ctx, std::uint8_t out[32]) { ZY_Final(ctx, out, ZY_FINAL_SM3); }

ResultCode ZY_Digest(const std::uint8_t* data, std::uint32_t length, std::uint8_t* out,
                     ZyFinalType type) {
  if ((length > 0 && data == nullptr) || out == nullptr) return RC_BAD_ARGUMENT;
  SM3_CTX ctx;
  SM3_Init(&ctx);
  SM3_Update(&ctx, data, length);
  ZY_Final(&ctx, out, type);
  return RC_OK;
}

ResultCode SM3_Digest(const std::uint8_t* data, std::uint32_t length, std::uint8_t out[32]) {
  return ZY_Digest(data, length, out, ZY_FINAL_SM3);
}
