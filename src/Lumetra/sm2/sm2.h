// SM2 curve primitives: point decoding, identity digest, key exchange, point check.
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/bn.h>
#include <openssl/ec.h>

#include "Lumetra/curve/registry.h"
#include "Lumetra/result_code.h"
#include "Lumetra/sm3.h"

// The identity used when the caller offers none: "1234567812345678" (ENTL 00 80).
inline constexpr char SM2_DEFAULT_USER_ID[] = "1234567812345678";
inline constexpr std::size_t SM2_DEFAULT_USER_ID_LENGTH = 16;

// SM2_OctetsToPoint decodes a point octet string (02/03 compressed, 04
// uncompressed, 06/07 hybrid) into |point|, an existing point of the SM2 group.
// Affine forms are not tested for curve membership. RC_BAD_ARGUMENT for a
// missing argument, a zero or even length, an unknown tag, a coordinate longer
// than 32 bytes or not below p, or a hybrid tag whose parity disagrees with y;
// RC_FAILED when OpenSSL refuses the coordinates (no square root); RC_NO_MEMORY.
ResultCode SM2_OctetsToPoint(std::size_t length, BN_CTX* ctx, const std::uint8_t* octets,
                             EC_POINT* point);

// SM2_ComputeZ: Z = SM3(ENTL || ID || a || b || xG || yG || xA || yA) into 32
// bytes at |out|. The public key is an octet string of |pubLength| bytes.
ResultCode SM2_ComputeZ(std::uint8_t* out, const std::uint8_t* pub, const std::uint8_t* id,
                        std::size_t idLength, std::size_t pubLength);

// SM2_ComputeZM: e = SM3(Z || M) for the 65-byte public key 04 || x || y.
// |*outLength| is the capacity in, 32 out (size query when |out| is null;
// RC_NO_MEMORY when the capacity is below 32).
ResultCode SM2_ComputeZM(const std::uint8_t* id, std::size_t idLength, const std::uint8_t* pub,
                         const std::uint8_t* msg, std::size_t msgLength, std::uint8_t* out,
                         std::size_t* outLength);

// SM2_KeyExchange: one party's side of the SM2 key agreement (GB/T 32918.3).
// Points are 65-byte octet strings, scalars 32 bytes, Z values 32 bytes. Writes
// a 16-byte key and the two 32-byte confirmation values, only on success.
ResultCode SM2_KeyExchange(const std::uint8_t* ownTempPrivate, const std::uint8_t* ownTempPublic,
                           bool isInitiator, const std::uint8_t* ownPrivate,
                           const std::uint8_t* peerPublic, const std::uint8_t* peerTempPublic,
                           const std::uint8_t* ownZ, const std::uint8_t* peerZ,
                           std::uint8_t* keyOut, std::uint8_t* confirm02Out,
                           std::uint8_t* confirm03Out);

// SM2_CheckPoint: true when the 65 octets at |point| encode a point of the curve.
bool SM2_CheckPoint(const std::uint8_t* point);
