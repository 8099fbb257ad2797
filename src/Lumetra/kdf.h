// Counter-mode key derivation of GB/T 32918.4 (SM2 KDF).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Lumetra/result_code.h"

// SM2_KDF derives |keyLength| bytes from |secret| with SM3; GMECC512_KDF the
// same with the ZY256 finalisation. RC_BAD_ARGUMENT for a null |out| or a
// negative length; a zero length writes nothing and succeeds.
ResultCode SM2_KDF(int keyLength, std::uint8_t* out, const std::uint8_t* secret,
                   std::size_t secretLength);
ResultCode GMECC512_KDF(int keyLength, std::uint8_t* out, const std::uint8_t* secret,
                        std::size_t secretLength);

namespace lumetra {

// PBKDF2 (RFC 8018) with HMAC-SM3 as its PRF: |outLength| bytes from the
// password and salt after |iterations| rounds. RC_BAD_ARGUMENT for zero
// iterations, a null pointer with a non-zero length, or a null |out| with a
// non-zero |outLength|. The password and the keyed state are wiped.
ResultCode pbkdf2_hmac_sm3(const std::uint8_t* password, std::size_t passwordLength,
                           const std::uint8_t* salt, std::size_t saltLength,
                           std::uint32_t iterations, std::uint8_t* out, std::size_t outLength);

inline constexpr std::size_t HKDF_SM3_MAX_LENGTH = 255 * 32;

// HKDF (RFC 5869) with HMAC-SM3: extract (an empty salt is 32 zero bytes)
// then expand to |outLength| bytes, at most HKDF_SM3_MAX_LENGTH
// (RC_BAD_ARGUMENT beyond). The two steps are also given one by one.
ResultCode hkdf_sm3(const std::uint8_t* ikm, std::size_t ikmLength, const std::uint8_t* salt,
                    std::size_t saltLength, const std::uint8_t* info, std::size_t infoLength,
                    std::uint8_t* out, std::size_t outLength);
ResultCode hkdf_sm3_extract(const std::uint8_t* salt, std::size_t saltLength,
                            const std::uint8_t* ikm, std::size_t ikmLength, std::uint8_t prk[32]);
ResultCode hkdf_sm3_expand(const std::uint8_t prk[32], const std::uint8_t* info,
                           std::size_t infoLength, std::uint8_t* out, std::size_t outLength);

}  // namespace lumetra
