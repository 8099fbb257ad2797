// The streaming layout operations over memory.
#include "Lumetra/layout_memory.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "Lumetra/layout_encode.h"

namespace lumetra {
namespace {

// Bytes in memory, readable at any offset.
class MemorySource final : public RandomSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t length) : data_(data), length_(length) {}
  std::uint64_t size() const override { return length_; }
  std::size_t read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) override {
    if (offset >= length_) return 0;
    const std::size_t n = std::min<std::size_t>(length, length_ - static_cast<std::size_t>(offset));
    if (n > 0) std::memcpy(buffer, data_ + offset, n);
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t length_;
};

// A vector that takes the result and can give it back until it is
// committed; what it held is wiped whenever it is dropped.
class MemorySink final : public ByteSink {
 public:
  ~MemorySink() override { wipe(); }
  MemorySink() = default;
  MemorySink(const MemorySink&) = delete;
  MemorySink& operator=(const MemorySink&) = delete;

  void open() override {}
  bool can_take_back() const override { return true; }
  void write(const std::uint8_t* data, std::size_t length) override {
    // Grown by hand so that no copy of earlier pieces is left unwiped in a
    // buffer the vector let go of.
    if (bytes_.size() + length > bytes_.capacity()) {
      std::vector<std::uint8_t> larger;
      larger.reserve(std::max(2 * bytes_.capacity(), bytes_.size() + length));
      larger.assign(bytes_.begin(), bytes_.end());
      wipe();
      bytes_.swap(larger);
    }
    bytes_.insert(bytes_.end(), data, data + length);
  }
  void drop() override { wipe(); }
  void commit() override { committed_ = true; }

  bool committed() const { return committed_; }
  // Moves the bytes out: the sink is empty afterwards.
  void take(std::vector<std::uint8_t>* out) {
    out->swap(bytes_);
    wipe();
  }

 private:
  void wipe() {
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
    bytes_.clear();
  }
  std::vector<std::uint8_t> bytes_;
  bool committed_ = false;
};

LayoutStatus failed(const char* message) {
  LayoutStatus status;
  status.fault = LayoutFault::kFailed;
  status.message = message;
  return status;
}

LayoutStatus bad_argument(const std::string& name) {
  LayoutStatus status;
  status.fault = LayoutFault::kBadInput;
  status.message = name + ": no buffer";
  return status;
}

}  // namespace

LayoutStatus encrypt_to_layout(const Curve& curve, const std::uint8_t* xy, CipherLayout layout,
                               const std::uint8_t* message, std::size_t length,
                               std::vector<std::uint8_t>* cipher, const std::string& inputName) {
  if (cipher == nullptr || (message == nullptr && length > 0)) return bad_argument(inputName);
  static const std::uint8_t kNothing = 0;
  MemorySource in(message != nullptr ? message : &kNothing, length);
  MemorySink out;
  LayoutStatus status = encrypt_rereading(curve, xy, layout, true, in, out, inputName);
  if (status.ok() && !out.committed()) status = failed("encryption failed");
  if (status.ok()) {
    cipher->clear();
    out.take(cipher);
  }
  return status;
}

LayoutDecryptResult decrypt_any_layout_in_memory(const Curve& curve, const std::uint8_t* d,
                                                 const std::uint8_t* cipher, std::size_t length,
                                                 std::vector<std::uint8_t>* plain,
                                                 const std::string& inputName) {
  if (plain == nullptr || (cipher == nullptr && length > 0)) {
    LayoutDecryptResult result;
    result.status = bad_argument(inputName);
    return result;
  }
  if (!plain->empty()) OPENSSL_cleanse(plain->data(), plain->size());
  plain->clear();
  static const std::uint8_t kNothing = 0;
  MemorySource in(cipher != nullptr ? cipher : &kNothing, length);
  MemorySink out;
  LayoutDecryptResult result = decrypt_any_layout(curve, d, in, out, inputName);
  if (result.status.ok() && !out.committed()) result.status = failed("decryption failed");
  if (result.status.ok()) out.take(plain);
  return result;
}

}  // namespace lumetra
