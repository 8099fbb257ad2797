// Message authentication codes: HMAC-SM3 (RFC 2104 over SM3) and SM4-CMAC
// (NIST SP 800-38B), each streaming, and a comparison of MACs that takes the
// same time wherever they differ.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Lumetra/result_code.h"
#include "Lumetra/sm3.h"
#include "Lumetra/sm4.h"

namespace lumetra {

inline constexpr std::size_t HMAC_SM3_LENGTH = 32;
inline constexpr std::size_t SM4_CMAC_LENGTH = 16;

// HMAC-SM3 keyed with a key of any length (keys longer than 64 bytes are
// digested first). The key is absorbed into the inner and outer chaining
// values once; finish may be followed by reset() to MAC another message with
// the same key.
class HmacSm3 {
 public:
  HmacSm3(const std::uint8_t* key, std::size_t keyLength);
  ~HmacSm3();
  HmacSm3(const HmacSm3&) = default;
  HmacSm3& operator=(const HmacSm3&) = default;

  void update(const std::uint8_t* data, std::size_t length);
  void finish(std::uint8_t out[HMAC_SM3_LENGTH]);
  void reset();  // back to the keyed start

  struct Keyed {
    SM3_CTX inner;  // after the 64 bytes of key XOR ipad
    SM3_CTX outer;  // after the 64 bytes of key XOR opad
  };

 private:
  Keyed keyed_;
  SM3_CTX running_;
};

// One-shot HMAC-SM3. RC_BAD_ARGUMENT for a null pointer with a non-zero
// length or a null |out|.
ResultCode hmac_sm3(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* data,
                    std::size_t length, std::uint8_t out[HMAC_SM3_LENGTH]);

// SM4-CMAC with a 16-byte key.
class Sm4Cmac {
 public:
  Sm4Cmac();
  ~Sm4Cmac();
  Sm4Cmac(const Sm4Cmac&) = delete;
  Sm4Cmac& operator=(const Sm4Cmac&) = delete;

  // RC_BAD_ARGUMENT for a null key or a length other than 16.
  ResultCode begin(const std::uint8_t* key, std::size_t keyLength);
  void update(const std::uint8_t* data, std::size_t length);
  void finish(std::uint8_t out[SM4_CMAC_LENGTH]);

 private:
  Sm4Key key_{};
  std::uint8_t k1_[16]{}, k2_[16]{};
  std::uint8_t x_[16]{};       // the running CBC value
  std::uint8_t buffer_[16]{};  // the last block, held until it is known not to be the last
  std::size_t fill_ = 0;
};

ResultCode sm4_cmac(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* data,
                    std::size_t length, std::uint8_t out[SM4_CMAC_LENGTH]);

// equal_in_constant_time compares |length| bytes in time that depends only on
// |length|.
bool equal_in_constant_time(const std::uint8_t* a, const std::uint8_t* b, std::size_t length);

}  // namespace lumetra
