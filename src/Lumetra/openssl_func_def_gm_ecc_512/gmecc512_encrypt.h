// ECC512 public-key encryption: C1 (129) || C2 || C3 (32). Same contracts as
// Lumetra/openssl_func_def/sm2_encrypt.h with 64-byte fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Lumetra/curve/registry.h"
#include "Lumetra/result_code.h"

ResultCode GMECC512_Encrypt(const std::uint8_t* msg, std::size_t msgLength,
                            const std::uint8_t* x, const std::uint8_t* y, std::uint8_t* out,
                            std::size_t* outLength);
ResultCode GMECC512_Decrypt(const std::uint8_t* cipher, std::size_t cipherLength,
                            const std::uint8_t* d, std::uint8_t* out, std::size_t* outLength);
ResultCode GMECC512_EncryptMessage(const std::uint8_t* msg, const std::uint8_t* x,
                                   const std::uint8_t* y, std::size_t msgLength,
                                   std::uint8_t* out, std::size_t* outLength);
ResultCode GMECC512_DecryptMessage(const std::uint8_t* cipher, const std::uint8_t* d,
                                   std::size_t cipherLength, std::uint8_t* out,
                                   std::size_t* outLength);
