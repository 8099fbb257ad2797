// SM4 modes of operation: the option checks, Sm4Cipher's lifecycle and
// in-place rule, sm4_crypt, and the engine of the five confidentiality modes
// (ECB, CBC, CFB-128, OFB, CTR; NIST SP 800-38A) with the paddings of ECB
// and CBC. GCM, CCM and XTS have engines of their own.
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "Lumetra/detail/boundary.h"
#include "Lumetra/sm4_modes_internal.h"

namespace lumetra {

namespace {

using sm4_detail::Engine;
using sm4_detail::kBatchBlocks;
using sm4_detail::secure_wipe;
using sm4_detail::xor_block;
using sm4_detail::xor_bytes;

std::string got(std::size_t n) { return ", got " + std::to_string(n); }

bool is_mode(Sm4Mode m) {
  switch (m) {
    case Sm4Mode::Ecb:
    case Sm4Mode::Cbc:
    case Sm4Mode::Cfb:
    case Sm4Mode::Ofb:
    case Sm4Mode::Ctr:
    case Sm4Mode::Gcm:
    case Sm4Mode::Ccm:
    case Sm4Mode::Xts:
      return true;
  }
  return false;
}

bool is_padding(Sm4Padding p) {
  switch (p) {
    case Sm4Padding::Pkcs7:
    case Sm4Padding::None:
    case Sm4Padding::Zero:
    case Sm4Padding::Iso7816:
    case Sm4Padding::X923:
    case Sm4Padding::Iso10126:
      return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Paddings.

// Mask helpers on bytes held in 32-bit words: all ones when the condition
// holds, zero otherwise, computed without a branch.
std::uint32_t ct_is_zero(std::uint32_t x) { return ((x | (0u - x)) >> 31) - 1u; }
std::uint32_t ct_eq(std::uint32_t a, std::uint32_t b) { return ct_is_zero(a ^ b); }
// a < b for a, b below 2^31.
std::uint32_t ct_lt(std::uint32_t a, std::uint32_t b) { return 0u - ((a - b) >> 31); }

// Pads the |fill| bytes (0..15) at the start of |block| to a whole block;
// false when no random bytes could be drawn for ISO 10126.
bool pad_block(Sm4Padding padding, std::uint8_t block[16], std::size_t fill) {
  const std::size_t n = 16 - fill;  // 1..16
  switch (padding) {
    case Sm4Padding::Pkcs7:
      std::memset(block + fill, static_cast<int>(n), n);
      break;
    case Sm4Padding::Zero:
    case Sm4Padding::None:
      std::memset(block + fill, 0, n);
      break;
    case Sm4Padding::Iso7816:
      block[fill] = 0x80;
      std::memset(block + fill + 1, 0, n - 1);
      break;
    case Sm4Padding::X923:
      std::memset(block + fill, 0, n - 1);
      block[15] = static_cast<std::uint8_t>(n);
      break;
    case Sm4Padding::Iso10126:
      if (n > 1 && RAND_bytes(block + fill, static_cast<int>(n - 1)) != 1) return false;
      block[15] = static_cast<std::uint8_t>(n);
      break;
  }
  return true;
}

// How many bytes of padding end |block|, for a kind that removes some; sets
// *ok to false (and returns 0) when the padding is malformed. Every byte of
// the block is looked at whatever its value, with no branch on the data.
std::size_t padding_length(Sm4Padding padding, const std::uint8_t block[16], bool* ok) {
  std::uint32_t good = ~0u;
  std::uint32_t length = 0;
  switch (padding) {
    case Sm4Padding::Pkcs7:
    case Sm4Padding::X923:
    case Sm4Padding::Iso10126: {
      // The last byte n is 1..16; PKCS#7 fixes the n - 1 bytes before it to
      // n, ANSI X9.23 to zero, ISO 10126 leaves them free.
      const std::uint32_t n = block[15];
      good &= ~ct_is_zero(n) & ct_lt(n, 17);
      for (std::uint32_t i = 1; i < 16; ++i) {
        // Byte 15 - i lies in the padding when i < n.
        const std::uint32_t inside = ct_lt(i, n);
        const std::uint32_t b = block[15 - i];
        std::uint32_t expected_ok = ~0u;
        if (padding == Sm4Padding::Pkcs7) expected_ok = ct_eq(b, n);
        if (padding == Sm4Padding::X923) expected_ok = ct_is_zero(b);
        good &= ~inside | expected_ok;
      }
      length = n & good;
      break;
    }
    case Sm4Padding::Iso7816: {
      // Zero bytes after one 0x80: scan from the end; |seen| becomes all
      // ones at the first non-zero byte, which must be 0x80.
      std::uint32_t seen = 0;
      for (std::uint32_t i = 0; i < 16; ++i) {
        const std::uint32_t b = block[15 - i];
        const std::uint32_t first = ~seen & ~ct_is_zero(b);
        good &= ~first | ct_eq(b, 0x80);
        length |= first & (i + 1);
        seen |= first;
      }
      good &= seen;
      length &= good;
      break;
    }
    case Sm4Padding::Zero: {
      // Every trailing zero byte goes.
      std::uint32_t seen = 0;
      for (std::uint32_t i = 0; i < 16; ++i) {
        seen |= ~ct_is_zero(block[15 - i]);
        length += 1 & ~seen;
      }
      break;
    }
    case Sm4Padding::None:
      break;
  }
  *ok = good == ~0u;
  return length;
}

// ---------------------------------------------------------------------------
// ECB, CBC, CFB-128, OFB, CTR.

class BlockEngine final : public Engine {
 public:
  explicit BlockEngine(const Sm4Options& o)
      : mode_(o.mode), encrypt_(o.encrypt), padding_(o.padding), width_(o.ctr_width) {
    Sm4Key key;
    sm4_set_key(o.key, &key);
    // ECB and CBC decryption run the cipher backwards; the other modes only
    // ever encrypt.
    const bool inverse = !encrypt_ && (mode_ == Sm4Mode::Ecb || mode_ == Sm4Mode::Cbc);
    if (inverse) {
      sm4_detail::reverse_keys(key.rk, rk_);
    } else {
      std::memcpy(rk_, key.rk, sizeof(rk_));
    }
    secure_wipe(&key, sizeof(key));
    if (o.iv_length == 16) std::memcpy(iv_, o.iv, 16);
    // Decryption with a padding that takes bytes off keeps the last whole
    // block back until finish shows it is the last.
    hold_last_ = !encrypt_ && padding_ != Sm4Padding::None && is_block_mode();
  }

  ~BlockEngine() override {
    secure_wipe(rk_, sizeof(rk_));
    secure_wipe(iv_, sizeof(iv_));
    secure_wipe(buf_, sizeof(buf_));
  }

  ResultCode update(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                    std::size_t* written) override {
    if (is_block_mode()) {
      *written = update_blocks(in, n, out);
    } else {
      update_stream(in, n, out);
      *written = n;
    }
    return RC_OK;
  }

  ResultCode finish(std::uint8_t* out, std::size_t* written) override {
    *written = 0;
    if (!is_block_mode()) return RC_OK;
    if (encrypt_) {
      if (padding_ == Sm4Padding::None) return fill_ == 0 ? RC_OK : RC_BAD_ARGUMENT;
      // Zero padding adds nothing to whole blocks.
      if (padding_ == Sm4Padding::Zero && fill_ == 0) return RC_OK;
      if (!pad_block(padding_, buf_, fill_)) return RC_FAILED;
      run_blocks(buf_, out, 1);
      fill_ = 0;
      *written = 16;
      return RC_OK;
    }
    if (padding_ == Sm4Padding::None) return fill_ == 0 ? RC_OK : RC_BAD_ARGUMENT;
    if (padding_ == Sm4Padding::Zero && fill_ == 0) return RC_OK;
    if (fill_ != 16) return RC_BAD_ARGUMENT;  // empty, or not whole blocks
    std::uint8_t plain[16];
    run_blocks(buf_, plain, 1);
    bool ok = false;
    const std::size_t pad = padding_length(padding_, plain, &ok);
    ResultCode rc = RC_FAILED;
    if (ok) {
      std::memcpy(out, plain, 16 - pad);
      *written = 16 - pad;
      rc = RC_OK;
    }
    secure_wipe(plain, sizeof(plain));
    secure_wipe(buf_, sizeof(buf_));
    fill_ = 0;
    return rc;
  }

  std::size_t update_bound(std::size_t n) const override {
    if (!is_block_mode()) return n;
    const std::size_t total = fill_ + n;
    return total - keep(total);
  }

  std::size_t finish_bound() const override {
    if (!is_block_mode() || padding_ == Sm4Padding::None) return 0;
    if (encrypt_) return padding_ == Sm4Padding::Zero && fill_ == 0 ? 0 : 16;
    if (fill_ != 16) return 0;
    return padding_ == Sm4Padding::Zero ? 16 : 15;
  }

  std::size_t held() const override { return is_block_mode() ? fill_ : 0; }

 private:
  bool is_block_mode() const { return mode_ == Sm4Mode::Ecb || mode_ == Sm4Mode::Cbc; }

  // Of |total| bytes taken, those kept for later: the partial block, and
  // when decrypting with padding the last whole block as well.
  std::size_t keep(std::size_t total) const {
    if (hold_last_) return total == 0 ? 0 : (total - 1) % 16 + 1;
    return total % 16;
  }

  std::size_t update_blocks(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    const std::size_t total = fill_ + n;
    std::size_t process = total - keep(total);
    const std::size_t result = process;
    if (process > 0 && fill_ > 0) {
      const std::size_t take = 16 - fill_;
      std::memcpy(buf_ + fill_, in, take);
      in += take;
      n -= take;
      run_blocks(buf_, out, 1);
      out += 16;
      process -= 16;
      fill_ = 0;
    }
    if (process > 0) {
      run_blocks(in, out, process / 16);
      in += process;
      n -= process;
    }
    std::memcpy(buf_ + fill_, in, n);
    fill_ += n;
    return result;
  }

  // |count| whole blocks of ECB or CBC.
  void run_blocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    const sm4_detail::Path& path = sm4_detail::active();
    if (mode_ == Sm4Mode::Ecb) {
      path.blocks(rk_, in, out, count);
      return;
    }
    if (encrypt_) {
      // C_i = E(P_i ^ C_{i-1}): one block after the other.
      for (std::size_t i = 0; i < count; ++i) {
        xor_block(iv_, iv_, in + 16 * i);
        path.blocks(rk_, iv_, iv_, 1);
        std::memcpy(out + 16 * i, iv_, 16);
      }
      return;
    }
    // P_i = D(C_i) ^ C_{i-1}: the decryptions side by side, a batch at a
    // time, the chaining XOR going backwards so that |out| may be |in|.
    std::uint8_t tmp[16 * kBatchBlocks];
    const std::size_t batch = sm4_detail::batch_blocks(path);
    while (count > 0) {
      const std::size_t m = std::min(count, batch);
      path.blocks(rk_, in, tmp, m);
      std::uint8_t next_iv[16];
      std::memcpy(next_iv, in + 16 * (m - 1), 16);
      for (std::size_t i = m - 1; i > 0; --i) {
        xor_block(out + 16 * i, tmp + 16 * i, in + 16 * (i - 1));
      }
      xor_block(out, tmp, iv_);
      std::memcpy(iv_, next_iv, 16);
      in += 16 * m;
      out += 16 * m;
      count -= m;
    }
    secure_wipe(tmp, sizeof(tmp));
  }

  // CFB, OFB and CTR: a key stream block at a time; |pos_| bytes of the
  // current one are used (16: none left).
  void update_stream(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    const std::size_t first = std::min(n, 16 - pos_);
    stream_bytes(in, out, first);
    in += first;
    out += first;
    n -= first;
    const std::size_t whole = n / 16;
    if (whole > 0) {
      stream_blocks(in, out, whole);
      in += 16 * whole;
      out += 16 * whole;
      n -= 16 * whole;
    }
    if (n > 0) {
      next_key_stream();
      stream_bytes(in, out, n);
    }
  }

  // Makes the next key stream block ready in |buf_| (pos_ = 0).
  void next_key_stream() {
    const sm4_detail::Path& path = sm4_detail::active();
    switch (mode_) {
      case Sm4Mode::Cfb:
        // The register |iv_| holds the last ciphertext block.
        path.blocks(rk_, iv_, buf_, 1);
        break;
      case Sm4Mode::Ofb:
        path.blocks(rk_, iv_, iv_, 1);
        std::memcpy(buf_, iv_, 16);
        break;
      default: {
        static const std::uint8_t kZero[16] = {};
        path.ctr(rk_, iv_, width_, kZero, buf_, 1);
        break;
      }
    }
    pos_ = 0;
  }

  // Bytes of the current key stream block (n <= 16 - pos_).
  void stream_bytes(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t c = in[i];
      out[i] = static_cast<std::uint8_t>(c ^ buf_[pos_]);
      // CFB shifts the ciphertext byte into the register.
      if (mode_ == Sm4Mode::Cfb) iv_[pos_] = encrypt_ ? out[i] : c;
      ++pos_;
    }
  }

  // Whole blocks, with no key stream left over (pos_ == 16).
  void stream_blocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    const sm4_detail::Path& path = sm4_detail::active();
    if (mode_ == Sm4Mode::Ctr) {
      path.ctr(rk_, iv_, width_, in, out, count);
      return;
    }
    if (mode_ == Sm4Mode::Ofb || encrypt_) {
      // OFB: O_i = E(O_{i-1}); CFB encryption: C_i = P_i ^ E(C_{i-1}).
      // Both wait for the block before.
      for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t ks[16];
        path.blocks(rk_, iv_, ks, 1);
        xor_block(out + 16 * i, in + 16 * i, ks);
        std::memcpy(iv_, mode_ == Sm4Mode::Ofb ? ks : out + 16 * i, 16);
        secure_wipe(ks, sizeof(ks));
      }
      return;
    }
    // CFB decryption: P_i = C_i ^ E(C_{i-1}), every C known: a batch at once.
    std::uint8_t tmp[16 * kBatchBlocks];
    const std::size_t batch = sm4_detail::batch_blocks(path);
    while (count > 0) {
      const std::size_t m = std::min(count, batch);
      std::memcpy(tmp, iv_, 16);
      std::memcpy(tmp + 16, in, 16 * (m - 1));
      std::memcpy(iv_, in + 16 * (m - 1), 16);
      path.blocks(rk_, tmp, tmp, m);
      xor_bytes(out, in, tmp, 16 * m);
      in += 16 * m;
      out += 16 * m;
      count -= m;
    }
    secure_wipe(tmp, sizeof(tmp));
  }

  Sm4Mode mode_;
  bool encrypt_;
  Sm4Padding padding_;
  int width_;
  bool hold_last_ = false;
  std::uint32_t rk_[32];
  std::uint8_t iv_[16] = {};   // CBC chain, CFB/OFB register, CTR counter block
  std::uint8_t buf_[16] = {};  // ECB/CBC: bytes taken; stream modes: key stream
  std::size_t fill_ = 0;       // ECB/CBC: bytes in buf_
  std::size_t pos_ = 16;       // stream modes: key stream bytes used
};

}  // namespace

namespace sm4_detail {

Engine* new_block_engine(const Sm4Options& options) {
  return new (std::nothrow) BlockEngine(options);
}

}  // namespace sm4_detail

// ---------------------------------------------------------------------------
// Options.

std::string sm4_options_problem(const Sm4Options& o) {
  if (!is_mode(o.mode)) return "unknown SM4 mode";
  const bool xts = o.mode == Sm4Mode::Xts;
  const bool aead = o.mode == Sm4Mode::Gcm || o.mode == Sm4Mode::Ccm;
  const std::size_t key_size = xts ? SM4_XTS_KEY_SIZE : SM4_KEY_SIZE;
  if (o.key_length != key_size) {
    return std::string(xts ? "the XTS key (K1 || K2) must be 32 bytes"
                           : "the key must be 16 bytes") +
           got(o.key_length);
  }
  if (o.key == nullptr) return "the key is missing";
  if (o.iv_length > 0 && o.iv == nullptr) return "the IV is missing";
  switch (o.mode) {
    case Sm4Mode::Ecb:
      if (o.iv_length != 0) return "ECB takes no IV" + got(o.iv_length);
      break;
    case Sm4Mode::Cbc:
    case Sm4Mode::Cfb:
    case Sm4Mode::Ofb:
      if (o.iv_length != 16) return "the IV must be 16 bytes" + got(o.iv_length);
      break;
    case Sm4Mode::Ctr:
      if (o.iv_length != 16) return "the initial counter block must be 16 bytes" + got(o.iv_length);
      if (o.ctr_width != 32 && o.ctr_width != 128) {
        return "the counter width must be 32 or 128 bits, got " + std::to_string(o.ctr_width);
      }
      break;
    case Sm4Mode::Gcm:
      if (o.iv_length == 0) return "the GCM nonce must be at least 1 byte, got 0";
      if (o.tag_length < 4 || o.tag_length > 16) {
        return "the GCM tag must be 4 to 16 bytes" + got(o.tag_length);
      }
      break;
    case Sm4Mode::Ccm: {
      if (o.iv_length < 7 || o.iv_length > 13) {
        return "the CCM nonce must be 7 to 13 bytes" + got(o.iv_length);
      }
      if (o.tag_length < 4 || o.tag_length > 16 || o.tag_length % 2 != 0) {
        return "the CCM tag must be 4, 6, 8, 10, 12, 14 or 16 bytes" + got(o.tag_length);
      }
      // The length field holds 15 - nonce bytes.
      const std::size_t field = 15 - o.iv_length;
      if (field < 8 && (o.message_length >> (8 * field)) != 0) {
        return "the CCM message length " + std::to_string(o.message_length) + " does not fit the " +
               std::to_string(field) + "-byte length field of a " + std::to_string(o.iv_length) +
               "-byte nonce";
      }
      break;
    }
    case Sm4Mode::Xts:
      if (o.iv_length != 16) return "the XTS tweak must be 16 bytes" + got(o.iv_length);
      if (o.xts != Sm4XtsTweak::Gb && o.xts != Sm4XtsTweak::Ieee) return "unknown XTS tweak rule";
      break;
  }
  if ((o.mode == Sm4Mode::Ecb || o.mode == Sm4Mode::Cbc) && !is_padding(o.padding)) {
    return "unknown padding";
  }
  if (o.aad_length > 0) {
    if (!aead) return "only GCM and CCM take additional authenticated data";
    if (o.aad == nullptr) return "the additional authenticated data is missing";
  }
  return {};
}

// ---------------------------------------------------------------------------
// Sm4Cipher.

struct Sm4Cipher::State {
  Engine* engine = nullptr;

  void end() {
    delete engine;
    engine = nullptr;
  }
};

Sm4Cipher::Sm4Cipher() : state_(new (std::nothrow) State) {}

Sm4Cipher::~Sm4Cipher() {
  if (state_ != nullptr) state_->end();
  delete state_;
}

ResultCode Sm4Cipher::begin(const Sm4Options& options) {
  if (state_ == nullptr) return RC_NO_MEMORY;
  state_->end();
  if (!sm4_options_problem(options).empty()) return RC_BAD_ARGUMENT;
  return detail::guarded([&]() -> ResultCode {
    switch (options.mode) {
      case Sm4Mode::Gcm:
        state_->engine = sm4_detail::new_gcm_engine(options);
        break;
      case Sm4Mode::Ccm:
        state_->engine = sm4_detail::new_ccm_engine(options);
        break;
      case Sm4Mode::Xts:
        state_->engine = sm4_detail::new_xts_engine(options);
        break;
      default:
        state_->engine = sm4_detail::new_block_engine(options);
        break;
    }
    return state_->engine != nullptr ? RC_OK : RC_NO_MEMORY;
  });
}

ResultCode Sm4Cipher::update(const std::uint8_t* in, std::size_t length, std::uint8_t* out,
                             std::size_t* written) {
  if (written != nullptr) *written = 0;
  if (state_ == nullptr || state_->engine == nullptr || written == nullptr) return RC_BAD_ARGUMENT;
  if (length > 0 && (in == nullptr || out == nullptr)) return RC_BAD_ARGUMENT;
  if (length == 0) return RC_OK;
  Engine& engine = *state_->engine;
  ResultCode rc = RC_OK;
  if (out != in || engine.held() == 0) {
    // Distinct buffers, or the same one with nothing held back: the output
    // never runs ahead of the input.
    rc = engine.update(in, length, out, written);
  } else {
    // The same buffer while bytes are held back: the output runs up to
    // held() bytes ahead of the input and would overwrite input not yet
    // read. The input goes through a window that is always read at least
    // kMaxHeld bytes ahead of what is written.
    constexpr std::size_t kChunk = 4096;
    std::uint8_t window[kChunk + sm4_detail::kMaxHeld];
    std::size_t have = 0;  // bytes of in[i..] already in window
    std::size_t i = 0;
    std::size_t total = 0;
    while (i < length && rc == RC_OK) {
      const std::size_t k = std::min(kChunk, length - i);
      const std::size_t need = std::min(length - i, k + sm4_detail::kMaxHeld);
      std::memcpy(window + have, in + i + have, need - have);
      std::size_t w = 0;
      rc = engine.update(window, k, out + total, &w);
      total += w;
      std::memmove(window, window + k, need - k);
      have = need - k;
      i += k;
    }
    secure_wipe(window, sizeof(window));
    *written = total;
  }
  if (rc != RC_OK) state_->end();
  return rc;
}

ResultCode Sm4Cipher::finish(std::uint8_t* out, std::size_t* written) {
  if (written != nullptr) *written = 0;
  if (state_ == nullptr || state_->engine == nullptr || written == nullptr) return RC_BAD_ARGUMENT;
  if (out == nullptr && state_->engine->finish_bound() > 0) return RC_BAD_ARGUMENT;
  std::uint8_t none[1];
  const ResultCode rc = state_->engine->finish(out != nullptr ? out : none, written);
  state_->end();
  return rc;
}

std::size_t Sm4Cipher::update_bound(std::size_t length) const {
  if (state_ == nullptr || state_->engine == nullptr) return 0;
  return state_->engine->update_bound(length);
}

std::size_t Sm4Cipher::finish_bound() const {
  if (state_ == nullptr || state_->engine == nullptr) return 0;
  return state_->engine->finish_bound();
}

namespace {

// The most a whole message of |length| bytes gives under |o|.
std::size_t message_bound(const Sm4Options& o, std::size_t length) {
  switch (o.mode) {
    case Sm4Mode::Ecb:
    case Sm4Mode::Cbc:
      if (!o.encrypt || o.padding == Sm4Padding::None) return length;
      if (o.padding == Sm4Padding::Zero) return (length + 15) / 16 * 16;
      return length / 16 * 16 + 16;
    case Sm4Mode::Gcm:
    case Sm4Mode::Ccm:
      if (o.encrypt) return length + o.tag_length;
      return length > o.tag_length ? length - o.tag_length : 0;
    default:
      return length;
  }
}

}  // namespace

ResultCode sm4_crypt(const Sm4Options& options, const std::uint8_t* in, std::size_t length,
                     std::uint8_t* out, std::size_t* outLength) {
  if (outLength == nullptr || (in == nullptr && length > 0)) return RC_BAD_ARGUMENT;
  Sm4Cipher cipher;
  ResultCode rc = cipher.begin(options);
  if (rc != RC_OK) return rc;
  const std::size_t bound = message_bound(options, length);
  const detail::OutputRoom room = detail::size_query(out, outLength, bound);
  if (!room.room) return room.rc;
  std::size_t first = 0;
  std::size_t second = 0;
  rc = cipher.update(in, length, out, &first);
  if (rc == RC_OK) rc = cipher.finish(out + first, &second);
  if (rc != RC_OK) {
    secure_wipe(out, first + second);
    *outLength = 0;
    return rc;
  }
  *outLength = first + second;
  return RC_OK;
}

}  // namespace lumetra
