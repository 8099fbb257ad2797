// Whole-file helpers used by the pages.
#pragma once

#include <cstddef>
#include <cstdint>

// The most bytes File_Read returns.
inline constexpr std::size_t FILE_IO_LIMIT = 4096;

// File_Read opens |fileName| read-only and reads up to FILE_IO_LIMIT bytes into
// |out|, storing the count in |*outLength|. A file that cannot be opened gives
// length 0. File names of any length are accepted.
void File_Read(const char* fileName, std::uint8_t* out, std::size_t* outLength);

// File_Write creates or truncates |fileName| and writes |length| bytes of
// |data|. Returns 0 when every byte was written and the file closed cleanly,
// -1 otherwise (callers that report nothing may ignore it).
int File_Write(const char* fileName, const std::uint8_t* data, std::size_t length);
