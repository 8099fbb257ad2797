// The unnamed temporary file of the streaming ciphertext operations, and the
// descriptions their messages share.
#include "Lumetra/layout_io.h"

#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Lumetra/cipher_layout.h"
#include "Lumetra/curve.h"
#include "Lumetra/file_io.h"
#include "Lumetra/wipe.h"

namespace lumetra {

Spool::Spool() : fd_(open_unnamed_temporary()) {
  if (fd_ < 0) error_ = errno;
}

Spool::~Spool() {
  if (fd_ >= 0) ::close(fd_);
}

bool Spool::fail() {
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  errno = error_;
  return false;
}

bool Spool::write(const std::uint8_t* data, std::size_t length) {
  if (fd_ < 0) return fail();
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pwrite(fd_, data + done, length - done, static_cast<off_t>(size_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail();
    done += static_cast<std::size_t>(n);
  }
  size_ += length;
  return true;
}

bool Spool::append(ByteStream& in) {
  WipedBytes chunk(kLayoutChunk);
  for (std::size_t n; (n = in.read(chunk.bytes.data(), chunk.bytes.size())) > 0;) {
    if (!write(chunk.bytes.data(), n)) return false;
  }
  return true;
}

std::size_t Spool::read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) {
  if (fd_ < 0) {
    fail();
    return 0;
  }
  std::size_t done = 0;
  while (done < length && offset + done < size_) {
    const ssize_t n = ::pread(fd_, buffer + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fail();
      return 0;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool Spool::truncate() {
  if (fd_ < 0 || ::ftruncate(fd_, 0) != 0) return fail();
  size_ = 0;
  return true;
}

bool Spool::copy_to(ByteSink& out) {
  WipedBytes chunk(kLayoutChunk);
  for (std::uint64_t at = 0; at < size_;) {
    const std::size_t n = read_at(at, chunk.bytes.data(), chunk.bytes.size());
    if (n == 0) return fail();
    out.write(chunk.bytes.data(), n);
    at += n;
  }
  return true;
}

std::optional<bool> Spool::same_as(Spool& other) {
  if (size_ != other.size_) return false;
  WipedBytes a(kLayoutChunk), b(kLayoutChunk);
  for (std::uint64_t at = 0; at < size_;) {
    const std::size_t n = read_at(at, a.bytes.data(), a.bytes.size());
    if (n == 0 || other.read_at(at, b.bytes.data(), n) != n) {
      fail();
      return std::nullopt;
    }
    if (CRYPTO_memcmp(a.bytes.data(), b.bytes.data(), n) != 0) return false;
    at += n;
  }
  return true;
}

std::string describe_cipher_reading(const CipherReading& reading) {
  std::string text(cipher_layout_name(reading.layout));
  if (reading.layout != CipherLayout::kDer) {
    text += reading.c1_prefixed ? " (C1 as 04 || x || y)" : " (C1 as x || y without 04)";
  }
  return text;
}

std::optional<std::string> der_length_misfit(const Curve& curve, const std::uint8_t* head,
                                             std::size_t headLength, std::uint64_t total) {
  if (total == kCipherLengthUnknown) return std::nullopt;
  for (const CipherReading& d : cipher_readings(curve, head, headLength, kCipherLengthUnknown)) {
    if (d.layout != CipherLayout::kDer || d.length == total) continue;
    return d.length > total
               ? "the DER ciphertext is truncated: " + std::to_string(d.length) +
                     " bytes declared, got " + std::to_string(total)
               : std::to_string(total - d.length) + " bytes after the ciphertext (read as der)";
  }
  return std::nullopt;
}

}  // namespace lumetra
