// SM4-CCM (RFC 3610, NIST SP 800-38C): a CBC-MAC over
//   B0 = flags || nonce || [message length]_L,  flags = Adata<<6 | (M-2)/2<<3 | (L-1),
//   the AAD with its length prefix, zero-padded to whole blocks,
//   the plaintext, zero-padded to whole blocks,
// and counter mode with A_i = (L-1) || nonce || [i]_L: the data is encrypted
// from A_1 on and the tag is the first M bytes of the MAC XOR E(A_0). L is
// 15 - the nonce's length, M the tag's.
#include <algorithm>
#include <cstring>
#include <new>

#include "Lumetra/sm4_modes_internal.h"

namespace lumetra::sm4_detail {

namespace {

class CcmEngine final : public AeadEngine {
 public:
  explicit CcmEngine(const Sm4Options& o)
      : AeadEngine(o.encrypt, o.tag_length), expected_(o.message_length) {
    Sm4Key key;
    sm4_set_key(o.key, &key);
    std::memcpy(rk_, key.rk, sizeof(rk_));
    secure_wipe(&key, sizeof(key));
    const std::size_t field = 15 - o.iv_length;  // L

    std::uint8_t b0[16] = {};
    b0[0] = static_cast<std::uint8_t>((o.aad_length > 0 ? 0x40 : 0) | ((tag_length_ - 2) / 2) << 3 |
                                      (field - 1));
    std::memcpy(b0 + 1, o.iv, o.iv_length);
    std::uint64_t length = o.message_length;
    for (std::size_t i = 0; i < field && i < 8; ++i) {
      b0[15 - i] = static_cast<std::uint8_t>(length);
      length >>= 8;
    }
    mac_block(b0);

    if (o.aad_length > 0) {
      // The AAD's length: 2 bytes below 2^16 - 2^8, else 0xFFFE and 4
      // bytes below 2^32, else 0xFFFF and 8 bytes.
      std::uint8_t prefix[10];
      std::size_t prefix_length;
      const std::uint64_t a = o.aad_length;
      if (a < 0xFF00) {
        prefix[0] = static_cast<std::uint8_t>(a >> 8);
        prefix[1] = static_cast<std::uint8_t>(a);
        prefix_length = 2;
      } else if (a <= 0xFFFFFFFFu) {
        prefix[0] = 0xFF;
        prefix[1] = 0xFE;
        for (int i = 0; i < 4; ++i) prefix[2 + i] = static_cast<std::uint8_t>(a >> (24 - 8 * i));
        prefix_length = 6;
      } else {
        prefix[0] = 0xFF;
        prefix[1] = 0xFF;
        store_be64(prefix + 2, a);
        prefix_length = 10;
      }
      mac_bytes(prefix, prefix_length);
      mac_bytes(o.aad, o.aad_length);
      mac_pad();
    }

    // A_0, whose encryption masks the tag, then A_1 for the data.
    counter_[0] = static_cast<std::uint8_t>(field - 1);
    std::memcpy(counter_ + 1, o.iv, o.iv_length);
    static const std::uint8_t kZero[16] = {};
    active().ctr(rk_, counter_, 128, kZero, s0_, 1);
    secure_wipe(b0, sizeof(b0));
  }

  ~CcmEngine() override {
    secure_wipe(rk_, sizeof(rk_));
    secure_wipe(x_, sizeof(x_));
    secure_wipe(block_, sizeof(block_));
    secure_wipe(counter_, sizeof(counter_));
    secure_wipe(s0_, sizeof(s0_));
    secure_wipe(stream_, sizeof(stream_));
  }

  ResultCode update(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                    std::size_t* written) override {
    *written = 0;
    if (encrypt_) {
      if (n > expected_ - done_) return RC_BAD_ARGUMENT;
      crypt(in, out, n);
      *written = n;
      return RC_OK;
    }
    // The input is the ciphertext then the tag: no more than
    // message_length + tag_length bytes, the last tag_length held back.
    const std::uint64_t room = expected_ - done_ + tag_length_ - held();
    if (n > room) return RC_BAD_ARGUMENT;
    release(in, n, out, written);
    return RC_OK;
  }

  ResultCode finish(std::uint8_t* out, std::size_t* written) override {
    *written = 0;
    if (done_ != expected_) return RC_BAD_ARGUMENT;
    if (!tag_complete()) return RC_BAD_ARGUMENT;
    mac_pad();
    std::uint8_t tag[16];
    xor_block(tag, x_, s0_);
    return finish_with_tag(tag, out, written);
  }

 private:
  void mac_block(const std::uint8_t b[16]) {
    xor_block(x_, x_, b);
    active().blocks(rk_, x_, x_, 1);
  }

  // CBC-MAC over a byte string, in pieces: |block_| collects a block.
  void mac_bytes(const std::uint8_t* p, std::size_t n) {
    if (fill_ > 0) {
      const std::size_t take = std::min(n, 16 - fill_);
      std::memcpy(block_ + fill_, p, take);
      fill_ += take;
      p += take;
      n -= take;
      if (fill_ < 16) return;
      mac_block(block_);
      fill_ = 0;
    }
    const Path& path = active();
    for (; n >= 16; n -= 16, p += 16) {
      xor_block(x_, x_, p);
      path.blocks(rk_, x_, x_, 1);
    }
    std::memcpy(block_, p, n);
    fill_ = n;
  }

  // Zero-pads the block being collected and MACs it.
  void mac_pad() {
    if (fill_ == 0) return;
    std::memset(block_ + fill_, 0, 16 - fill_);
    mac_block(block_);
    fill_ = 0;
  }

  // Counter mode over |n| bytes, the plaintext MACed (before it is
  // overwritten when encrypting in place, after it is made when decrypting).
  void crypt(const std::uint8_t* in, std::uint8_t* out, std::size_t n) override {
    done_ += n;
    if (encrypt_) mac_bytes(in, n);
    const std::uint8_t* plain = out;
    std::size_t left = n;
    const std::size_t first = std::min(left, 16 - pos_);
    for (std::size_t i = 0; i < first; ++i)
      out[i] = static_cast<std::uint8_t>(in[i] ^ stream_[pos_++]);
    in += first;
    out += first;
    left -= first;
    const std::size_t whole = left / 16;
    const Path& path = active();
    if (whole > 0) {
      path.ctr(rk_, counter_, 128, in, out, whole);
      in += 16 * whole;
      out += 16 * whole;
      left -= 16 * whole;
    }
    if (left > 0) {
      static const std::uint8_t kZero[16] = {};
      path.ctr(rk_, counter_, 128, kZero, stream_, 1);
      pos_ = 0;
      for (std::size_t i = 0; i < left; ++i)
        out[i] = static_cast<std::uint8_t>(in[i] ^ stream_[pos_++]);
    }
    if (!encrypt_) mac_bytes(plain, n);
  }

  std::uint64_t expected_;
  std::uint64_t done_ = 0;
  std::uint32_t rk_[32];
  std::uint8_t x_[16] = {};      // the CBC-MAC value
  std::uint8_t block_[16] = {};  // the block being collected for it
  std::size_t fill_ = 0;
  std::uint8_t counter_[16] = {};
  std::uint8_t s0_[16] = {};
  std::uint8_t stream_[16] = {};
  std::size_t pos_ = 16;
};

}  // namespace

Engine* new_ccm_engine(const Sm4Options& options) { return new (std::nothrow) CcmEngine(options); }

}  // namespace lumetra::sm4_detail
