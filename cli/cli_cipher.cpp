// Helpers of the ciphertext commands: layout names, the library's input and
// output over the command line's own, and refusals as errors.
#include "cli_cipher.h"

#include <openssl/crypto.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "cli_file.h"
#include "cli_progress.h"

namespace lumetra::cli {

lumetra::CipherLayout parse_layout(const std::string& name) {
  const std::optional<lumetra::CipherLayout> layout = lumetra::cipher_layout_by_name(name);
  if (!layout) throw UsageError("--layout: unknown layout '" + name + "'");
  return *layout;
}

void throw_if_refused(const lumetra::LayoutStatus& status, const std::string& command,
                      const std::string& keyOption) {
  switch (status.fault) {
    case lumetra::LayoutFault::kNone:
      return;
    case lumetra::LayoutFault::kBadInput:
      throw UsageError(status.message);
    case lumetra::LayoutFault::kBadKey:
      throw UsageError(keyOption + ": " + status.message);
    case lumetra::LayoutFault::kFailed:
      break;
  }
  throw OperationFailed(command + ": " + status.message);
}

// ---------------------------------------------------------------------------
// RereadableInput

struct RereadableInput::Impl {
  Bytes memory;  // --text / --hex
  FilePtr file;  // a regular --file
  std::string path;
  std::optional<lumetra::Spool> spool;  // anything else
  std::string what;
  ~Impl() { OPENSSL_cleanse(memory.data(), memory.size()); }

  [[noreturn]] void spool_failed() const {
    throw OperationFailed(what + ": temporary file: " + std::strerror(spool->error()));
  }
};

RereadableInput::RereadableInput(const DataInput& data, Io& io, const std::string& what,
                                 Progress* progress)
    : impl_(std::make_unique<Impl>()), name_(data.source_name()), progress_(progress) {
  Impl& s = *impl_;
  s.what = what;
  if (data.kind() == DataInput::Kind::Text || data.kind() == DataInput::Kind::Hex) {
    s.memory = read_all(data, io);
    size_ = s.memory.size();
    return;
  }
  // A FIFO stays open here until the copy below has opened it again: with no
  // reader in between, the writer would get SIGPIPE.
  FilePtr first_open;
  if (data.kind() == DataInput::Kind::File) {
    first_open = open_for_reading(data.file, "--file");
    struct stat st {};
    if (::fstat(::fileno(first_open.get()), &st) == 0 && S_ISREG(st.st_mode)) {
      s.file = std::move(first_open);
      s.path = data.file;
      size_ = static_cast<std::uint64_t>(st.st_size);
      if (progress_ != nullptr) progress_->set_total(size_);
      return;
    }
  }
  // Standard input, a FIFO or a device: read once, into a temporary file.
  StreamInput source(data, io, progress_);
  first_open.reset();
  s.spool.emplace();
  if (!s.spool->is_open()) {
    throw OperationFailed(what + ": no temporary file: " + std::strerror(s.spool->error()));
  }
  if (!s.spool->append(source)) s.spool_failed();
  size_ = s.spool->size();
  if (progress_ != nullptr) progress_->set_total(size_);
}

RereadableInput::~RereadableInput() = default;

std::size_t RereadableInput::read_at(std::uint64_t offset, std::uint8_t* buffer,
                                     std::size_t length) {
  const std::size_t got = read_piece_at(offset, buffer, length);
  if (progress_ != nullptr) progress_->reached(offset + got);
  return got;
}

std::size_t RereadableInput::read_piece_at(std::uint64_t offset, std::uint8_t* buffer,
                                           std::size_t length) {
  Impl& s = *impl_;
  if (s.spool) {
    const std::size_t n = s.spool->read_at(offset, buffer, length);
    if (n == 0 && length > 0 && offset < s.spool->size()) s.spool_failed();
    return n;
  }
  if (s.file) {
    if (::fseeko(s.file.get(), static_cast<off_t>(offset), SEEK_SET) != 0) {
      throw UsageError("--file: cannot read " + in_quotes(s.path) + ": " + std::strerror(errno));
    }
    return read_some(s.file.get(), std::span<std::uint8_t>(buffer, length), s.path, "--file");
  }
  if (offset >= s.memory.size()) return 0;
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(length, s.memory.size() - offset));
  std::memcpy(buffer, s.memory.data() + offset, n);
  return n;
}

}  // namespace lumetra::cli
