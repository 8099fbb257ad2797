// SM2 curve primitives: point decoding, identity digest, key exchange, point check.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>

#include <cstddef>
#include <cstdint>

#include "Lumetra/curve/registry.h"
#include "Lumetra/curve_types.h"
#include "Lumetra/result_code.h"
#include "Lumetra/sm3.h"

// Result codes (Lumetra/result_code.h). Every ResultCode function here returns
// RC_CURVE_NOT_LOADED before looking at its arguments when the SM2 group is
// not built (SM2_InitGroup); RC_NO_MEMORY when an allocation fails. Byte
// outputs are written only when the call succeeds.

// SM2_OctetsToPoint decodes a point octet string (02/03 compressed, 04
// uncompressed, 06/07 hybrid) into |point|, an existing point of the SM2 group.
// Affine forms are not tested for curve membership. RC_BAD_ARGUMENT for a
// missing argument, a zero or even length, an unknown tag, a coordinate longer
// than 32 bytes or not below p, or a hybrid tag whose parity disagrees with y;
// RC_FAILED when OpenSSL refuses the coordinates (no square root); RC_NO_MEMORY.
ResultCode SM2_OctetsToPoint(std::size_t length, BN_CTX* ctx, const std::uint8_t* octets,
                             EC_POINT* point);

// SM2_ComputeZ: Z = SM3(ENTL || ID || a || b || xG || yG || xA || yA) into 32
// bytes at |out|. The public key is a point octet string of |pubLength| bytes
// (any form SM2_OctetsToPoint reads). RC_BAD_ARGUMENT for a missing argument,
// a zero |pubLength|, an empty identity or one longer than 8191 bytes; the
// decoder's codes for the public key unchanged.
ResultCode SM2_ComputeZ(std::uint8_t* out, const std::uint8_t* pub, const std::uint8_t* id,
                        std::size_t idLength, std::size_t pubLength);

// SM2_ComputeZM: e = SM3(Z || M) for the 65-byte public key 04 || x || y; a
// null |msg| is the empty message. Size query: |*outLength| is the capacity
// in and 32 out; a null |out| stores 32 and returns RC_OK, a capacity below 32
// stores 32 and returns RC_NO_MEMORY (both before the key is read).
// RC_BAD_ARGUMENT for a missing identity, key or |outLength|, an empty
// identity; otherwise SM2_ComputeZ's codes.
ResultCode SM2_ComputeZM(const std::uint8_t* id, std::size_t idLength, const std::uint8_t* pub,
                         const std::uint8_t* msg, std::size_t msgLength, std::uint8_t* out,
                         std::size_t* outLength);

// SM2_KeyExchange: one party's side of the SM2 key agreement (GB/T 32918.3).
// Points are 65-byte octet strings 04 || x || y, scalars 32 bytes, Z values 32
// bytes (SM2_ComputeZ). Writes a 16-byte key and the two 32-byte confirmation
// values, only on success. RC_BAD_ARGUMENT for a missing scalar, point, Z
// value or output, or an own temporary or peer static point the decoder
// refuses; RC_FAILED when the peer's temporary point is missing or not on the
// curve, or the shared point is the point at infinity.
ResultCode SM2_KeyExchange(const std::uint8_t* ownTempPrivate, const std::uint8_t* ownTempPublic,
                           bool isInitiator, const std::uint8_t* ownPrivate,
                           const std::uint8_t* peerPublic, const std::uint8_t* peerTempPublic,
                           const std::uint8_t* ownZ, const std::uint8_t* peerZ,
                           std::uint8_t* keyOut, std::uint8_t* confirm02Out,
                           std::uint8_t* confirm03Out);

// SM2_CheckPoint: true when the 65 octets at |point| (04 or 06/07 forms)
// encode a point of the curve; false for anything else, a missing argument
// and an unbuilt group included.
bool SM2_CheckPoint(const std::uint8_t* point);
