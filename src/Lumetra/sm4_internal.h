// Internal to the library: the SM4 block paths, so that the modes can hand
// them many blocks at once and tests can hold every path the machine runs
// against the portable one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "Lumetra/sm4.h"

namespace lumetra::sm4_detail {

// Runs |count| blocks from |in| to |out| through the 32 rounds with the
// round keys |rk| in the order given (a key's rk to encrypt, reversed to
// decrypt). |in| and |out| may be the same pointer.
using BlocksFn = void (*)(const std::uint32_t rk[32], const std::uint8_t* in, std::uint8_t* out,
                          std::size_t count);

// Counter mode: out = in XOR E(counter), E(counter + 1), ... for |count|
// blocks, the counter a big-endian number in the last |width| (32 or 128)
// bits of the 16-byte block (the bits above a 32-bit counter stay as they
// are when it wraps). On return |counter| is the block after the last used.
using CtrFn = void (*)(const std::uint32_t rk[32], std::uint8_t counter[16], int width,
                       const std::uint8_t* in, std::uint8_t* out, std::size_t count);

struct Path {
  const char* name;
  bool (*supported)();  // whether this processor runs it
  BlocksFn blocks;
  CtrFn ctr;
  std::size_t parallel;  // blocks it works on side by side (a good batch size)
};

// Every path in this build, the portable one first.
std::span<const Path> paths();
// The path in use (see sm4_choose_path).
const Path& active();

// Round keys reversed, for decryption.
void reverse_keys(const std::uint32_t rk[32], std::uint32_t out[32]);

}  // namespace lumetra::sm4_detail
