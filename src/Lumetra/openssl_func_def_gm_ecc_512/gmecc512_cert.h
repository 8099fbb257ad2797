// ECC512 certificate requests and certificates. Same contracts as
// Lumetra/openssl_func_def/sm2_cert.h with 64-byte fields and the ZY512 digest.
#pragma once

#include <cstdint>

#include "Lumetra/curve/registry.h"
#include "Lumetra/curve_types.h"
#include "Lumetra/result_code.h"

// Start of the sequence: the output is unsigned and goes to OpenSSL_GMECC512SignCSR next.
int OpenSSL_GMECC512CreateCSR(const CertSubjectInfo* subject, const std::uint8_t* x,
                              const std::uint8_t* y, std::uint8_t* out, int* outLength);
// d may be 1 to 64 bytes; a 63-byte key is read as if one zero byte stood before it.
ResultCode OpenSSL_GMECC512SignCSR(std::uint8_t* out, int* outLength,
                                   const std::uint8_t* request, int requestLength,
                                   const std::uint8_t* d, int dLength);
ResultCode OpenSSL_GMECC512VerifyCSR(const std::uint8_t* request, int requestLength);
// Needs a real output buffer, as a null one is refused instead of answered with a length.
int OpenSSL_GMECC512CreateRootCert(const std::uint8_t* request, int requestLength, int days,
                                   const std::uint8_t* serial, int serialLength,
                                   std::uint8_t* out, int* outLength);
// Pass a request that is already signed, because its own signature is verified first.
int OpenSSL_GMECC512CreateUserCert(int days, const std::uint8_t* request, int requestLength,
                                   const std::uint8_t* root, int rootLength,
                                   const std::uint8_t* serial, int serialLength, int certUsage,
                                   std::uint8_t* out, int* outLength);
// Last step for both kinds of certificate; for a root, x, y and d are the key pair of its own
// request.
ResultCode OpenSSL_GMECC512SignCert(const std::uint8_t* cert, int certLength,
                                    const std::uint8_t* x, const std::uint8_t* y,
                                    const std::uint8_t* d, int dLength, std::uint8_t* out,
                                    int* outLength);
// x and y are the issuer's public key, 64 bytes each.
int OpenSSL_GMECC512VerifyCert(const std::uint8_t* cert, int certLength, const std::uint8_t* x,
                               const std::uint8_t* y);
