// Base64 (RFC 4648, section 4): standard alphabet, "=" padding, no line breaks.
#pragma once

#include <cstddef>
#include <cstdint>

// Base64_Encode writes the encoding of |count| bytes and a terminating zero to
// |out|, which holds 4 * ceil(count / 3) + 1 characters. Returns the number of
// characters written, the terminating zero not counted.
std::size_t Base64_Encode(const std::uint8_t* data, std::size_t count, char* out);

// Base64_Decode decodes |length| characters into |out|, which holds at least
// 3 * (length / 4) bytes. Returns the number of bytes, or -1 for text that is
// not strict Base64 (wrong length, a character outside the alphabet, "=" other
// than in the last two places).
long Base64_Decode(const char* text, std::size_t length, std::uint8_t* out);
