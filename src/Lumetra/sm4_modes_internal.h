// Internal to the SM4 mode sources: the engine behind Sm4Cipher (one class
// per family of modes: sm4_modes.cpp, sm4_gcm.cpp, sm4_ccm.cpp, sm4_xts.cpp),
// byte helpers, and GHASH with its paths (sm4_ghash.cpp), exposed so that
// tests can hold every GHASH path the machine runs against the portable one.
#pragma once

#include <openssl/crypto.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "Lumetra/sm4.h"
#include "Lumetra/sm4_internal.h"

namespace lumetra::sm4_detail {

// The most blocks the modes hand the block path at once from a buffer of
// their own: a multiple of every path's width (16, 24, 32, 48, 64), small
// enough to stay in the first-level cache.
inline constexpr std::size_t kBatchBlocks = 192;

// The batch for |path|: whole multiples of the blocks it runs side by side,
// so that no batch ends in a part-filled round of the path.
inline std::size_t batch_blocks(const Path& path) {
  if (path.parallel == 0 || path.parallel >= kBatchBlocks) return kBatchBlocks;
  return kBatchBlocks / path.parallel * path.parallel;
}

inline void secure_wipe(void* p, std::size_t n) { OPENSSL_cleanse(p, n); }

inline void xor_bytes(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b,
                      std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    x ^= y;
    std::memcpy(out + i, &x, 8);
  }
  for (; i < n; ++i) out[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
}

inline void xor_block(std::uint8_t out[16], const std::uint8_t a[16], const std::uint8_t b[16]) {
  std::uint64_t x[2], y[2];
  std::memcpy(x, a, 16);
  std::memcpy(y, b, 16);
  x[0] ^= y[0];
  x[1] ^= y[1];
  std::memcpy(out, x, 16);
}

// Compares |n| bytes in time that depends on |n| only.
inline bool same_bytes_ct(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  return CRYPTO_memcmp(a, b, n) == 0;
}

inline std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

inline void store_le64(std::uint8_t* p, std::uint64_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  std::memcpy(p, &v, 8);
}

inline std::uint64_t load_be64(const std::uint8_t* p) { return __builtin_bswap64(load_le64(p)); }

inline void store_be64(std::uint8_t* p, std::uint64_t v) { store_le64(p, __builtin_bswap64(v)); }

// One running mode. Sm4Cipher holds one and adds the argument checks, the
// lifecycle and the in-place rule (see Sm4Cipher::update): an engine is only
// ever given an |out| that is |in| itself or does not overlap it, and the
// same pointer only while held() is 0.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual ResultCode update(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                            std::size_t* written) = 0;
  virtual ResultCode finish(std::uint8_t* out, std::size_t* written) = 0;
  virtual std::size_t update_bound(std::size_t n) const = 0;
  virtual std::size_t finish_bound() const = 0;
  // The bytes taken in but not yet written out (at most 31).
  virtual std::size_t held() const = 0;
};

// The longest run of taken-but-unwritten bytes an engine keeps.
inline constexpr std::size_t kMaxHeld = 32;

// What GCM and CCM share: their messages are ciphertext || tag. Encryption
// writes the tag at finish; decryption holds back the last tag_length bytes
// of the input seen so far (they may be the tag) and releases the rest
// through crypt().
class AeadEngine : public Engine {
 public:
  std::size_t update_bound(std::size_t n) const override { return encrypt_ ? n : releasable(n); }
  std::size_t finish_bound() const override { return encrypt_ ? tag_length_ : 0; }
  std::size_t held() const override { return encrypt_ ? 0 : held_length_; }

 protected:
  AeadEngine(bool encrypt, std::size_t tag_length) : encrypt_(encrypt), tag_length_(tag_length) {}
  ~AeadEngine() override { secure_wipe(held_, sizeof(held_)); }

  // Encrypts or decrypts |n| bytes of data; |out| may be |in|.
  virtual void crypt(const std::uint8_t* in, std::uint8_t* out, std::size_t n) = 0;

  // Decryption: how many bytes release() writes for |n| more bytes of input.
  std::size_t releasable(std::size_t n) const {
    const std::size_t total = held_length_ + n;
    return total > tag_length_ ? total - tag_length_ : 0;
  }

  // Decryption: takes |n| bytes and decrypts all but the last tag_length
  // bytes of the input so far into |out| (*written of them).
  void release(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t* written) {
    const std::size_t count = releasable(n);
    const std::size_t from_held = std::min(count, held_length_);
    if (from_held > 0) {
      std::uint8_t tmp[16];
      std::memcpy(tmp, held_, from_held);
      crypt(tmp, out, from_held);
      secure_wipe(tmp, sizeof(tmp));
      std::memmove(held_, held_ + from_held, held_length_ - from_held);
      held_length_ -= from_held;
    }
    const std::size_t from_in = count - from_held;
    crypt(in, out + from_held, from_in);
    std::memcpy(held_ + held_length_, in + from_in, n - from_in);
    held_length_ += n - from_in;
    *written = count;
  }

  // Whether finish has the whole tag to compare (always, when encrypting).
  bool tag_complete() const { return encrypt_ || held_length_ == tag_length_; }

  // finish's last step with the computed |tag|: written out when encrypting,
  // compared in constant time with the one held when decrypting. The tag is
  // wiped.
  ResultCode finish_with_tag(std::uint8_t tag[16], std::uint8_t* out, std::size_t* written) {
    ResultCode rc = RC_OK;
    if (encrypt_) {
      std::memcpy(out, tag, tag_length_);
      *written = tag_length_;
    } else if (!same_bytes_ct(tag, held_, tag_length_)) {
      rc = RC_VERIFY_MISMATCH;
    }
    secure_wipe(tag, 16);
    return rc;
  }

  const bool encrypt_;
  const std::size_t tag_length_;

 private:
  std::uint8_t held_[16] = {};  // decryption: the bytes that may be the tag
  std::size_t held_length_ = 0;
};

// Each returns a new engine for options that sm4_options_problem accepted
// (nullptr when memory ran out).
Engine* new_block_engine(const Sm4Options& options);  // ECB, CBC, CFB, OFB, CTR
Engine* new_gcm_engine(const Sm4Options& options);
Engine* new_ccm_engine(const Sm4Options& options);
Engine* new_xts_engine(const Sm4Options& options);

// ---------------------------------------------------------------------------
// GHASH (NIST SP 800-38D, 6.4). A field element is held as the 128-bit
// big-endian value of its 16 bytes, so that the coefficient of x^0 is the
// most significant bit.

inline constexpr std::size_t kGhashPowers = 16;

struct GhashKey {
  // H^(i+1) for i = 0..15, high and low 64 bits.
  std::uint64_t hi[kGhashPowers];
  std::uint64_t lo[kGhashPowers];
};

// Y = (...((Y ^ X_1) * H ^ X_2) * H ... ^ X_n) * H over |count| 16-byte
// blocks X_i at |blocks|.
using GhashBlocksFn = void (*)(const GhashKey& key, std::uint8_t y[16], const std::uint8_t* blocks,
                               std::size_t count);

struct GhashPath {
  const char* name;
  bool (*supported)();
  GhashBlocksFn blocks;
};

// Every GHASH path in this build, the portable one first.
std::span<const GhashPath> ghash_paths();
// The path in use: the fastest supported, unless ghash_choose named another.
const GhashPath& ghash_active();
// Makes |name| the path in use (empty: back to the fastest); false and
// nothing changed for a name not built in or not supported here.
bool ghash_choose(std::string_view name);

// Fills |key| with the powers of the hash subkey |h|.
void ghash_init(GhashKey* key, const std::uint8_t h[16]);

}  // namespace lumetra::sm4_detail
