// The input and output of the streaming ciphertext operations (layout_decrypt.h,
// layout_encode.h): a ciphertext or message read in order or at any offset,
// an output that takes the result in pieces, an unnamed temporary file that
// holds bytes to be read again, and the status an operation ends with.
//
// The operations never throw exceptions of their own and report through
// LayoutStatus. An exception thrown by a caller's ByteStream, RandomSource or
// ByteSink passes through unchanged, after the operation has released what it
// holds (wiped buffers, closed temporary files); nothing is committed then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace lumetra {

class Curve;
enum class CipherLayout;  // Lumetra/cipher_layout.h
struct CipherReading;     // Lumetra/cipher_layout.h

// Pieces of this size are read, decrypted and written at a time.
inline constexpr std::size_t kLayoutChunk = 64 * 1024;

// How an operation ended.
enum class LayoutFault {
  kNone,      // success
  kBadInput,  // the input is not what was asked for (truncated, ambiguous, empty ...)
  kBadKey,    // the public key is not a point of the curve
  kFailed,    // the operation failed: wrong key, altered ciphertext, changed input, I/O
};

// The status of an operation. |message| says what went wrong, without a
// prefix of the caller's own: for kBadInput it begins with the input's name
// as the caller gave it ("--file: ..."), for kBadKey and kFailed it is bare
// ("decryption failed (...)", "not a point of the sm2 curve").
struct LayoutStatus {
  LayoutFault fault = LayoutFault::kNone;
  std::string message;
  bool ok() const { return fault == LayoutFault::kNone; }
};

// A ciphertext or message read once, in order.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // read fills |length| bytes at |buffer| unless the data ends first and
  // returns the count: fewer only at the end, 0 once it has ended.
  virtual std::size_t read(std::uint8_t* buffer, std::size_t length) = 0;
  // The whole length when it is known before reading; nothing for a pipe.
  virtual std::optional<std::uint64_t> known_size() const = 0;
};

// A ciphertext or message of known length, readable at any offset (a regular
// file, memory, a Spool).
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual std::uint64_t size() const = 0;
  // read_at fills |length| bytes at |buffer| from |offset| unless the data
  // ends first and returns the count (a file that shrank gives fewer).
  virtual std::size_t read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) = 0;
};

// Where a result goes, in pieces. The operation calls open() once, when its
// input has been checked far enough to produce output, then write() any
// number of times, and commit() only on success; without commit() the sink
// is destroyed by its owner and must not keep what it got.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void open() = 0;
  // Valid after open(): true when what was written can still be dropped
  // (a temporary file renamed into place by commit()); false for a terminal,
  // a pipe or a device, which show every piece at once.
  virtual bool can_take_back() const = 0;
  virtual void write(const std::uint8_t* data, std::size_t length) = 0;
  // Forgets everything written; the sink is open and empty again. Called
  // only when can_take_back().
  virtual void drop() = 0;
  virtual void commit() = 0;
};

// Spool is an unnamed temporary file (open_unnamed_temporary: owner-only,
// gone when closed) that is written at its end and read at any offset: input
// copied so that it can be read twice, or output that waits for a check.
// Every member that can fail returns false with errno set; error() is then
// the errno of the first failure.
class Spool final : public RandomSource {
 public:
  Spool();
  ~Spool() override;
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // False when no temporary file could be made (see error()).
  bool is_open() const { return fd_ >= 0; }
  int error() const { return error_; }

  bool write(const std::uint8_t* data, std::size_t length);
  // Copies |in| to the end of the spool, through a wiped buffer. False on a
  // failure of the spool; an exception of |in| passes through.
  bool append(ByteStream& in);
  std::uint64_t size() const override { return size_; }
  // Returns fewer than |length| bytes only at the end; 0 on a failure, with
  // error() set.
  std::size_t read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) override;
  // Empties the spool.
  bool truncate();
  // Writes everything to |out| (already open), through a wiped buffer.
  bool copy_to(ByteSink& out);
  // Whether both hold the same bytes, compared in constant time per piece;
  // nothing on a failure.
  std::optional<bool> same_as(Spool& other);

 private:
  bool fail();
  int fd_ = -1;
  int error_ = 0;
  std::uint64_t size_ = 0;
};

// describe_cipher_reading names a reading for messages:
// "c1c3c2 (C1 as x || y without 04)", "c1c2c3 (C1 as 04 || x || y)", "der".
std::string describe_cipher_reading(const CipherReading& reading);

// der_length_misfit tells, when the first |headLength| bytes of a ciphertext
// of |total| bytes begin with a DER ciphertext header that declares another
// length, what is wrong ("the DER ciphertext is truncated: N bytes declared,
// got M", "K bytes after the ciphertext (read as der)"). Nothing when there
// is no such header, its length fits, or |total| is unknown.
std::optional<std::string> der_length_misfit(const Curve& curve, const std::uint8_t* head,
                                             std::size_t headLength, std::uint64_t total);

}  // namespace lumetra
