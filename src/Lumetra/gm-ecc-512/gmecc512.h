// ECC512 curve primitives: point decoding, identity digest, key exchange, point check.
// Coordinates and scalars are 64 bytes, an uncompressed point 04 || x || y is
// 129 bytes.
//
// Result codes (Lumetra/result_code.h). Every ResultCode function here returns
// RC_CURVE_NOT_LOADED before looking at its arguments when the ECC512 group is
// not built (GMECC512_InitGroup); RC_NO_MEMORY when an allocation fails.
// Byte outputs are written only when the call succeeds.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>

#include <cstddef>
#include <cstdint>

#include "Lumetra/curve/registry.h"
#include "Lumetra/result_code.h"
#include "Lumetra/sm3.h"

// GMECC512_OctetsToPoint decodes a point octet string (02/03 compressed, 04
// uncompressed, 06/07 hybrid) into |point|, an existing point of the ECC512
// group. Affine forms are not tested for curve membership. RC_BAD_ARGUMENT for
// a missing argument, a zero or even length, an unknown tag, a coordinate
// longer than 64 bytes or a hybrid tag whose parity disagrees with y;
// RC_FAILED when OpenSSL refuses the coordinates (no square root).
ResultCode GMECC512_OctetsToPoint(std::size_t length, BN_CTX* ctx, const std::uint8_t* octets,
                                  EC_POINT* point);

// GMECC512_ComputeZ: Z = H(ENTL || ID || a || b || xG || yG || xA || yA)
// finalised with |type|: 64 bytes at |out| for ZY_FINAL_512 (signatures),
// 32 for ZY_FINAL_256 (key agreement). The public key is a point octet string
// of |pubLength| bytes. RC_BAD_ARGUMENT for a missing argument, a zero
// |pubLength|, an empty identity or one longer than 8191 bytes; the decoder's
// codes for the public key unchanged.
ResultCode GMECC512_ComputeZ(std::uint8_t* out, const std::uint8_t* pub, const std::uint8_t* id,
                             std::size_t idLength, std::size_t pubLength, ZyFinalType type);

// GMECC512_ComputeZM: e = ZY512(Z || M), Z computed with ZY_FINAL_512, for the
// 129-byte public key 04 || x || y; a null |msg| is the empty message. Size
// query: |*outLength| is the capacity in and 64 out; a null |out| stores 64
// and returns RC_OK, a capacity below 64 stores 64 and returns RC_NO_MEMORY
// (both before the key is read). RC_BAD_ARGUMENT for a missing identity, key
// or |outLength|, an empty identity; otherwise GMECC512_ComputeZ's codes.
ResultCode GMECC512_ComputeZM(const std::uint8_t* id, std::size_t idLength, const std::uint8_t* pub,
                              const std::uint8_t* msg, std::size_t msgLength, std::uint8_t* out,
                              std::size_t* outLength);

// GMECC512_KeyExchange: one party's side of the key agreement on ECC512.
// Points are 129-byte octet strings, scalars 64 bytes, Z values 32 bytes
// (GMECC512_ComputeZ with ZY_FINAL_256). Writes |keyLength| bytes of key (0
// writes none) and the two 32-byte confirmation values, only on success.
// RC_BAD_ARGUMENT for a negative |keyLength|, a missing scalar, point, Z value
// or output, or an own temporary or peer static point the decoder refuses;
// RC_FAILED when the peer's temporary point is missing or not on the curve, or
// the shared point is the point at infinity.
ResultCode GMECC512_KeyExchange(const std::uint8_t* ownTempPrivate,
                                const std::uint8_t* ownTempPublic, bool isInitiator,
                                const std::uint8_t* ownPrivate, const std::uint8_t* peerPublic,
                                const std::uint8_t* peerTempPublic, const std::uint8_t* ownZ,
                                const std::uint8_t* peerZ, std::uint8_t* keyOut,
                                std::uint8_t* confirm02Out, std::uint8_t* confirm03Out,
                                int keyLength);

// GMECC512_CheckPoint: true when the 129 octets at |point| (04 or 06/07
// forms) encode a point of the curve; false for anything else, a missing
// argument and an unbuilt group included.
bool GMECC512_CheckPoint(const std::uint8_t* point);
