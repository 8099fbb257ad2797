// ECC512 curve primitives: point decoding, identity digest, key exchange, point check.
// Same contracts as the SM2 members (Lumetra/sm2/sm2.h) with 64-byte fields,
// 129-byte uncompressed points and the ZY digests.
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/bn.h>
#include <openssl/ec.h>

#include "Lumetra/curve/registry.h"
#include "Lumetra/result_code.h"
#include "Lumetra/sm3.h"

ResultCode GMECC512_OctetsToPoint(std::size_t length, BN_CTX* ctx, const std::uint8_t* octets,
                                  EC_POINT* point);

// Z with the caller's finalisation: 64 bytes for ZY_FINAL_512, 32 for ZY_FINAL_256.
ResultCode GMECC512_ComputeZ(std::uint8_t* out, const std::uint8_t* pub, const std::uint8_t* id,
                             std::size_t idLength, std::size_t pubLength, ZyFinalType type);

// e = ZY512(Z || M) with Z computed with ZY_FINAL_512; 64 bytes; 129-byte public key.
ResultCode GMECC512_ComputeZM(const std::uint8_t* id, std::size_t idLength,
                              const std::uint8_t* pub, const std::uint8_t* msg,
                              std::size_t msgLength, std::uint8_t* out, std::size_t* outLength);

// Points 129 bytes, scalars 64 bytes, Z values 32 bytes (ZY256); the key is
// |keyLength| bytes (0 writes none; negative gives RC_BAD_ARGUMENT).
ResultCode GMECC512_KeyExchange(const std::uint8_t* ownTempPrivate,
                                const std::uint8_t* ownTempPublic, bool isInitiator,
                                const std::uint8_t* ownPrivate, const std::uint8_t* peerPublic,
                                const std::uint8_t* peerTempPublic, const std::uint8_t* ownZ,
                                const std::uint8_t* peerZ, std::uint8_t* keyOut,
                                std::uint8_t* confirm02Out, std::uint8_t* confirm03Out,
                                int keyLength);

bool GMECC512_CheckPoint(const std::uint8_t* point);
