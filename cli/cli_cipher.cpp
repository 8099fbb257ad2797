// Helpers of the ciphertext commands: layout names, temporary files and
// input that can be read twice.
#include "cli_cipher.h"

#include <openssl/crypto.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "Lumetra/file_io.h"
#include "cli_file.h"

namespace lumetra::cli {

lumetra::CipherLayout parse_layout(const std::string& name) {
  const std::optional<lumetra::CipherLayout> layout = lumetra::cipher_layout_by_name(name);
  if (!layout) throw UsageError("--layout: unknown layout '" + name + "'");
  return *layout;
}

std::string describe_reading(const lumetra::CipherReading& reading) {
  std::string text(lumetra::cipher_layout_name(reading.layout));
  if (reading.layout != lumetra::CipherLayout::kDer) {
    text += reading.c1_prefixed ? " (C1 as 04 || x || y)" : " (C1 as x || y without 04)";
  }
  return text;
}

std::optional<std::string> der_length_misfit(const lumetra::Curve& curve, const std::uint8_t* head,
                                             std::size_t headLength, std::uint64_t total) {
  if (total == lumetra::kCipherLengthUnknown) return std::nullopt;
  for (const lumetra::CipherReading& d :
       lumetra::cipher_readings(curve, head, headLength, lumetra::kCipherLengthUnknown)) {
    if (d.layout != lumetra::CipherLayout::kDer || d.length == total) continue;
    return d.length > total ? "the DER ciphertext is truncated: " + std::to_string(d.length) +
                                  " bytes declared, got " + std::to_string(total)
                            : std::to_string(total - d.length) +
                                  " bytes after the ciphertext (read as der)";
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// TempFile

namespace {

// An unnamed file in $TMPDIR (or /tmp), opened as a stdio stream.
std::FILE* open_spool() {
  const int fd = lumetra::open_unnamed_temporary();
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "w+b");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

}  // namespace

TempFile::TempFile(std::string what) : file_(open_spool()), what_(std::move(what)) {
  if (file_ == nullptr) {
    throw OperationFailed(what_ + ": no temporary file: " + std::strerror(errno));
  }
}

TempFile::~TempFile() { std::fclose(file_); }

void TempFile::fail() const {
  throw OperationFailed(what_ + ": temporary file: " + std::strerror(errno));
}

void TempFile::write(ByteView piece) {
  if (::fseeko(file_, static_cast<off_t>(size_), SEEK_SET) != 0 ||
      std::fwrite(piece.data(), 1, piece.size(), file_) != piece.size()) {
    fail();
  }
  size_ += piece.size();
}

std::size_t TempFile::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  if (std::fflush(file_) != 0 || ::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
    fail();
  }
  const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file_);
  if (n < buffer.size() && std::ferror(file_)) fail();
  return n;
}

void TempFile::truncate() {
  if (std::fflush(file_) != 0 || ::ftruncate(::fileno(file_), 0) != 0) fail();
  size_ = 0;
}

void TempFile::copy_to(ResultSink& sink) {
  Bytes chunk(kStreamChunk);
  WipeOnExit wipe(chunk);
  for (std::uint64_t at = 0; at < size_;) {
    const std::size_t n = read_at(at, chunk);
    if (n == 0) fail();
    sink.write(ByteView(chunk.data(), n));
    at += n;
  }
}

bool TempFile::same_as(TempFile& other) {
  if (size_ != other.size_) return false;
  Bytes a(kStreamChunk), b(kStreamChunk);
  WipeOnExit wipe_a(a), wipe_b(b);
  for (std::uint64_t at = 0; at < size_;) {
    const std::size_t n = read_at(at, a);
    if (n == 0 || other.read_at(at, std::span<std::uint8_t>(b.data(), n)) != n) fail();
    if (CRYPTO_memcmp(a.data(), b.data(), n) != 0) return false;
    at += n;
  }
  return true;
}

// ---------------------------------------------------------------------------
// RereadableInput

struct RereadableInput::Impl {
  Bytes memory;  // --text / --hex
  FilePtr file;  // a regular --file
  std::string path;
  std::optional<TempFile> spool;  // anything else
  ~Impl() { OPENSSL_cleanse(memory.data(), memory.size()); }
};

RereadableInput::RereadableInput(const DataInput& data, Io& io, const std::string& what)
    : impl_(std::make_unique<Impl>()), name_(data.source_name()) {
  Impl& s = *impl_;
  if (data.kind() == DataInput::Kind::Text || data.kind() == DataInput::Kind::Hex) {
    s.memory = read_all(data, io);
    size_ = s.memory.size();
    return;
  }
  if (data.kind() == DataInput::Kind::File) {
    FilePtr file = open_for_reading(data.file, "--file");
    struct stat st {};
    if (::fstat(::fileno(file.get()), &st) == 0 && S_ISREG(st.st_mode)) {
      s.file = std::move(file);
      s.path = data.file;
      size_ = static_cast<std::uint64_t>(st.st_size);
      return;
    }
  }
  // Standard input, a FIFO or a device: read once, into a temporary file.
  ByteSource source(data, io);
  s.spool.emplace(what);
  Bytes chunk(kStreamChunk);
  WipeOnExit wipe(chunk);
  for (std::size_t n; (n = source.read(chunk)) > 0;) s.spool->write(ByteView(chunk.data(), n));
  size_ = s.spool->size();
}

RereadableInput::~RereadableInput() = default;

std::size_t RereadableInput::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  Impl& s = *impl_;
  if (s.spool) return s.spool->read_at(offset, buffer);
  if (s.file) {
    if (::fseeko(s.file.get(), static_cast<off_t>(offset), SEEK_SET) != 0) {
      throw UsageError("--file: cannot read " + in_quotes(s.path) + ": " + std::strerror(errno));
    }
    return read_some(s.file.get(), buffer, s.path, "--file");
  }
  if (offset >= s.memory.size()) return 0;
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), s.memory.size() - offset));
  std::memcpy(buffer.data(), s.memory.data() + offset, n);
  return n;
}

}  // namespace lumetra::cli
