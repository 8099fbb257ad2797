// Status values returned by the library's operations.
#pragma once

#include <cstdint>

using ResultCode = std::int32_t;

inline constexpr ResultCode RC_OK = 0;
inline constexpr ResultCode RC_BAD_ARGUMENT = 0x1FF10001;
inline constexpr ResultCode RC_NO_MEMORY = 0x1FF10002;
inline constexpr ResultCode RC_VERIFY_MISMATCH = 0x1FF10201;
inline constexpr ResultCode RC_CURVE_NOT_LOADED = 0x1FF10202;
inline constexpr ResultCode RC_FAILED = -1;
