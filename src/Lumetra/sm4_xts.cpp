// SM4-XTS over one data unit: the key is K1 (data) || K2 (tweak), the first
// tweak T_0 = E_K2(iv), and block j is
//   C_j = E_K1(P_j ^ T_j) ^ T_j,   T_{j+1} = T_j * x in GF(2^128),
// with x multiplied in by either convention (see Sm4XtsTweak). A last partial
// block P_m of r bytes steals from the block before (ciphertext stealing):
//   CC = E_K1(P_{m-1} ^ T_{m-1}) ^ T_{m-1},  C_m = CC[0..r),
//   C_{m-1} = E_K1((P_m || CC[r..16)) ^ T_m) ^ T_m;
// decryption undoes it with T_m before T_{m-1}.
#include <algorithm>
#include <cstring>
#include <new>

#include "Lumetra/sm4_modes_internal.h"

namespace lumetra::sm4_detail {

namespace {

// IEEE 1619: the tweak is a little-endian 128-bit number; shift left,
// feedback 0x87 into the lowest byte.
void next_tweak_ieee(std::uint8_t t[16]) {
  std::uint64_t lo = load_le64(t), hi = load_le64(t + 8);
  const std::uint64_t carry = hi >> 63;
  hi = (hi << 1) | (lo >> 63);
  lo = (lo << 1) ^ (0x87 & (0 - carry));
  store_le64(t, lo);
  store_le64(t + 8, hi);
}

// GB/T 17964-2021: the tweak's bits in big-endian order, the first bit the
// lowest coefficient (as in GCM); shift right, feedback 0xE1 into the first
// byte.
void next_tweak_gb(std::uint8_t t[16]) {
  std::uint64_t a = load_be64(t), b = load_be64(t + 8);
  const std::uint64_t carry = b & 1;
  b = (b >> 1) | (a << 63);
  a = (a >> 1) ^ (std::uint64_t{0xE1} << 56 & (0 - carry));
  store_be64(t, a);
  store_be64(t + 8, b);
}

// The next |m| tweaks into |out| and |t| advanced past them, in 64-bit
// words (the same steps as next_tweak_ieee and next_tweak_gb).
void tweak_run_ieee(std::uint8_t t[16], std::uint8_t* out, std::size_t m) {
  std::uint64_t lo = load_le64(t), hi = load_le64(t + 8);
  for (std::size_t j = 0; j < m; ++j) {
    store_le64(out + 16 * j, lo);
    store_le64(out + 16 * j + 8, hi);
    const std::uint64_t carry = hi >> 63;
    hi = (hi << 1) | (lo >> 63);
    lo = (lo << 1) ^ (0x87 & (0 - carry));
  }
  store_le64(t, lo);
  store_le64(t + 8, hi);
}

void tweak_run_gb(std::uint8_t t[16], std::uint8_t* out, std::size_t m) {
  std::uint64_t a = load_be64(t), b = load_be64(t + 8);
  for (std::size_t j = 0; j < m; ++j) {
    store_be64(out + 16 * j, a);
    store_be64(out + 16 * j + 8, b);
    const std::uint64_t carry = b & 1;
    b = (b >> 1) | (a << 63);
    a = (a >> 1) ^ (std::uint64_t{0xE1} << 56 & (0 - carry));
  }
  store_be64(t, a);
  store_be64(t + 8, b);
}

class XtsEngine final : public Engine {
 public:
  explicit XtsEngine(const Sm4Options& o)
      : encrypt_(o.encrypt), next_(o.xts == Sm4XtsTweak::Ieee ? next_tweak_ieee : next_tweak_gb) {
    Sm4Key k1, k2;
    sm4_set_key(o.key, &k1);
    sm4_set_key(o.key + 16, &k2);
    if (encrypt_) {
      std::memcpy(rk_, k1.rk, sizeof(rk_));
    } else {
      reverse_keys(k1.rk, rk_);
    }
    active().blocks(k2.rk, o.iv, tweak_, 1);
    secure_wipe(&k1, sizeof(k1));
    secure_wipe(&k2, sizeof(k2));
  }

  ~XtsEngine() override {
    secure_wipe(rk_, sizeof(rk_));
    secure_wipe(tweak_, sizeof(tweak_));
    secure_wipe(buf_, sizeof(buf_));
  }

  ResultCode update(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                    std::size_t* written) override {
    const std::size_t total = fill_ + n;
    std::size_t process = total - keep(total);
    *written = process;
    // Blocks made of held bytes, completed from |in| where they run short.
    while (process > 0 && fill_ > 0) {
      std::uint8_t block[16];
      const std::size_t from_buf = std::min<std::size_t>(fill_, 16);
      std::memcpy(block, buf_, from_buf);
      std::memmove(buf_, buf_ + from_buf, fill_ - from_buf);
      fill_ -= from_buf;
      const std::size_t from_in = 16 - from_buf;
      std::memcpy(block + from_buf, in, from_in);
      in += from_in;
      n -= from_in;
      run_blocks(block, out, 1);
      secure_wipe(block, sizeof(block));
      out += 16;
      process -= 16;
    }
    if (process > 0) {
      run_blocks(in, out, process / 16);
      in += process;
      n -= process;
    }
    std::memcpy(buf_ + fill_, in, n);
    fill_ += n;
    return RC_OK;
  }

  ResultCode finish(std::uint8_t* out, std::size_t* written) override {
    *written = 0;
    if (fill_ < 16) return RC_BAD_ARGUMENT;  // XTS needs a whole block
    if (fill_ == 16) {
      run_blocks(buf_, out, 1);
      *written = 16;
      return RC_OK;
    }
    const std::size_t r = fill_ - 16;
    std::uint8_t t_prev[16], t_last[16], cc[16];
    std::memcpy(t_prev, tweak_, 16);
    next_(tweak_);
    std::memcpy(t_last, tweak_, 16);
    // Encryption: CC from P_{m-1} under T_{m-1}; decryption: PP from C_{m-1}
    // under T_m.
    one_block(buf_, cc, encrypt_ ? t_prev : t_last);
    std::uint8_t last[16];
    std::memcpy(last, buf_ + 16, r);
    std::memcpy(last + r, cc + r, 16 - r);
    std::memcpy(out + 16, cc, r);
    one_block(last, out, encrypt_ ? t_last : t_prev);
    *written = fill_;
    secure_wipe(t_prev, sizeof(t_prev));
    secure_wipe(t_last, sizeof(t_last));
    secure_wipe(cc, sizeof(cc));
    secure_wipe(last, sizeof(last));
    return RC_OK;
  }

  std::size_t update_bound(std::size_t n) const override {
    const std::size_t total = fill_ + n;
    return total - keep(total);
  }

  std::size_t finish_bound() const override { return fill_ >= 16 ? fill_ : 0; }

  std::size_t held() const override { return fill_; }

 private:
  // What stays held of |total| bytes: all while under a block, else the
  // last whole block and the partial one after it, which stealing may join.
  static std::size_t keep(std::size_t total) {
    if (total < 16) return total;
    return 16 + total % 16;
  }

  void one_block(const std::uint8_t in[16], std::uint8_t out[16], const std::uint8_t t[16]) {
    std::uint8_t x[16];
    xor_block(x, in, t);
    active().blocks(rk_, x, x, 1);
    xor_block(out, x, t);
    secure_wipe(x, sizeof(x));
  }

  // |count| whole blocks, a batch at a time; |out| may be |in|.
  void run_blocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    const Path& path = active();
    std::uint8_t tweaks[16 * kBatchBlocks];
    std::uint8_t tmp[16 * kBatchBlocks];
    const std::size_t batch = batch_blocks(path);
    while (count > 0) {
      const std::size_t m = std::min(count, batch);
      if (next_ == next_tweak_ieee) {
        tweak_run_ieee(tweak_, tweaks, m);
      } else {
        tweak_run_gb(tweak_, tweaks, m);
      }
      xor_bytes(tmp, in, tweaks, 16 * m);
      path.blocks(rk_, tmp, tmp, m);
      xor_bytes(out, tmp, tweaks, 16 * m);
      in += 16 * m;
      out += 16 * m;
      count -= m;
    }
    secure_wipe(tweaks, sizeof(tweaks));
    secure_wipe(tmp, sizeof(tmp));
  }

  bool encrypt_;
  void (*next_)(std::uint8_t t[16]);
  std::uint32_t rk_[32];
  std::uint8_t tweak_[16];     // the tweak of the next block
  std::uint8_t buf_[32] = {};  // held bytes: under two blocks
  std::size_t fill_ = 0;
};

}  // namespace

Engine* new_xts_engine(const Sm4Options& options) { return new (std::nothrow) XtsEngine(options); }

}  // namespace lumetra::sm4_detail
