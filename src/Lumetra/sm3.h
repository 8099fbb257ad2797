// SM3 (GB/T 32905-2016) and the ZY finalisations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Lumetra/result_code.h"

struct SM3_CTX {
  std::uint32_t total[2];   // bytes absorbed: [0] low word, [1] high word
  std::uint32_t state[8];   // chaining value A..H
  std::uint8_t buffer[64];  // input not yet compressed; fill = total mod 64
};

enum ZyFinalType : int {
  ZY_FINAL_SM3 = 0,  // 32 bytes: SM3
  ZY_FINAL_256 = 1,  // 32 bytes: SM3 XOR ZY_MASK_256
  ZY_FINAL_512 = 2,  // 64 bytes: D = SM3 XOR ZY_MASK_512, then SM3(D)
};

inline constexpr std::size_t SM3_DIGEST_LENGTH = 32;
inline constexpr std::size_t SM3_BLOCK_SIZE = 64;

// The two 32-byte finalisation masks (32 printable ASCII characters each; the
// array carries a terminating zero beyond them).
extern const char ZY_MASK_256[33];
extern const char ZY_MASK_512[33];

// ZY_DigestLength returns 64 for ZY_FINAL_512 and 32 for every other type.
std::size_t ZY_DigestLength(ZyFinalType type);

SM3_CTX* SM3_Init(SM3_CTX* ctx);
void SM3_Update(SM3_CTX* ctx, const std::uint8_t* data, std::uint32_t length);
void SM3_Compress(SM3_CTX* ctx, const std::uint8_t block[64]);
void SM3_Final(SM3_CTX* ctx, std::uint8_t out[32]);
// ZY_Final writes 32 bytes, or 64 for ZY_FINAL_512; unknown types finalise as
// ZY_FINAL_SM3. The context is spent afterwards.
void ZY_Final(SM3_CTX* ctx, std::uint8_t* out, ZyFinalType type);

// One-shot digests. RC_BAD_ARGUMENT when |length| > 0 and |data| is null.
ResultCode SM3_Digest(const std::uint8_t* data, std::uint32_t length, std::uint8_t out[32]);
ResultCode ZY_Digest(const std::uint8_t* data, std::uint32_t length, std::uint8_t* out,
                     ZyFinalType type);
