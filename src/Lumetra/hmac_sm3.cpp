// HMAC-SM3 (RFC 2104 over SM3) and the constant-time comparison of MACs.
//
// The key is absorbed once: the chaining values after the block K ^ ipad and
// after the block K ^ opad are kept, so that each message costs the digest of
// the message itself plus the compression of the outer block. The outer hash
// always digests 64 + 32 bytes, one block laid out from the inner digest.
#include <cstring>

#include "Lumetra/detail/boundary.h"
#include "Lumetra/hmac_sm3_internal.h"
#include "Lumetra/mac.h"
#include "Lumetra/sm3_internal.h"

namespace lumetra {

namespace {

constexpr std::uint8_t kIpad = 0x36;
constexpr std::uint8_t kOpad = 0x5C;

void wipe_bytes(void* p, std::size_t n) {
  std::memset(p, 0, n);
  asm volatile("" : : "r"(p) : "memory");
}

void store_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

sm3_detail::CompressFn pick_compressor() {
  const auto all = sm3_detail::compressors();
  for (std::size_t i = all.size(); i-- > 0;) {
    if (all[i].supported()) return all[i].compress;
  }
  return all[0].compress;
}

// The context after one block of |pad| ^ K, where K is the key padded with
// zeros to 64 bytes.
void keyed_context(const std::uint8_t key[SM3_BLOCK_SIZE], std::uint8_t pad, SM3_CTX* ctx) {
  std::uint8_t block[SM3_BLOCK_SIZE];
  for (std::size_t i = 0; i < SM3_BLOCK_SIZE; ++i) block[i] = key[i] ^ pad;
  SM3_Init(ctx);
  SM3_Update(ctx, block, SM3_BLOCK_SIZE);
  wipe_bytes(block, sizeof(block));
}

}  // namespace

namespace hmac_detail {

sm3_detail::CompressFn compressor() {
  static const sm3_detail::CompressFn compress = pick_compressor();
  return compress;
}

void lay_out_digest_block(std::uint8_t block[SM3_BLOCK_SIZE]) {
  // A 32-byte message after one block: 0x80, zeros, then the bit length
  // (64 + 32) * 8 = 768 as 64 bits big-endian (GB/T 32905 clause 5.2).
  std::memset(block + SM3_DIGEST_LENGTH, 0, SM3_BLOCK_SIZE - SM3_DIGEST_LENGTH);
  block[SM3_DIGEST_LENGTH] = 0x80;
  block[SM3_BLOCK_SIZE - 2] = 0x03;
  block[SM3_BLOCK_SIZE - 1] = 0x00;
}

void store_state(const std::uint32_t state[8], std::uint8_t out[SM3_DIGEST_LENGTH]) {
  for (int i = 0; i < 8; ++i) store_be32(out + 4 * i, state[i]);
}

void key_hmac(const std::uint8_t* key, std::size_t keyLength, HmacSm3::Keyed* keyed) {
  std::uint8_t padded[SM3_BLOCK_SIZE] = {};
  if (keyLength > SM3_BLOCK_SIZE) {
    // Keys longer than the block are replaced by their digest (RFC 2104 §2).
    SM3_CTX ctx;
    SM3_Init(&ctx);
    sm3_detail::absorb(&ctx, key, keyLength);
    SM3_Final(&ctx, padded);
  } else if (keyLength > 0) {
    std::memcpy(padded, key, keyLength);
  }
  keyed_context(padded, kIpad, &keyed->inner);
  keyed_context(padded, kOpad, &keyed->outer);
  wipe_bytes(padded, sizeof(padded));
}

void outer_digest(const SM3_CTX& outer, const std::uint8_t inner[SM3_DIGEST_LENGTH],
                  std::uint8_t out[HMAC_SM3_LENGTH]) {
  std::uint8_t block[SM3_BLOCK_SIZE];
  std::memcpy(block, inner, SM3_DIGEST_LENGTH);
  lay_out_digest_block(block);
  std::uint32_t state[8];
  std::memcpy(state, outer.state, sizeof(state));
  compressor()(state, block, 1);
  store_state(state, out);
  wipe_bytes(block, sizeof(block));
  wipe_bytes(state, sizeof(state));
}

}  // namespace hmac_detail

HmacSm3::HmacSm3(const std::uint8_t* key, std::size_t keyLength) {
  // A null key is taken as the empty key; the one-shot function refuses it.
  hmac_detail::key_hmac(key, key == nullptr ? 0 : keyLength, &keyed_);
  running_ = keyed_.inner;
}

HmacSm3::~HmacSm3() {
  wipe_bytes(&keyed_, sizeof(keyed_));
  wipe_bytes(&running_, sizeof(running_));
}

void HmacSm3::update(const std::uint8_t* data, std::size_t length) {
  if (data == nullptr || length == 0) return;
  sm3_detail::absorb(&running_, data, length);
}

void HmacSm3::finish(std::uint8_t out[HMAC_SM3_LENGTH]) {
  std::uint8_t inner[SM3_DIGEST_LENGTH];
  SM3_Final(&running_, inner);
  hmac_detail::outer_digest(keyed_.outer, inner, out);
  wipe_bytes(inner, sizeof(inner));
  reset();
}

void HmacSm3::reset() { running_ = keyed_.inner; }

ResultCode hmac_sm3(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* data,
                    std::size_t length, std::uint8_t out[HMAC_SM3_LENGTH]) {
  if ((key == nullptr && keyLength > 0) || (data == nullptr && length > 0) || out == nullptr) {
    return RC_BAD_ARGUMENT;
  }
  return detail::guarded([&] {
    HmacSm3 mac(key, keyLength);
    mac.update(data, length);
    mac.finish(out);
    return RC_OK;
  });
}

bool equal_in_constant_time(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
  if (length == 0) return true;
  if (a == nullptr || b == nullptr) return false;
  // Every byte is read whatever the earlier ones were; the accumulated
  // difference goes through an empty asm so that the compiler cannot turn the
  // loop into an early exit.
  std::uint8_t difference = 0;
  for (std::size_t i = 0; i < length; ++i) {
    difference = static_cast<std::uint8_t>(difference | (a[i] ^ b[i]));
    asm("" : "+r"(difference));
  }
  return difference == 0;
}

}  // namespace lumetra
