// SM4-CMAC (NIST SP 800-38B): a CBC-MAC whose last block is XORed with a
// subkey before it is enciphered,
//   L = E(0^128),  K1 = dbl(L),  K2 = dbl(K1),
//   dbl(X) = X << 1, XOR 0x87 into the last byte when the top bit was set;
// the last block is M_n ^ K1 when whole, (M_n || 0x80 || 0...) ^ K2 when
// partial or when the message is empty. The last block is held back until
// more data shows that it is not the last.
#include <algorithm>
#include <cstring>

#include "Lumetra/mac.h"
#include "Lumetra/sm4_modes_internal.h"

namespace lumetra {

namespace {

using sm4_detail::secure_wipe;
using sm4_detail::xor_block;

void double_block(const std::uint8_t in[16], std::uint8_t out[16]) {
  const std::uint8_t carry = static_cast<std::uint8_t>(in[0] >> 7);
  for (int i = 0; i < 15; ++i) out[i] = static_cast<std::uint8_t>((in[i] << 1) | (in[i + 1] >> 7));
  out[15] = static_cast<std::uint8_t>((in[15] << 1) ^ (0x87 & (0 - carry)));
}

}  // namespace

Sm4Cmac::Sm4Cmac() = default;

Sm4Cmac::~Sm4Cmac() {
  secure_wipe(&key_, sizeof(key_));
  secure_wipe(k1_, sizeof(k1_));
  secure_wipe(k2_, sizeof(k2_));
  secure_wipe(x_, sizeof(x_));
  secure_wipe(buffer_, sizeof(buffer_));
}

ResultCode Sm4Cmac::begin(const std::uint8_t* key, std::size_t keyLength) {
  if (key == nullptr || keyLength != SM4_KEY_SIZE) return RC_BAD_ARGUMENT;
  sm4_set_key(key, &key_);
  std::uint8_t l[16] = {};
  sm4_encrypt_block(key_, l, l);
  double_block(l, k1_);
  double_block(k1_, k2_);
  secure_wipe(l, sizeof(l));
  std::memset(x_, 0, sizeof(x_));
  std::memset(buffer_, 0, sizeof(buffer_));
  fill_ = 0;
  return RC_OK;
}

void Sm4Cmac::update(const std::uint8_t* data, std::size_t length) {
  if (data == nullptr || length == 0) return;
  const sm4_detail::Path& path = sm4_detail::active();
  // Complete the held block; it is not the last when more data follows.
  if (fill_ < 16) {
    const std::size_t take = std::min(length, 16 - fill_);
    std::memcpy(buffer_ + fill_, data, take);
    fill_ += take;
    data += take;
    length -= take;
  }
  if (length == 0) return;
  xor_block(x_, x_, buffer_);
  path.blocks(key_.rk, x_, x_, 1);
  // Whole blocks while more than one block remains.
  while (length > 16) {
    xor_block(x_, x_, data);
    path.blocks(key_.rk, x_, x_, 1);
    data += 16;
    length -= 16;
  }
  std::memcpy(buffer_, data, length);
  fill_ = length;
}

void Sm4Cmac::finish(std::uint8_t out[SM4_CMAC_LENGTH]) {
  std::uint8_t last[16];
  if (fill_ == 16) {
    xor_block(last, buffer_, k1_);
  } else {
    std::memcpy(last, buffer_, fill_);
    last[fill_] = 0x80;
    std::memset(last + fill_ + 1, 0, 15 - fill_);
    xor_block(last, last, k2_);
  }
  xor_block(x_, x_, last);
  sm4_encrypt_block(key_, x_, out);
  secure_wipe(last, sizeof(last));
  // Ready for another message under the same key.
  std::memset(x_, 0, sizeof(x_));
  secure_wipe(buffer_, sizeof(buffer_));
  fill_ = 0;
}

ResultCode sm4_cmac(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* data,
                    std::size_t length, std::uint8_t out[SM4_CMAC_LENGTH]) {
  if (out == nullptr || (data == nullptr && length > 0)) return RC_BAD_ARGUMENT;
  Sm4Cmac mac;
  const ResultCode rc = mac.begin(key, keyLength);
  if (rc != RC_OK) return rc;
  mac.update(data, length);
  mac.finish(out);
  return RC_OK;
}

}  // namespace lumetra
