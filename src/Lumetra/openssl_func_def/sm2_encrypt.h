// SM2 public-key encryption: ciphertext C1 || C2 || C3.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Lumetra/curve/registry.h"
#include "Lumetra/result_code.h"

// SM2_Encrypt: C1 (65) || C2 (mlen) || C3 (32) under the public key (x, y).
// |*outLength| is the capacity in; the length needed or written out. A null
// |out| is a size query; a capacity too small gives RC_NO_MEMORY.
ResultCode SM2_Encrypt(const std::uint8_t* msg, std::size_t msgLength, const std::uint8_t* x,
                       const std::uint8_t* y, std::uint8_t* out, std::size_t* outLength);

// SM2_Decrypt: the plaintext of a C1 || C2 || C3 ciphertext under d (32 bytes).
// RC_BAD_ARGUMENT for d outside [1, n - 2]; RC_FAILED when C1 is not a point
// of the curve (a coordinate not below p included) or the check digest fails.
ResultCode SM2_Decrypt(const std::uint8_t* cipher, std::size_t cipherLength,
                       const std::uint8_t* d, std::uint8_t* out, std::size_t* outLength);

// Wrappers that run the operation into a scratch buffer and copy the result.
ResultCode SM2_EncryptMessage(const std::uint8_t* msg, const std::uint8_t* x,
                              const std::uint8_t* y, std::size_t msgLength, std::uint8_t* out,
                              std::size_t* outLength);
ResultCode SM2_DecryptMessage(const std::uint8_t* cipher, const std::uint8_t* d,
                              std::size_t cipherLength, std::uint8_t* out,
                              std::size_t* outLength);
