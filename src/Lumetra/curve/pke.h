// Public-key encryption (GB/T 32918.4) and the key agreement (GB/T 32918.3)
// written once over a CurveProfile. The SM2_ / GMECC512_ entry points forward
// here. Internal to the library.
#pragma once

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "Lumetra/curve/profile.h"
#include "Lumetra/result_code.h"

namespace lumetra::curve {

// Length of the check digest C3 (32 bytes on both curves).
inline constexpr std::size_t kC3Length = 32;

// C1 (1 + 2w) + C3: the ciphertext is the message length plus this.
inline std::size_t cipher_overhead(const CurveProfile& profile) {
  return profile.point_length() + kC3Length;
}

// encrypt: C1 || C2 || C3 of |msg| under the public key (x, y), w bytes each.
// Codes: RC_CURVE_NOT_LOADED (slot empty, tested first); RC_BAD_ARGUMENT
// (missing argument, empty message, message longer than the KDF can cover,
// (x, y) refused as a point: off the curve or a coordinate not below p); RC_OK with the size in
// |*outLength| when |out| is null; RC_NO_MEMORY with the size when the capacity is below it;
// RC_FAILED when a curve operation or the random generator fails. |out| is
// written only on success. |fixed_k| null draws k at random; known-answer
// tests pass the k of a published example.
ResultCode encrypt(const CurveProfile& profile, const std::uint8_t* msg, std::size_t msgLength,
                   const std::uint8_t* x, const std::uint8_t* y, std::uint8_t* out,
                   std::size_t* outLength, const BIGNUM* fixed_k = nullptr);

// decrypt: the plaintext of C1 || C2 || C3 under the private key d (w bytes).
// Arguments and the size query are handled before the slot is tested.
// RC_BAD_ARGUMENT for a missing argument, a ciphertext shorter than the
// overhead, an empty C2, or d outside [1, n - 2]; RC_FAILED when C1 is off the
// curve (or a coordinate of it is not below p), the key is wrong or any byte
// of C2 or C3 was changed. |out| is written only on success.
ResultCode decrypt(const CurveProfile& profile, const std::uint8_t* cipher,
                   std::size_t cipherLength, const std::uint8_t* d, std::uint8_t* out,
                   std::size_t* outLength);

// encrypt_message / decrypt_message: run the operation into a scratch buffer
// of the size it asks for and copy the result out. RC_FAILED when the message
// (ciphertext) or a key is missing; the operation's code otherwise, with
// RC_NO_MEMORY and the size when the caller's capacity is below it.
ResultCode encrypt_message(const CurveProfile& profile, const std::uint8_t* msg,
                           const std::uint8_t* x, const std::uint8_t* y, std::size_t msgLength,
                           std::uint8_t* out, std::size_t* outLength);
ResultCode decrypt_message(const CurveProfile& profile, const std::uint8_t* cipher,
                           const std::uint8_t* d, std::size_t cipherLength, std::uint8_t* out,
                           std::size_t* outLength);

// key_exchange: one party's side of the key agreement. Points are
// uncompressed octet strings of profile.point_length() bytes, scalars w bytes,
// Z values 32 bytes. |keyLength| bytes of shared key go to |keyOut| (0 writes
// none; negative gives RC_BAD_ARGUMENT); 32 bytes each to |confirm02Out| and
// |confirm03Out|. All three are written only on success. Both of the peer's
// points must be points of the curve (RC_FAILED otherwise).
ResultCode key_exchange(const CurveProfile& profile, const std::uint8_t* ownTempPrivate,
                        const std::uint8_t* ownTempPublic, bool isInitiator,
                        const std::uint8_t* ownPrivate, const std::uint8_t* peerPublic,
                        const std::uint8_t* peerTempPublic, const std::uint8_t* ownZ,
                        const std::uint8_t* peerZ, std::uint8_t* keyOut, std::uint8_t* confirm02Out,
                        std::uint8_t* confirm03Out, int keyLength);

// A heap buffer of ours that may hold secrets (KDF output, plaintext, shared
// keys): wiped before it is released. Allocation failure leaves it empty
// (ok() false) rather than throwing.
class SecretBuffer {
 public:
  explicit SecretBuffer(std::size_t size)
      : data_(size == 0 ? nullptr : new (std::nothrow) std::uint8_t[size]), size_(size) {}
  ~SecretBuffer() {
    if (data_) OPENSSL_cleanse(data_.get(), size_);
  }
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;

  bool ok() const { return size_ == 0 || data_ != nullptr; }
  std::uint8_t* data() { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_;
};

}  // namespace lumetra::curve
