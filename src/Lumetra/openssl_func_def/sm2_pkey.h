// SM2 keys, signature values, key generation, signing and verification.
// Private keys, coordinates and signature halves are 32 bytes, big-endian,
// left-padded; a raw signature is r || s (64 bytes).
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>

#include "Lumetra/curve/registry.h"
#include "Lumetra/curve_types.h"
#include "Lumetra/result_code.h"

// SM2_PublicKeyFromXY: a new EC key object (caller frees) whose public point is
// (x, y), 32 bytes each, set without a curve test. Null only when the key
// object itself cannot be created; it comes back empty on any later failure
// (missing coordinates, a coordinate not below p, the SM2 group not built).
EVP_PKEY* SM2_PublicKeyFromXY(const std::uint8_t* x, const std::uint8_t* y);

// SM2_EncodeSignatureDER: DER of SM2SIGN_DATA for r and s (32 bytes each) into
// |out|, length into |*outLength|. A null |out| stores the length only; |out|
// must hold it (at most 72 bytes). Needs no curve group. 0 success, -1 a
// missing argument or a value that cannot become a big number, -2 one that
// cannot become an INTEGER.
int SM2_EncodeSignatureDER(const std::uint8_t* r, const std::uint8_t* s, std::uint8_t* out,
                           int* outLength);

// SM2_DecodeSignatureDER: r and s as minimal big-endian bytes with their
// lengths. Needs no curve group. 0 success; -2 when the bytes are missing or
// not the SEQUENCE of two INTEGERs in DER (BER forms such as long or
// indefinite lengths, and bytes after the SEQUENCE, are refused); -1 for a
// missing output, or an INTEGER that is negative or longer than 32 bytes (the
// r and s buffers hold 32 bytes each).
int SM2_DecodeSignatureDER(const std::uint8_t* der, int derLength, std::uint8_t* r, int* rLength,
                           std::uint8_t* s, int* sLength);

// SM2_GenerateKeyPair: x, y and d, 32 bytes each, left-padded. The lengths are
// capacities in and 32 out. 0 success; -1 any failure (a capacity below 32,
// a missing argument, the SM2 group not built), with nothing written.
int SM2_GenerateKeyPair(std::uint8_t* x, std::size_t* xLength, std::uint8_t* y,
                        std::size_t* yLength, std::uint8_t* d, std::size_t* dLength);

// SM2_Sign: raw signature r || s (64 bytes) over the digest e (any non-zero
// length up to INT_MAX bytes, read as a big-endian number) with key d (32
// bytes). RC_OK; RC_CURVE_NOT_LOADED first when the SM2 group is not built;
// RC_BAD_ARGUMENT for a missing argument, an empty e or one longer than
// INT_MAX bytes, or d outside [1, n - 2]; RC_FAILED for a failing curve
// operation; RC_NO_MEMORY. |signature| is written only on success.
ResultCode SM2_Sign(const std::uint8_t* e, std::size_t eLength, const std::uint8_t* d,
                    std::uint8_t* signature);

// SM2_Verify: RC_OK valid; RC_VERIFY_MISMATCH well-formed but wrong;
// RC_BAD_ARGUMENT for a missing argument or form errors (length not 64, r or
// s out of [1, n-1], (r + s) mod n = 0, e empty or longer than INT_MAX bytes,
// a key coordinate not below p); RC_CURVE_NOT_LOADED first when the slot is
// empty; RC_FAILED when (x, y) cannot be used as a point or a curve operation
// fails; RC_NO_MEMORY.
ResultCode SM2_Verify(const std::uint8_t* e, std::size_t eLength, const std::uint8_t* signature,
                      std::size_t signatureLength, const std::uint8_t* x, const std::uint8_t* y);
