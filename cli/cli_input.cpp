#include "cli_input.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>

#include "Lumetra/examine.h"
#include "cli_file.h"
#include "cli_progress.h"

namespace lumetra::cli {

std::string in_quotes(const std::string& path) {
  return "'" + lumetra::inspect::printable(path) + "'";
}

void take_standard_input(Io& io, const std::string& who) {
  if (!io.in_read_for.empty()) {
    throw UsageError(who + ": standard input is already read for " + io.in_read_for);
  }
  io.in_read_for = who;
}

// ---------------------------------------------------------------------------
// Byte parameters read from files

namespace {

// Appends |piece| to |data|. When the vector must grow, the larger buffer is
// made first and the old one wiped, so that no copy is left in freed memory.
void append_wiping(Bytes& data, const std::uint8_t* piece, std::size_t length) {
  if (data.size() + length > data.capacity()) {
    Bytes bigger;
    bigger.reserve(std::max(2 * data.capacity(), data.size() + length));
    bigger.assign(data.begin(), data.end());
    if (!data.empty()) OPENSSL_cleanse(data.data(), data.size());
    data.swap(bigger);
  }
  data.insert(data.end(), piece, piece + length);
}

// Wipes a read buffer on every exit.
class WipedChunk {
 public:
  WipedChunk() = default;
  ~WipedChunk() { OPENSSL_cleanse(bytes, sizeof bytes); }
  WipedChunk(const WipedChunk&) = delete;
  WipedChunk& operator=(const WipedChunk&) = delete;
  std::uint8_t bytes[16384];
};

[[noreturn]] void too_large(std::string_view what, const std::string& source) {
  throw UsageError(std::string(what) + ": " + source +
                   " holds more than 1 MiB, more than any parameter needs");
}

class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() { ::close(fd_); }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

}  // namespace

InputBytes read_file_bytes(const std::string& path, std::string_view what, std::size_t limit) {
  InputBytes result;
  result.source = in_quotes(path);
  auto cannot_read = [&](int error) {
    return UsageError(std::string(what) + ": cannot read " + result.source + ": " +
                      std::strerror(error));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw cannot_read(errno);
  FdCloser closer(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw cannot_read(errno);
  result.regular_file = S_ISREG(st.st_mode);
  result.mode = static_cast<unsigned>(st.st_mode & 07777);
  result.owner = static_cast<unsigned>(st.st_uid);
  // A regular file's size is known: one buffer of the right size, no growth.
  if (result.regular_file && st.st_size >= 0) {
    result.data.reserve(std::min(static_cast<std::size_t>(st.st_size), limit) + 1);
  }
  WipedChunk chunk;
  for (;;) {
    const ssize_t got = ::read(fd, chunk.bytes, sizeof chunk.bytes);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw cannot_read(errno);
    }
    if (got == 0) return result;
    if (result.data.size() + static_cast<std::size_t>(got) > limit) {
      too_large(what, result.source);
    }
    append_wiping(result.data, chunk.bytes, static_cast<std::size_t>(got));
  }
}

InputBytes read_stream_bytes(std::istream& in, std::string_view what, std::size_t limit) {
  InputBytes result;
  result.source = "standard input";
  WipedChunk chunk;
  while (in.good()) {
    in.read(reinterpret_cast<char*>(chunk.bytes), sizeof chunk.bytes);
    const auto got = static_cast<std::size_t>(in.gcount());
    if (result.data.size() + got > limit) too_large(what, result.source);
    append_wiping(result.data, chunk.bytes, got);
  }
  if (in.bad()) throw UsageError(std::string(what) + ": cannot read standard input");
  return result;
}

// ---------------------------------------------------------------------------
// Data input

DataInput::Kind DataInput::kind() const {
  if (text_option != nullptr && text_option->count() > 0) return Kind::Text;
  if (hex_option != nullptr && hex_option->count() > 0) return Kind::Hex;
  if (file_option != nullptr && file_option->count() > 0 && file != "-") return Kind::File;
  return Kind::Stdin;
}

std::string DataInput::source_name() const {
  switch (kind()) {
    case Kind::Text:
      return "--text";
    case Kind::Hex:
      return "--hex";
    case Kind::File:
      // --file, or the positional argument a command reads the same way.
      return file_option != nullptr ? file_option->get_name() : "--file";
    case Kind::Stdin:
      break;
  }
  return "standard input";
}

void add_data_options(CLI::App& cmd, DataInput& data, const std::string& what) {
  data.text_option =
      cmd.add_option("--text", data.text, "the " + what + " is this text, its bytes as given")
          ->type_name("TEXT");
  data.hex_option =
      cmd.add_option("--hex", data.hex, "the " + what + " as hex digits")->type_name("HEX");
  data.file_option =
      cmd.add_option("--file", data.file,
                     "read the " + what +
                         " from this file, any size ('-' = standard input); without --text, "
                         "--hex or --file it comes from standard input")
          ->type_name("PATH");
  data.text_option->excludes(data.hex_option)->excludes(data.file_option);
  data.hex_option->excludes(data.text_option)->excludes(data.file_option);
  data.file_option->excludes(data.text_option)->excludes(data.hex_option);
}

struct ByteSource::Impl {
  Bytes memory;  // --text / --hex
  std::size_t position = 0;
  FilePtr file;  // --file
  std::string path;
  std::istream* in = nullptr;  // standard input
};

ByteSource::ByteSource(const DataInput& data, Io& io, Progress* progress)
    : impl_(std::make_unique<Impl>()), name_(data.source_name()), progress_(progress) {
  switch (data.kind()) {
    case DataInput::Kind::Text:
      impl_->memory.assign(data.text.begin(), data.text.end());
      break;
    case DataInput::Kind::Hex:
      impl_->memory = parse_hex(data.hex, "--hex");
      break;
    case DataInput::Kind::File:
      impl_->path = data.file;
      impl_->file = open_for_reading(data.file, name_);
      break;
    case DataInput::Kind::Stdin:
      if (!io.in_read_for.empty()) {
        throw UsageError("standard input: already read for " + io.in_read_for +
                         "; give the data with --text, --hex or --file");
      }
      io.in_read_for = "the data";
      impl_->in = &io.in;
      break;
  }
  if (progress_ != nullptr) progress_->set_total(known_size());
}

ByteSource::~ByteSource() = default;

std::optional<std::uint64_t> ByteSource::known_size() const {
  const Impl& s = *impl_;
  if (s.file) {
    struct stat st {};
    if (::fstat(::fileno(s.file.get()), &st) == 0 && S_ISREG(st.st_mode)) {
      return static_cast<std::uint64_t>(st.st_size);
    }
    return std::nullopt;
  }
  if (s.in != nullptr) return std::nullopt;
  return s.memory.size();
}

std::size_t ByteSource::read(std::span<std::uint8_t> buffer) {
  const std::size_t got = read_piece(buffer);
  if (progress_ != nullptr) progress_->advance(got);
  return got;
}

std::size_t ByteSource::read_piece(std::span<std::uint8_t> buffer) {
  Impl& s = *impl_;
  if (s.file) return read_some(s.file.get(), buffer, s.path, name_);
  if (s.in != nullptr) {
    std::size_t total = 0;
    while (total < buffer.size() && s.in->good()) {
      s.in->read(reinterpret_cast<char*>(buffer.data() + total),
                 static_cast<std::streamsize>(buffer.size() - total));
      total += static_cast<std::size_t>(s.in->gcount());
    }
    if (s.in->bad()) throw UsageError("standard input: read error");
    return total;
  }
  const std::size_t n = std::min(buffer.size(), s.memory.size() - s.position);
  std::copy_n(s.memory.begin() + static_cast<std::ptrdiff_t>(s.position), n, buffer.begin());
  s.position += n;
  return n;
}

Bytes read_all(const DataInput& data, Io& io) {
  if (data.kind() == DataInput::Kind::Text) return Bytes(data.text.begin(), data.text.end());
  if (data.kind() == DataInput::Kind::Hex) return parse_hex(data.hex, "--hex");
  ByteSource source(data, io);
  Bytes all;
  Bytes chunk(kStreamChunk);
  for (;;) {
    const std::size_t got = source.read(chunk);
    all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    if (got < chunk.size()) return all;
  }
}

Bytes read_at_most(const DataInput& data, Io& io, std::size_t limit) {
  ByteSource source(data, io);
  Bytes bytes(limit + 1);
  bytes.resize(source.read(bytes));
  return bytes;
}

ByteView without_final_line_end(ByteView text) {
  if (!text.empty() && text.back() == '\n') {
    text = text.first(text.size() - 1);
    if (!text.empty() && text.back() == '\r') text = text.first(text.size() - 1);
  }
  return text;
}

}  // namespace lumetra::cli
