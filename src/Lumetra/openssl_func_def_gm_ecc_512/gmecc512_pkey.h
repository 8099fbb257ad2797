// ECC512 keys, signature values, key generation, signing and verification.
// Same contracts as the SM2 members (Lumetra/openssl_func_def/sm2_pkey.h) with
// 64-byte fields and 128-byte raw signatures.
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/evp.h>

#include "Lumetra/curve/registry.h"
#include "Lumetra/curve_types.h"
#include "Lumetra/result_code.h"

EVP_PKEY* GMECC512_PublicKeyFromXY(const std::uint8_t* x, const std::uint8_t* y);
int GMECC512_EncodeSignatureDER(const std::uint8_t* r, const std::uint8_t* s, std::uint8_t* out,
                                int* outLength);
int GMECC512_DecodeSignatureDER(const std::uint8_t* der, int derLength, std::uint8_t* r,
                                int* rLength, std::uint8_t* s, int* sLength);
int GMECC512_GenerateKeyPair(std::uint8_t* x, std::size_t* xLength, std::uint8_t* y,
                             std::size_t* yLength, std::uint8_t* d, std::size_t* dLength);
ResultCode GMECC512_Sign(const std::uint8_t* e, std::size_t eLength, const std::uint8_t* d,
                         std::uint8_t* signature);
ResultCode GMECC512_Verify(const std::uint8_t* e, std::size_t eLength,
                           const std::uint8_t* signature, std::size_t signatureLength,
                           const std::uint8_t* x, const std::uint8_t* y);
