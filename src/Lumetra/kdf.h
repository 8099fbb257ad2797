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
