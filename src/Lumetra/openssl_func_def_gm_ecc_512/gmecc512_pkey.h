// ECC512 keys, signature values, key generation, signing and verification.
// Private keys, coordinates and signature halves are 64 bytes, big-endian,
// left-padded; a raw signature is r || s (128 bytes).
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>

#include "Lumetra/curve/registry.h"
#include "Lumetra/curve_types.h"
#include "Lumetra/result_code.h"

// GMECC512_PublicKeyFromXY: a new EC key object (caller frees) whose public
// point is (x, y), 64 bytes each, set without a curve test. Null only when the
// key object itself cannot be created; it comes back empty on any later
// failure (missing coordinates, the ECC512 group not built).
EVP_PKEY* GMECC512_PublicKeyFromXY(const std::uint8_t* x, const std::uint8_t* y);

// GMECC512_EncodeSignatureDER: DER of GMECC512SIGN_DATA for r and s (64 bytes
// each) into |out|, length into |*outLength|. A null |out| stores the length
// only; |out| must hold it (at most 137 bytes). Needs no curve group. 0
// success, -1 a missing argument or a value that cannot become a big number,
// -2 one that cannot become an INTEGER.
int GMECC512_EncodeSignatureDER(const std::uint8_t* r, const std::uint8_t* s, std::uint8_t* out,
                                int* outLength);

// GMECC512_DecodeSignatureDER: r and s as minimal big-endian bytes with their
// lengths. Needs no curve group. 0 success; -2 when the bytes are missing or
// not the SEQUENCE of two INTEGERs; -1 for a missing output, or an INTEGER
// that is negative or longer than 64 bytes (the r and s buffers hold 64 bytes
// each).
int GMECC512_DecodeSignatureDER(const std::uint8_t* der, int derLength, std::uint8_t* r,
                                int* rLength, std::uint8_t* s, int* sLength);

// GMECC512_GenerateKeyPair: x, y and d, 64 bytes each, left-padded. The
// lengths are capacities in and 64 out. 0 success; -1 any failure (a capacity
// below 64, a missing argument, the ECC512 group not built), with nothing
// written.
int GMECC512_GenerateKeyPair(std::uint8_t* x, std::size_t* xLength, std::uint8_t* y,
                             std::size_t* yLength, std::uint8_t* d, std::size_t* dLength);

// GMECC512_Sign: raw signature r || s (128 bytes) over the digest e (any
// non-zero length, read as a big-endian number; GMECC512_ComputeZM gives 64
// bytes) with key d (64 bytes). RC_OK; RC_CURVE_NOT_LOADED first when the
// ECC512 group is not built; RC_BAD_ARGUMENT for a missing argument or an
// empty e; RC_FAILED for d = n - 1 (no inverse of 1 + d) or a failing curve
// operation; RC_NO_MEMORY. |signature| is written only on success.
ResultCode GMECC512_Sign(const std::uint8_t* e, std::size_t eLength, const std::uint8_t* d,
                         std::uint8_t* signature);

// GMECC512_Verify: RC_OK valid; RC_VERIFY_MISMATCH well-formed but wrong;
// RC_BAD_ARGUMENT for a missing argument, an empty e or form errors (length
// not 128, r or s out of [1, n-1], (r + s) mod n = 0); RC_CURVE_NOT_LOADED
// first when the slot is empty; RC_FAILED when (x, y) cannot be used as a
// point or a curve operation fails; RC_NO_MEMORY.
ResultCode GMECC512_Verify(const std::uint8_t* e, std::size_t eLength,
                           const std::uint8_t* signature, std::size_t signatureLength,
                           const std::uint8_t* x, const std::uint8_t* y);
