// Hexadecimal text <-> bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Lumetra/result_code.h"

// Hex_Decode decodes |length| hex digits (either case) from |text| into
// |length| / 2 bytes at |out|, which the caller sizes. Returns RC_BAD_ARGUMENT
// for a missing pointer, an odd length, or a non-hex character (bytes decoded
// before that character stay written); RC_OK otherwise. A zero length writes
// nothing.
ResultCode Hex_Decode(const char* text, std::size_t length, std::uint8_t* out);

// Hex_DecodeLoose decodes character pairs without validating them (an odd last
// character is ignored). It stores n = length / 2 into |*capacity|; when n
// exceeds the capacity passed in it returns -1 and writes nothing. With |out|
// null it is a size query and returns 0. Otherwise it writes n bytes and
// returns 0.
int Hex_DecodeLoose(const char* text, std::size_t length, std::uint8_t* out,
                    std::size_t* capacity);

// Hex_Encode writes |count| bytes as 2 * count upper-case hex digits plus a
// terminating zero. |*capacity| is the size of |out| in characters, the
// terminating zero included. On success (or a size query with |out| null, which
// stores 2 * count + 1) it returns 0 and stores 2 * count, the digits written.
// When 2 * count + 1 characters do not fit it returns -1, stores 2 * count + 1
// and writes nothing.
int Hex_Encode(const std::uint8_t* data, std::size_t count, char* out, std::size_t* capacity);
