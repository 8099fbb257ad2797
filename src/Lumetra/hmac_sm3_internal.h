// Internal to the library: the pieces of HMAC-SM3 that PBKDF2 drives
// directly, so that each of its iterations costs two compressions and nothing
// else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Lumetra/mac.h"
#include "Lumetra/sm3_internal.h"

namespace lumetra::hmac_detail {

// The SM3 compression that the digest itself uses on this processor.
sm3_detail::CompressFn compressor();

// key_hmac fills the keyed inner and outer chaining values for |key|.
void key_hmac(const std::uint8_t* key, std::size_t keyLength, HmacSm3::Keyed* keyed);

// lay_out_digest_block writes, after the first 32 bytes of |block| (left as
// they are), the padding of a 32-byte message that follows one 64-byte block:
// the block that the outer hash compresses, and the inner hash of a 32-byte
// message.
void lay_out_digest_block(std::uint8_t block[SM3_BLOCK_SIZE]);

// store_state writes a chaining value as the 32 digest bytes.
void store_state(const std::uint32_t state[8], std::uint8_t out[SM3_DIGEST_LENGTH]);

// outer_digest writes HMAC = H(K ^ opad || inner) from the outer keyed value.
void outer_digest(const SM3_CTX& outer, const std::uint8_t inner[SM3_DIGEST_LENGTH],
                  std::uint8_t out[HMAC_SM3_LENGTH]);

}  // namespace lumetra::hmac_detail
