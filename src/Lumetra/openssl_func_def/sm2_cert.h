// SM2 certificate requests (PKCS #10) and X.509 v3 certificates.
#pragma once

#include <cstdint>

#include <openssl/x509.h>

#include "Lumetra/curve/registry.h"
#include "Lumetra/curve_types.h"
#include "Lumetra/x509_extensions.h"
#include "Lumetra/result_code.h"

// Output lengths of the functions below are in/out: the capacity of |out| in,
// the length written (or, when it does not fit, needed) out.

// Unsigned request for the public key (x, y). 0 success, -1 failure,
// RC_NO_MEMORY when the capacity is too small.
int OpenSSL_SM2CreateCSR(const CertSubjectInfo* subject, const std::uint8_t* x,
                         const std::uint8_t* y, std::uint8_t* out, int* outLength);
// Signs the request with d. |out| may be |request| itself.
ResultCode OpenSSL_SM2SignCSR(std::uint8_t* out, int* outLength, const std::uint8_t* request,
                              int requestLength, const std::uint8_t* d, int dLength);
// Checks the request's signature with the request's own public key.
ResultCode OpenSSL_SM2VerifyCSR(const std::uint8_t* request, int requestLength);

// Unsigned self-issued CA certificate from a request. 0, -1, or RC_BAD_ARGUMENT
// for a missing output buffer.
int OpenSSL_SM2CreateRootCert(const std::uint8_t* request, int requestLength, int days,
                              const std::uint8_t* serial, int serialLength, std::uint8_t* out,
                              int* outLength);
// Unsigned end-entity certificate under |root|; certUsage 0 signing, else encryption.
int OpenSSL_SM2CreateUserCert(int days, const std::uint8_t* request, int requestLength,
                              const std::uint8_t* root, int rootLength,
                              const std::uint8_t* serial, int serialLength, int certUsage,
                              std::uint8_t* out, int* outLength);
// Signs a certificate with the issuer key (x, y, d). |out| may be |cert|.
ResultCode OpenSSL_SM2SignCert(const std::uint8_t* cert, int certLength, const std::uint8_t* x,
                               const std::uint8_t* y, const std::uint8_t* d, int dLength,
                               std::uint8_t* out, int* outLength);
// RC_OK when the certificate's signature verifies with (x, y); -2 when the
// signature value is not a DER signature (an unsigned certificate).
int OpenSSL_SM2VerifyCert(const std::uint8_t* cert, int certLength, const std::uint8_t* x,
                          const std::uint8_t* y);
