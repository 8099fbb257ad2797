// ECC512 public-key encryption: the ciphertext is C1 || C2 || C3, with C1 the
// 129-byte point 04 || x1 || y1, C2 as long as the message and C3 32 bytes;
// the ZY256 digest serves the key derivation and C3.
//
// Result codes (Lumetra/result_code.h): RC_OK; RC_CURVE_NOT_LOADED when the
// ECC512 group is not built (GMECC512_InitGroup); RC_BAD_ARGUMENT for a missing
// argument or a malformed input (as below); RC_NO_MEMORY for an allocation
// failure or, under the size-query rule, a capacity below the result;
// RC_FAILED when a curve operation or the random generator fails, or a
// ciphertext does not decrypt.
//
// Size-query rule: |*outLength| is the capacity of |out| on entry and the
// length needed or written on return. A null |out| stores the length and
// returns RC_OK; a capacity below it stores the length and returns
// RC_NO_MEMORY. |out| is written only when the call succeeds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Lumetra/curve/registry.h"
#include "Lumetra/result_code.h"

// GMECC512_Encrypt: C1 || C2 || C3 of |msg| under the public key (x, y), 64
// bytes each: |msgLength| + 161 bytes. The group is tested first.
// RC_BAD_ARGUMENT for a missing argument, an empty message or one longer than
// INT_MAX bytes, and (after the size query) for (x, y) not a point of the
// curve.
ResultCode GMECC512_Encrypt(const std::uint8_t* msg, std::size_t msgLength, const std::uint8_t* x,
                            const std::uint8_t* y, std::uint8_t* out, std::size_t* outLength);

// GMECC512_Decrypt: the plaintext of a C1 || C2 || C3 ciphertext under d (64
// bytes): |cipherLength| - 161 bytes. Arguments and the size query are handled
// before the group is tested. RC_BAD_ARGUMENT for a missing argument, a
// ciphertext shorter than 161 bytes or an empty C2; RC_FAILED when C1 is not a
// point of the curve, the key is wrong or any byte of C2 or C3 was changed.
ResultCode GMECC512_Decrypt(const std::uint8_t* cipher, std::size_t cipherLength,
                            const std::uint8_t* d, std::uint8_t* out, std::size_t* outLength);

// The pages' forms: the operation into a scratch buffer of the size it asks
// for, copied to |out|. RC_FAILED for a missing message (ciphertext) or key;
// RC_BAD_ARGUMENT without |outLength|; otherwise the operation's codes. A null
// |out| runs the whole operation and stores the length (a ciphertext that
// does not decrypt fails even then); a capacity below the result stores the
// length and returns RC_NO_MEMORY.
ResultCode GMECC512_EncryptMessage(const std::uint8_t* msg, const std::uint8_t* x,
                                   const std::uint8_t* y, std::size_t msgLength, std::uint8_t* out,
                                   std::size_t* outLength);
ResultCode GMECC512_DecryptMessage(const std::uint8_t* cipher, const std::uint8_t* d,
                                   std::size_t cipherLength, std::uint8_t* out,
                                   std::size_t* outLength);
