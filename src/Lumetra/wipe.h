// Wiping secrets held in byte vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumetra {

// WipeOnExit wipes |bytes| (a private key, a plaintext) when the scope ends,
// whether it ends normally or by an exception. The vector is wiped as it is
// then, so it may be filled or resized after the guard is made.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::vector<std::uint8_t>& bytes) noexcept : bytes_(bytes) {}
  ~WipeOnExit();
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::vector<std::uint8_t>& bytes_;
};

// WipedBytes is a byte buffer that is wiped when it goes: a chunk of
// plaintext, a decoded key.
struct WipedBytes {
  WipedBytes() = default;
  explicit WipedBytes(std::size_t n) : bytes(n) {}
  ~WipedBytes();
  WipedBytes(const WipedBytes&) = delete;
  WipedBytes& operator=(const WipedBytes&) = delete;

  std::uint8_t* data() { return bytes.data(); }
  std::size_t size() const { return bytes.size(); }

  std::vector<std::uint8_t> bytes;
};

}  // namespace lumetra
