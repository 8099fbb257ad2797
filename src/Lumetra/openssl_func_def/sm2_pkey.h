// SM2 keys, signature values, key generation, signing and verification.
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/asn1t.h>
#include <openssl/evp.h>

#include "Lumetra/curve/registry.h"
#include "Lumetra/result_code.h"

// Size of the scratch buffer the DER signature encoders write into.
inline constexpr int SIGN_DER_MAX = 2048;

// SM2SIGN_DATA ::= SEQUENCE { r INTEGER, s INTEGER }
struct SM2SIGN_DATA {
  ASN1_INTEGER* r;
  ASN1_INTEGER* s;
};
DECLARE_ASN1_FUNCTIONS(SM2SIGN_DATA)

// SM2_PublicKeyFromXY: a new EC key object (caller frees) whose public point is
// (x, y), 32 bytes each, set without a curve test. Null only when the key
// object itself cannot be created; it comes back empty on any later failure,
// a coordinate not below p included.
EVP_PKEY* SM2_PublicKeyFromXY(const std::uint8_t* x, const std::uint8_t* y);

// SM2_EncodeSignatureDER: DER of SM2SIGN_DATA for r and s (32 bytes each) into
// |out| (may be null; at most 72 bytes), length into |*outLength|. 0 success,
// -1 a value cannot become a big number, -2 it cannot become an INTEGER.
int SM2_EncodeSignatureDER(const std::uint8_t* r, const std::uint8_t* s, std::uint8_t* out,
                           int* outLength);

// SM2_DecodeSignatureDER: r and s as minimal big-endian bytes with their
// lengths. 0 success, -2 not the SEQUENCE in DER (BER forms such as long or
// indefinite lengths, and bytes after the SEQUENCE, are refused), -1 an
// INTEGER cannot be read. The r and s buffers must hold 32 bytes each; a
// longer value is refused with -1.
int SM2_DecodeSignatureDER(const std::uint8_t* der, int derLength, std::uint8_t* r,
                           int* rLength, std::uint8_t* s, int* sLength);

// SM2_GenerateKeyPair: x, y and d, 32 bytes each, left-padded. The lengths are
// capacities in and 32 out. 0 success, -1 any failure (nothing written).
int SM2_GenerateKeyPair(std::uint8_t* x, std::size_t* xLength, std::uint8_t* y,
                        std::size_t* yLength, std::uint8_t* d, std::size_t* dLength);

// SM2_Sign: raw signature r || s (64 bytes) over the digest e with key d (32 bytes).
// RC_BAD_ARGUMENT for a missing argument, an empty e or one longer than
// INT_MAX bytes, or d outside [1, n - 2]; RC_CURVE_NOT_LOADED first when the
// slot is empty.
ResultCode SM2_Sign(const std::uint8_t* e, std::size_t eLength, const std::uint8_t* d,
                    std::uint8_t* signature);

// SM2_Verify: RC_OK valid; RC_VERIFY_MISMATCH well-formed but wrong;
// RC_BAD_ARGUMENT for form errors (length not 64, r or s out of [1, n-1],
// (r + s) mod n = 0, e empty or longer than INT_MAX bytes, a key coordinate
// not below p); RC_CURVE_NOT_LOADED first when the slot is empty.
ResultCode SM2_Verify(const std::uint8_t* e, std::size_t eLength, const std::uint8_t* signature,
                      std::size_t signatureLength, const std::uint8_t* x, const std::uint8_t* y);
