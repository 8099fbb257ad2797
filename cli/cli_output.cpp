#include "cli_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>

#include "cli_input.h"

namespace lumetra::cli {
namespace {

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
                       std::strerror(errno));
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
                          std::strerror(errno));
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

}  // namespace lumetra::cli
