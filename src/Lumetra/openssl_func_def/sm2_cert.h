// SM2 certificate requests (PKCS #10) and X.509 v3 certificates, signed
// over e = SM3(Z || toBeSigned) with Z of the identity 1234567812345678
// and the signer's key; keys and private keys are 32-byte fields.
#pragma once

#include <openssl/x509.h>

#include <cstdint>

#include "Lumetra/curve/registry.h"
#include "Lumetra/curve_types.h"
#include "Lumetra/result_code.h"
#include "Lumetra/x509_extensions.h"

// Result codes (Lumetra/result_code.h; RC_FAILED is -1): RC_OK (0);
// RC_BAD_ARGUMENT for a missing argument or a private key that is empty or
// longer than 32 bytes; RC_FAILED for a request or certificate that OpenSSL
// cannot parse or whose key cannot be read, and for a failed construction;
// RC_CURVE_NOT_LOADED when a signature is made or checked while the
// SM2 group is not built (SM2_InitGroup); RC_VERIFY_MISMATCH for a
// well-formed signature that does not verify; RC_NO_MEMORY as below.
//
// Size-query rule for the outputs: |*outLength| is the capacity of |out| on
// entry and the length written (or needed) on return. A null |out| stores the
// length needed and returns RC_OK; a capacity below it stores that length and
// returns RC_NO_MEMORY, writing nothing. For the signers the length needed is
// a bound that any signature fits, so a retry with it succeeds.

// Unsigned request for the public key (x, y). Without the SM2 group the key
// cannot be set and the result is RC_FAILED.
int OpenSSL_SM2CreateCSR(const CertSubjectInfo* subject, const std::uint8_t* x,
                         const std::uint8_t* y, std::uint8_t* out, int* outLength);
// Signs the request with d (1 to 32 bytes, a shorter key left-padded). |out|
// may be |request| itself.
ResultCode OpenSSL_SM2SignCSR(std::uint8_t* out, int* outLength, const std::uint8_t* request,
                              int requestLength, const std::uint8_t* d, int dLength);
// Checks the request's signature with the request's own public key: RC_OK,
// RC_VERIFY_MISMATCH, RC_BAD_ARGUMENT for a signature value out of range (an
// unsigned request included). A signature BIT STRING of exactly 64 bytes is
// taken as raw r || s over SM3 of the request info, without Z.
ResultCode OpenSSL_SM2VerifyCSR(const std::uint8_t* request, int requestLength);

// Unsigned self-issued CA certificate from a request (its signature is not
// checked). RC_BAD_ARGUMENT for a missing output buffer: no size query here.
int OpenSSL_SM2CreateRootCert(const std::uint8_t* request, int requestLength, int days,
                              const std::uint8_t* serial, int serialLength, std::uint8_t* out,
                              int* outLength);
// Unsigned end-entity certificate under |root|; certUsage 0 signing, else
// encryption. RC_FAILED unless the request's own signature verifies.
int OpenSSL_SM2CreateUserCert(int days, const std::uint8_t* request, int requestLength,
                              const std::uint8_t* root, int rootLength, const std::uint8_t* serial,
                              int serialLength, int certUsage, std::uint8_t* out, int* outLength);
// Signs a certificate with the issuer key (x, y, d), d 1 to 32 bytes. |out|
// may be |cert|.
ResultCode OpenSSL_SM2SignCert(const std::uint8_t* cert, int certLength, const std::uint8_t* x,
                               const std::uint8_t* y, const std::uint8_t* d, int dLength,
                               std::uint8_t* out, int* outLength);
// RC_OK when the certificate's signature verifies with (x, y);
// RC_VERIFY_MISMATCH when it does not; -2 when the signature value is not a
// DER signature (an unsigned certificate), -1 (RC_FAILED) when an INTEGER in
// it is negative or longer than 32 bytes or the certificate does not parse.
int OpenSSL_SM2VerifyCert(const std::uint8_t* cert, int certLength, const std::uint8_t* x,
                          const std::uint8_t* y);
