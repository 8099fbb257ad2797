// SM4-GCM (NIST SP 800-38D): counter mode with 32-bit increments from
// inc32(J0), and the tag E(J0) ^ GHASH(H, A, C) truncated to tag_length.
//   H  = E(0^128)
//   J0 = IV || 0^31 || 1                          for a 12-byte IV,
//        GHASH(H, {}, IV) over IV || 0-pad || 0^64 || [len(IV)]_64 otherwise.
// The AAD is hashed whole at begin; the data is hashed as ciphertext, a batch
// of blocks at a time together with the counter blocks of that batch.
#include <algorithm>
#include <cstring>
#include <new>

#include "Lumetra/sm4_modes_internal.h"

namespace lumetra::sm4_detail {

namespace {

// At most 2^32 - 2 counter blocks follow J0 (SP 800-38D, 5.2.1.1).
constexpr std::uint64_t kMaxData = ((std::uint64_t{1} << 32) - 2) * 16;

class GcmEngine final : public AeadEngine {
 public:
  explicit GcmEngine(const Sm4Options& o)
      : AeadEngine(o.encrypt, o.tag_length), ghash_(&ghash_active()) {
    Sm4Key key;
    sm4_set_key(o.key, &key);
    std::memcpy(rk_, key.rk, sizeof(rk_));
    secure_wipe(&key, sizeof(key));
    const Path& path = active();
    std::uint8_t h[16] = {};
    path.blocks(rk_, h, h, 1);
    ghash_init(&hkey_, h);
    secure_wipe(h, sizeof(h));

    if (o.iv_length == 12) {
      std::memcpy(j0_, o.iv, 12);
      j0_[15] = 1;
    } else {
      hash_padded(o.iv, o.iv_length);
      std::uint8_t lengths[16] = {};
      store_be64(lengths + 8, static_cast<std::uint64_t>(o.iv_length) * 8);
      ghash_->blocks(hkey_, y_, lengths, 1);
      std::memcpy(j0_, y_, 16);
      std::memset(y_, 0, 16);
    }
    std::memcpy(counter_, j0_, 16);
    increment32(counter_);
    hash_padded(o.aad, o.aad_length);
    aad_length_ = o.aad_length;
  }

  ~GcmEngine() override {
    secure_wipe(rk_, sizeof(rk_));
    secure_wipe(&hkey_, sizeof(hkey_));
    secure_wipe(y_, sizeof(y_));
    secure_wipe(j0_, sizeof(j0_));
    secure_wipe(counter_, sizeof(counter_));
    secure_wipe(stream_, sizeof(stream_));
    secure_wipe(partial_, sizeof(partial_));
  }

  ResultCode update(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                    std::size_t* written) override {
    if (encrypt_) {
      if (n > kMaxData - data_length_) return RC_BAD_ARGUMENT;
      crypt(in, out, n);
      *written = n;
      return RC_OK;
    }
    if (releasable(n) > kMaxData - data_length_) return RC_BAD_ARGUMENT;
    release(in, n, out, written);
    return RC_OK;
  }

  ResultCode finish(std::uint8_t* out, std::size_t* written) override {
    *written = 0;
    if (!tag_complete()) return RC_BAD_ARGUMENT;
    std::uint8_t tag[16];
    compute_tag(tag);
    return finish_with_tag(tag, out, written);
  }

 private:
  static void increment32(std::uint8_t block[16]) {
    for (int i = 15; i >= 12; --i) {
      if (++block[i] != 0) break;
    }
  }

  // GHASH over |n| bytes, the last block padded with zeros (y_ updated).
  void hash_padded(const std::uint8_t* p, std::size_t n) {
    const std::size_t whole = n / 16;
    if (whole > 0) ghash_->blocks(hkey_, y_, p, whole);
    if (n % 16 != 0) {
      std::uint8_t last[16] = {};
      std::memcpy(last, p + 16 * whole, n % 16);
      ghash_->blocks(hkey_, y_, last, 1);
      secure_wipe(last, sizeof(last));
    }
  }

  // Encrypts or decrypts |n| bytes of data and hashes their ciphertext.
  // |out| may be |in|: the ciphertext is hashed before it is overwritten.
  void crypt(const std::uint8_t* in, std::uint8_t* out, std::size_t n) override {
    data_length_ += n;
    const std::size_t first = std::min(n, 16 - pos_);
    partial_bytes(in, out, first);
    in += first;
    out += first;
    n -= first;
    const Path& path = active();
    // Batches of whole blocks, hashed while they are in the cache.
    const std::size_t batch = 2 * batch_blocks(path);
    while (n >= 16) {
      const std::size_t m = std::min(n / 16, batch);
      if (encrypt_) {
        path.ctr(rk_, counter_, 32, in, out, m);
        ghash_->blocks(hkey_, y_, out, m);
      } else {
        ghash_->blocks(hkey_, y_, in, m);
        path.ctr(rk_, counter_, 32, in, out, m);
      }
      in += 16 * m;
      out += 16 * m;
      n -= 16 * m;
    }
    if (n > 0) {
      static const std::uint8_t kZero[16] = {};
      path.ctr(rk_, counter_, 32, kZero, stream_, 1);
      pos_ = 0;
      partial_bytes(in, out, n);
    }
  }

  // Bytes of the current partial block (n <= 16 - pos_); the ciphertext
  // block is hashed when it is full.
  void partial_bytes(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t c = in[i];
      out[i] = static_cast<std::uint8_t>(c ^ stream_[pos_]);
      partial_[pos_] = encrypt_ ? out[i] : c;
      ++pos_;
    }
    if (n > 0 && pos_ == 16) ghash_->blocks(hkey_, y_, partial_, 1);
  }

  void compute_tag(std::uint8_t tag[16]) {
    if (pos_ > 0 && pos_ < 16) {
      std::memset(partial_ + pos_, 0, 16 - pos_);
      ghash_->blocks(hkey_, y_, partial_, 1);
      pos_ = 16;
    }
    std::uint8_t lengths[16];
    store_be64(lengths, static_cast<std::uint64_t>(aad_length_) * 8);
    store_be64(lengths + 8, data_length_ * 8);
    ghash_->blocks(hkey_, y_, lengths, 1);
    active().blocks(rk_, j0_, tag, 1);
    xor_block(tag, tag, y_);
  }

  const GhashPath* ghash_;
  std::uint32_t rk_[32];
  GhashKey hkey_;
  std::uint8_t y_[16] = {};
  std::uint8_t j0_[16] = {};
  std::uint8_t counter_[16];
  std::uint8_t stream_[16] = {};   // key stream of the current partial block
  std::uint8_t partial_[16] = {};  // its ciphertext so far
  std::size_t pos_ = 16;
  std::size_t aad_length_ = 0;
  std::uint64_t data_length_ = 0;
};

}  // namespace

Engine* new_gcm_engine(const Sm4Options& options) { return new (std::nothrow) GcmEngine(options); }

}  // namespace lumetra::sm4_detail
