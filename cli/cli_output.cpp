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

void check_stream(std::ostream& out) {
  if (!out) throw OperationFailed("standard output: write failed");
}

}  // namespace

// ---------------------------------------------------------------------------
// Output files

OutputFile::OutputFile(const std::string& path, FileMode mode, std::string_view what,
                       Overwrite overwrite)
    : what_(what), overwrite_(overwrite) {
  if (path.empty()) throw UsageError(what_ + ": the file name is empty");
  const FilePermissions permissions =
      mode == FileMode::OwnerOnly ? FilePermissions::OwnerOnly : FilePermissions::Normal;
  const ReplacePolicy replace =
      overwrite == Overwrite::Refuse ? ReplacePolicy::Refuse : ReplacePolicy::Replace;
  if (!file_.open(path, permissions, replace)) {
    throw UsageError(
        what_ + ": " + file_.error() +
        (errno == EEXIST && overwrite_ == Overwrite::Refuse ? "; --force replaces it" : ""));
  }
}

void OutputFile::write(ByteView data) {
  if (!file_.write(data.data(), data.size())) fail();
}

void OutputFile::commit() {
  if (!file_.commit()) fail();
}

void OutputFile::fail() {
  const int error = errno;
  const std::string why = file_.error().empty()
                              ? std::string("writing failed: ") + std::strerror(error)
                              : file_.error();
  // A file that appeared at the name meanwhile is refused as at open.
  if (error == EEXIST && overwrite_ == Overwrite::Refuse) {
    throw UsageError(what_ + ": " + why + "; --force replaces it");
  }
  throw OperationFailed(what_ + ": " + why);
}

// ---------------------------------------------------------------------------
// Output

CLI::Option* add_out_option(CLI::App& cmd, OutputOption& out, const std::string& description) {
  out.option =
      cmd.add_option("--out", out.path,
                     description.empty() ? "write the result's raw bytes to this file instead of "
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
                           std::string_view what, Overwrite overwrite) {
  OutputFile file(path, mode, what, overwrite);
  file.write(data);
  file.commit();
}

void print_named(Io& io, std::initializer_list<std::pair<std::string_view, ByteView>> results) {
  for (const auto& [name, value] : results) io.out << name << '=' << to_hex(value) << '\n';
  io.out.flush();
  check_stream(io.out);
}

}  // namespace lumetra::cli
