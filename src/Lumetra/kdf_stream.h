// The counter-mode KDF of GB/T 32918.4 (clause 5.4.3) as a stream of key
// bytes that is read in pieces of any size. Internal to the library: SM2_KDF,
// GMECC512_KDF and the key exchange take their output from it in one piece,
// encryption and decryption one message piece at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Lumetra/sm3.h"
#include "Lumetra/sm3_internal.h"

namespace lumetra {

// The key stream K = H(Z || 1) || H(Z || 2) || ..., the counter ct as 32 bits
// big-endian and H finalised with a ZyFinalType, is read from position 0 on.
// The secret Z is absorbed once; each 32-byte block then costs the
// compressions of one prepared final block (one, or two when Z leaves more
// than 51 bytes in its last block), from the chaining value that absorbed Z,
// and runs of blocks are compressed eight at a time where the processor has
// the vector instructions for it (sm3_internal.h). The object holds secret
// material and wipes it when it is destroyed, cleared or started again.
class KdfStream {
 public:
  // The counter runs to 2^32 - 1: at most that many blocks of 32 bytes.
  static constexpr std::uint64_t kMaxLength = ((std::uint64_t{1} << 32) - 1) * SM3_DIGEST_LENGTH;

  KdfStream() = default;
  ~KdfStream();
  KdfStream(const KdfStream&) = delete;
  KdfStream& operator=(const KdfStream&) = delete;

  // start absorbs |secretLength| bytes of |secret| (null: none) and positions
  // the stream at its first byte, for finalisation |type|.
  void start(ZyFinalType type, const std::uint8_t* secret, std::size_t secretLength);

  // apply takes the next |n| key bytes t and writes out[i] = in[i] XOR t[i];
  // a null |in| writes the key bytes themselves, a null |out| writes nothing
  // and only advances the position. |in| may be |out|; otherwise the two must
  // not overlap. False, with nothing done, when n exceeds remaining().
  bool apply(const std::uint8_t* in, std::uint8_t* out, std::size_t n);

  // The number of key bytes taken so far (by apply, skipped ones included).
  std::uint64_t position() const { return position_; }
  std::uint64_t remaining() const { return kMaxLength - position_; }

  // True while every key byte written so far by apply has been zero (bytes
  // skipped with a null |out| are not looked at).
  bool all_zero_so_far() const { return seen_ == 0; }

  // rewind returns to position 0 with the same secret.
  void rewind();

  // clear wipes the state that absorbed the secret; start again before use.
  void clear();

 private:
  sm3_detail::CounterTail tail_{};
  std::uint8_t block_[SM3_DIGEST_LENGTH]{};  // block of the current counter, when partly taken
  std::uint64_t position_ = 0;
  std::uint64_t seen_ = 0;  // OR of the key bytes written
};

}  // namespace lumetra
