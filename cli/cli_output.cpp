#include "cli_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>

#include "Lumetra/file_io.h"
#include "cli_input.h"

namespace lumetra::cli {
namespace {

// An output file through the library's safe writer; removed unless committed.
// Failures to create it are bad input (exit 2), failures while writing or
// committing are failed operations (exit 1).
class OutputFile {
 public:
  OutputFile(const std::string& path, FileMode mode, std::string_view what)
      : path_(path), what_(what) {
    if (path.empty()) throw UsageError(what_ + ": the file name is empty");
    const FilePermissions permissions =
        mode == FileMode::OwnerOnly ? FilePermissions::OwnerOnly : FilePermissions::Normal;
    if (!file_.open(path, permissions)) {
      throw UsageError(what_ + ": cannot write " + in_quotes(path) + ": " + std::strerror(errno));
    }
  }

  void write(ByteView data) {
    if (!file_.write(data.data(), data.size())) fail("writing");
  }

  void commit() {
    if (!file_.commit()) fail("writing");
  }

  bool direct() const { return file_.direct(); }

 private:
  [[noreturn]] void fail(const char* action) {
    throw OperationFailed(what_ + ": " + action + " " + in_quotes(path_) + " failed: " +
                          std::strerror(errno));
  }

  std::string path_;
  std::string what_;
  lumetra::SafeFile file_;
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
  std::optional<OutputFile> file;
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

bool ResultSink::can_take_back() const { return impl_->file && !impl_->file->direct(); }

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
  OutputFile file(path, mode, what);
  file.write(data);
  file.commit();
}

void print_named(Io& io, std::initializer_list<std::pair<std::string_view, ByteView>> results) {
  for (const auto& [name, value] : results) io.out << name << '=' << to_hex(value) << '\n';
  io.out.flush();
  check_stream(io.out);
}

}  // namespace lumetra::cli
