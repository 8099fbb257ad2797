// Internal to the library: the SM3 compression functions built into it, so
// that tests can hold every variant the machine runs against the portable one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lumetra::sm3_detail {

// Compresses |count| consecutive 64-byte blocks into the chaining value.
using CompressFn = void (*)(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count);

struct Compressor {
  const char* name;
  CompressFn compress;
  bool (*supported)();  // whether this processor runs it
};

// Every variant in this build, the portable one first. The digest uses the
// last one that the processor supports.
std::span<const Compressor> compressors();

}  // namespace lumetra::sm3_detail
