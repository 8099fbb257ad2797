// Wiping secrets held in byte vectors.
#pragma once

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

}  // namespace lumetra
