#include "Lumetra/kdf_stream.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace lumetra {

namespace {

std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

void store64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, sizeof(v)); }

// out = in XOR key over one 32-byte block (in null: out = key); returns the
// OR of the key's words.
std::uint64_t xor_block(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* key) {
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i < SM3_DIGEST_LENGTH; i += 8) {
    const std::uint64_t k = load64(key + i);
    seen |= k;
    store64(out + i, in == nullptr ? k : load64(in + i) ^ k);
  }
  return seen;
}

}  // namespace

KdfStream::~KdfStream() { clear(); }

void KdfStream::clear() {
  OPENSSL_cleanse(&tail_, sizeof(tail_));
  OPENSSL_cleanse(block_, sizeof(block_));
  position_ = 0;
  seen_ = 0;
}

void KdfStream::start(ZyFinalType type, const std::uint8_t* secret, std::size_t secretLength) {
  clear();
  SM3_CTX prefix;
  SM3_Init(&prefix);
  if (secret != nullptr) sm3_detail::absorb(&prefix, secret, secretLength);
  sm3_detail::prepare_counter_tail(prefix, type, &tail_);
  OPENSSL_cleanse(&prefix, sizeof(prefix));
}

void KdfStream::rewind() {
  OPENSSL_cleanse(block_, sizeof(block_));
  position_ = 0;
  seen_ = 0;
}

bool KdfStream::apply(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  if (n > remaining()) return false;
  // Block b (from 0) of the stream is the digest of counter b + 1; byte
  // |position_| lies in block position_ / 32 at offset position_ % 32.
  if (out == nullptr) {
    const std::size_t offset = static_cast<std::size_t>(position_ % SM3_DIGEST_LENGTH);
    position_ += n;
    // |block_| holds the block under the position whenever the position is
    // inside a block; make it when the skip ends in a block not yet made.
    if (position_ % SM3_DIGEST_LENGTH != 0 && (offset == 0 || offset + n >= SM3_DIGEST_LENGTH)) {
      sm3_detail::counter_block(
          tail_, static_cast<std::uint32_t>(position_ / SM3_DIGEST_LENGTH + 1), block_);
    }
    return true;
  }

  std::uint8_t seen = 0;
  // The rest of a block that an earlier call began.
  std::size_t offset = static_cast<std::size_t>(position_ % SM3_DIGEST_LENGTH);
  if (offset != 0 && n > 0) {
    const std::size_t take = std::min(n, SM3_DIGEST_LENGTH - offset);
    for (std::size_t i = 0; i < take; ++i) {
      const std::uint8_t k = block_[offset + i];
      seen |= k;
      out[i] = static_cast<std::uint8_t>((in == nullptr ? 0 : in[i]) ^ k);
    }
    if (in != nullptr) in += take;
    out += take;
    n -= take;
    position_ += take;
    offset = 0;
  }

  // Whole blocks, made a run at a time and used at once.
  std::uint64_t seenWords = 0;
  std::uint32_t ct = static_cast<std::uint32_t>(position_ / SM3_DIGEST_LENGTH + 1);
  std::uint8_t key[sm3_detail::kCounterLanes * SM3_DIGEST_LENGTH];
  while (n >= SM3_DIGEST_LENGTH) {
    const std::size_t run = std::min(n / SM3_DIGEST_LENGTH, sm3_detail::kCounterLanes);
    sm3_detail::counter_blocks(tail_, ct, run, key);
    for (std::size_t b = 0; b < run; ++b) {
      seenWords |= xor_block(in, out, key + b * SM3_DIGEST_LENGTH);
      if (in != nullptr) in += SM3_DIGEST_LENGTH;
      out += SM3_DIGEST_LENGTH;
    }
    ct += static_cast<std::uint32_t>(run);
    n -= run * SM3_DIGEST_LENGTH;
    position_ += run * SM3_DIGEST_LENGTH;
  }
  OPENSSL_cleanse(key, sizeof(key));

  // The start of the next block; the rest waits in |block_|.
  if (n > 0) {
    sm3_detail::counter_block(tail_, ct, block_);
    for (std::size_t i = 0; i < n; ++i) {
      seen |= block_[i];
      out[i] = static_cast<std::uint8_t>((in == nullptr ? 0 : in[i]) ^ block_[i]);
    }
    position_ += n;
  }
  seen_ |= seenWords | seen;
  return true;
}

}  // namespace lumetra
