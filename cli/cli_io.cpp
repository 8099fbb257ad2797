#include "cli_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>

#include "Lumetra/curve/registry.h"
#include "Lumetra/hex.h"

namespace lumetra::cli {
namespace {

std::string in_quotes(const std::string& path) { return "'" + path + "'"; }

std::string errno_text(int error) { return std::strerror(error); }

// Describes one character for a message: 'g', a space, or byte 0x0A.
std::string describe_char(unsigned char c) {
  if (c == ' ') return "a space";
  if (c > 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string("byte 0x") + kDigits[c >> 4] + kDigits[c & 15];
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr open_for_reading(const std::string& path, std::string_view what) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    throw UsageError(std::string(what) + ": cannot read " + in_quotes(path) + ": " +
                     errno_text(errno));
  }
  return file;
}

// Reads up to |buffer|.size() bytes, stopping early only at the end of file.
std::size_t read_some(std::FILE* file, std::span<std::uint8_t> buffer, const std::string& path,
                      std::string_view what) {
  const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
  if (got < buffer.size() && std::ferror(file)) {
    throw UsageError(std::string(what) + ": cannot read " + in_quotes(path) + ": " +
                     errno_text(errno));
  }
  return got;
}

// A file under construction: a temporary file beside the target, renamed over
// it by commit(); removed if never committed.
class AtomicFile {
 public:
  AtomicFile(const std::string& path, FileMode mode, std::string_view what)
      : path_(path), what_(what) {
    if (path.empty()) throw UsageError(what_ + ": the file name is empty");
    std::string pattern = path + ".XXXXXX";
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) {
      throw UsageError(what_ + ": cannot create a file beside " + in_quotes(path) + ": " +
                       errno_text(errno));
    }
    temp_ = pattern;
    if (mode == FileMode::Normal) {
      // mkstemp creates 0600; an ordinary output file gets 0666 less the umask.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      if (::fchmod(fd_, 0666 & ~mask) != 0) fail("setting the permissions of");
    }
  }

  ~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
  }

  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void write(ByteView data) {
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail("writing");
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

  void commit() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail("writing");
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) fail("replacing");
    committed_ = true;
  }

 private:
  [[noreturn]] void fail(const char* action) {
    throw OperationFailed(what_ + ": " + action + " " + in_quotes(path_) + " failed: " +
                          errno_text(errno));
  }

  std::string path_;
  std::string what_;
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
};

void check_stream(std::ostream& out) {
  if (!out) throw OperationFailed("standard output: write failed");
}

}  // namespace

// ---------------------------------------------------------------------------
// Hex text

std::string to_hex(ByteView data) {
  std::string text(2 * data.size() + 1, '\0');
  std::size_t capacity = text.size();
  if (Hex_Encode(data.data(), data.size(), text.data(), &capacity) != 0) {
    throw OperationFailed("hex encoding failed");
  }
  text.resize(capacity);
  return text;
}

Bytes parse_hex(std::string_view text, std::string_view what) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!is_hex_digit(text[i])) {
      throw UsageError(std::string(what) + ": not hex: " +
                       describe_char(static_cast<unsigned char>(text[i])) + " at offset " +
                       std::to_string(i));
    }
  }
  if (text.size() % 2 != 0) {
    throw UsageError(std::string(what) + ": odd number of hex digits (" +
                     std::to_string(text.size()) + ")");
  }
  Bytes bytes(text.size() / 2);
  if (!text.empty() && Hex_Decode(text.data(), text.size(), bytes.data()) != RC_OK) {
    throw UsageError(std::string(what) + ": not hex");
  }
  return bytes;
}

// ---------------------------------------------------------------------------
// Byte parameters

Bytes BytesArg::bytes() const {
  if (!given()) throw UsageError(name + ": required");
  if (!value.empty() && value.front() == '@') {
    const std::string path = value.substr(1);
    if (path.empty()) throw UsageError(name + ": '@' must be followed by a file name");
    Bytes data = read_file_bytes(path, name);
    if (pem == PemInput::AsDer && looks_like_pem(data)) {
      std::optional<Bytes> der = pem_first_block_der(data);
      if (!der) {
        throw UsageError(name + ": " + in_quotes(path) + " looks like PEM but holds no readable block");
      }
      return std::move(*der);
    }
    return data;
  }
  return parse_hex(value, name);
}

Bytes BytesArg::bytes_or(Bytes fallback) const { return given() ? bytes() : std::move(fallback); }

CLI::Option* add_bytes_option(CLI::App& cmd, const std::string& name, BytesArg& arg,
                              const std::string& description, PemInput pem) {
  arg.name = name;
  arg.pem = pem;
  std::string help = description + " (hex, or @PATH for a file's bytes";
  help += pem == PemInput::AsDer ? "; a PEM file gives its DER)" : ")";
  arg.option = cmd.add_option(name, arg.value, help)->type_name("HEX|@PATH");
  return arg.option;
}

bool looks_like_pem(ByteView data) {
  static constexpr std::string_view kBegin = "-----BEGIN ";
  std::size_t i = 0;
  while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' ||
                             data[i] == '\n')) {
    ++i;
  }
  if (data.size() - i < kBegin.size()) return false;
  return std::memcmp(data.data() + i, kBegin.data(), kBegin.size()) == 0;
}

std::optional<Bytes> pem_first_block_der(ByteView data) {
  if (data.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(data.data(), static_cast<int>(data.size())), &BIO_free);
  if (!bio) throw std::bad_alloc();
  char* label = nullptr;
  char* header = nullptr;
  unsigned char* der = nullptr;
  long length = 0;
  const int ok = PEM_read_bio(bio.get(), &label, &header, &der, &length);
  std::optional<Bytes> result;
  if (ok == 1 && der != nullptr && length > 0) result.emplace(der, der + length);
  OPENSSL_free(label);
  OPENSSL_free(header);
  OPENSSL_free(der);
  return result;
}

Bytes read_file_bytes(const std::string& path, std::string_view what) {
  FilePtr file = open_for_reading(path, what);
  Bytes data;
  std::uint8_t chunk[16384];
  for (;;) {
    const std::size_t got = read_some(file.get(), chunk, path, what);
    data.insert(data.end(), chunk, chunk + got);
    if (got < sizeof chunk) return data;
  }
}

// ---------------------------------------------------------------------------
// Curves and keys

Curve CurveOption::value() const {
  if (text == "sm2") return Curve::Sm2;
  if (text == "ecc512") return Curve::Ecc512;
  throw UsageError("--curve: unknown curve '" + text + "' (use sm2 or ecc512)");
}

CLI::Option* add_curve_option(CLI::App& cmd, CurveOption& curve) {
  return cmd.add_option("--curve", curve.text, "curve: sm2 (default) or ecc512")
      ->check(CLI::IsMember({"sm2", "ecc512"}))
      ->type_name("CURVE");
}

std::size_t curve_width(Curve curve) { return curve == Curve::Ecc512 ? 64 : 32; }

const char* curve_name(Curve curve) { return curve == Curve::Ecc512 ? "ecc512" : "sm2"; }

void require_length(const BytesArg& arg, const Bytes& bytes,
                    std::initializer_list<std::size_t> allowed) {
  std::string expected;
  std::size_t index = 0;
  for (std::size_t n : allowed) {
    if (bytes.size() == n) return;
    if (index > 0) expected += index + 1 == allowed.size() ? " or " : ", ";
    expected += std::to_string(n);
    ++index;
  }
  throw UsageError(arg.name + ": expected " + expected + " bytes, got " +
                   std::to_string(bytes.size()));
}

Bytes read_private_key(const BytesArg& arg, Curve curve) {
  Bytes key = arg.bytes();
  WipeOnExit wipe_on_refusal(key);
  const std::size_t w = curve_width(curve);
  if (key.size() != w) {
    throw UsageError(arg.name + ": a " + curve_name(curve) + " private key is " +
                     std::to_string(w) + " bytes, got " + std::to_string(key.size()));
  }
  // A private key is d in [1, n - 2]: 0 and n have no public key but the
  // point at infinity, n - 1 cannot sign, and d > n stands for d mod n.
  std::unique_ptr<BIGNUM, decltype(&BN_clear_free)> d(
      BN_bin2bn(key.data(), static_cast<int>(key.size()), nullptr), &BN_clear_free);
  BIGNUM* n = nullptr;
  const char* order = curve == Curve::Ecc512 ? GMECC512_CURVE.n : SM2_CURVE.n;
  if (!d || BN_hex2bn(&n, order) == 0) throw std::bad_alloc();
  std::unique_ptr<BIGNUM, decltype(&BN_free)> limit(n, &BN_free);
  if (BN_sub_word(limit.get(), 2) != 1) throw std::bad_alloc();
  if (BN_is_zero(d.get()) || BN_cmp(d.get(), limit.get()) > 0) {
    throw UsageError(arg.name + ": a private key d lies in 1 to n - 2 (n the order of the " +
                     curve_name(curve) + " curve)");
  }
  Bytes result(key);
  return result;
}

Bytes read_public_key(const BytesArg& arg, Curve curve) {
  Bytes key = arg.bytes();
  const std::size_t w = curve_width(curve);
  if (key.size() == 2 * w + 1) {
    if (key.front() != 0x04) {
      throw UsageError(arg.name + ": a " + std::to_string(2 * w + 1) +
                       "-byte public key must start with 04");
    }
    key.erase(key.begin());
    return key;
  }
  if (key.size() != 2 * w) {
    throw UsageError(arg.name + ": a " + curve_name(curve) + " public key is " +
                     std::to_string(2 * w) + " bytes (x || y) or " + std::to_string(2 * w + 1) +
                     " (04 || x || y), got " + std::to_string(key.size()));
  }
  return key;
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
      return "--file";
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

ByteSource::ByteSource(const DataInput& data, Io& io)
    : impl_(std::make_unique<Impl>()), name_(data.source_name()) {
  switch (data.kind()) {
    case DataInput::Kind::Text:
      impl_->memory.assign(data.text.begin(), data.text.end());
      break;
    case DataInput::Kind::Hex:
      impl_->memory = parse_hex(data.hex, "--hex");
      break;
    case DataInput::Kind::File:
      impl_->path = data.file;
      impl_->file = open_for_reading(data.file, "--file");
      break;
    case DataInput::Kind::Stdin:
      impl_->in = &io.in;
      break;
  }
}

ByteSource::~ByteSource() = default;

std::size_t ByteSource::read(std::span<std::uint8_t> buffer) {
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

ByteView without_final_line_end(ByteView text) {
  if (!text.empty() && text.back() == '\n') {
    text = text.first(text.size() - 1);
    if (!text.empty() && text.back() == '\r') text = text.first(text.size() - 1);
  }
  return text;
}

// ---------------------------------------------------------------------------
// Output

CLI::Option* add_out_option(CLI::App& cmd, OutputOption& out, const std::string& description) {
  out.option = cmd.add_option("--out", out.path,
                              description.empty()
                                  ? "write the result's raw bytes to this file instead of "
                                    "printing it ('-' = raw bytes to standard output)"
                                  : description)
                   ->type_name("PATH");
  return out.option;
}

struct ResultSink::Impl {
  Io& io;
  Rendering rendering;
  std::optional<AtomicFile> file;
  bool committed = false;
};

ResultSink::ResultSink(const OutputOption& out, Io& io, Rendering rendering, FileMode mode)
    : impl_(new Impl{io, rendering, std::nullopt, false}) {
  if (out.given()) {
    if (out.path == "-") {
      impl_->rendering = Rendering::Raw;
    } else {
      impl_->file.emplace(out.path, mode, "--out");
    }
  }
}

ResultSink::~ResultSink() = default;

void ResultSink::write(ByteView piece) {
  Impl& s = *impl_;
  if (s.file) {
    s.file->write(piece);
    return;
  }
  if (s.rendering == Rendering::Hex) {
    s.io.out << to_hex(piece);
  } else {
    s.io.out.write(reinterpret_cast<const char*>(piece.data()),
                   static_cast<std::streamsize>(piece.size()));
  }
  check_stream(s.io.out);
}

void ResultSink::commit() {
  Impl& s = *impl_;
  if (s.committed) return;
  if (s.file) {
    s.file->commit();
  } else {
    if (s.rendering != Rendering::Raw) s.io.out << '\n';
    s.io.out.flush();
    check_stream(s.io.out);
  }
  s.committed = true;
}

void write_result(const OutputOption& out, Io& io, ByteView result, Rendering rendering) {
  ResultSink sink(out, io, rendering);
  sink.write(result);
  sink.commit();
}

void write_file_atomically(const std::string& path, ByteView data, FileMode mode,
                           std::string_view what) {
  AtomicFile file(path, mode, what);
  file.write(data);
  file.commit();
}

void print_named(Io& io, std::initializer_list<std::pair<std::string_view, ByteView>> results) {
  for (const auto& [name, value] : results) io.out << name << '=' << to_hex(value) << '\n';
  io.out.flush();
  check_stream(io.out);
}

// ---------------------------------------------------------------------------
// Pass phrases

Secret::~Secret() { wipe(); }

Secret::Secret(Secret&& other) noexcept : value_(std::move(other.value_)) { other.wipe(); }

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    wipe();
    value_ = std::move(other.value_);
    other.wipe();
  }
  return *this;
}

void Secret::wipe() {
  // Clear the whole buffer, including what a shorter value left behind.
  value_.resize(value_.capacity());
  OPENSSL_cleanse(value_.data(), value_.size());
  value_.clear();
}

void add_password_options(CLI::App& cmd, PasswordOption& password) {
  password.file_option =
      cmd.add_option("--password-file", password.file,
                     "the pass phrase is the first line of this file (without its line end)")
          ->type_name("PATH");
  password.stdin_option = cmd.add_flag("--password-stdin", password.from_stdin,
                                       "the pass phrase is the first line of standard input");
  password.file_option->excludes(password.stdin_option);
  password.stdin_option->excludes(password.file_option);
}

namespace {

// Appends |c| to |line|. When the string must grow, the larger buffer is made
// first and the old one wiped, so that no copy of a pass phrase is left in
// freed memory.
void append_wiping(std::string& line, char c) {
  if (line.size() == line.capacity()) {
    std::string bigger;
    bigger.reserve(2 * line.capacity());
    bigger.assign(line);
    OPENSSL_cleanse(line.data(), line.size());
    line.swap(bigger);
  }
  line.push_back(c);
}

// Wipes a string's characters when the scope ends (a moved-from string is empty).
struct WipeTextOnExit {
  std::string& text;
  ~WipeTextOnExit() { OPENSSL_cleanse(text.data(), text.size()); }
};

}  // namespace

std::optional<Secret> read_password(const PasswordOption& password, Io& io) {
  // On the heap from the start, so that moving it into the Secret hands over
  // the buffer instead of copying the characters out of a short-string buffer.
  std::string line;
  line.reserve(128);
  WipeTextOnExit wipe{line};
  if (password.file_option != nullptr && password.file_option->count() > 0) {
    FilePtr file = open_for_reading(password.file, "--password-file");
    // Unbuffered: no stdio buffer keeps a copy of the pass phrase.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    for (int c = std::fgetc(file.get()); c != EOF && c != '\n'; c = std::fgetc(file.get())) {
      append_wiping(line, static_cast<char>(c));
    }
    if (std::ferror(file.get())) {
      const int error = errno;
      throw UsageError("--password-file: cannot read " + in_quotes(password.file) + ": " +
                       errno_text(error));
    }
  } else if (password.from_stdin) {
    for (int c = io.in.get(); c != std::char_traits<char>::eof() && c != '\n'; c = io.in.get()) {
      append_wiping(line, static_cast<char>(c));
    }
    if (io.in.bad()) throw UsageError("--password-stdin: cannot read standard input");
  } else {
    return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return Secret(std::move(line));
}

}  // namespace lumetra::cli
