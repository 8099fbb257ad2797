// Result output: one result as hex (or text, or raw) on standard output, or
// its raw bytes to --out; named results; files written whole or not at all.
#pragma once

#include <CLI/CLI.hpp>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "Lumetra/file_io.h"
#include "cli_bytes.h"
#include "commands.h"

namespace lumetra::cli {

// OutputOption binds --out PATH. With it the result's raw bytes go to PATH
// through the library's safe writer (lumetra::SafeFile: a regular file is
// replaced only when complete and keeps its mode; symlinks are followed where
// the kernel would follow them for this user, and another user's link, file
// or FIFO in a shared sticky folder is refused; devices and FIFOs are written
// directly); "--out -" writes the raw bytes to standard output.
struct OutputOption {
  std::string path;
  CLI::Option* option = nullptr;
  bool given() const { return option != nullptr && option->count() > 0; }
};
CLI::Option* add_out_option(CLI::App& cmd, OutputOption& out, const std::string& description = "");

// How a result appears on standard output when --out is not given.
enum class Rendering {
  Hex,   // upper-case hex digits and a newline
  Text,  // the bytes as they are (the result is text) and a newline
  Raw,   // the bytes as they are, nothing added
};

// Permissions of a file the command line creates.
enum class FileMode {
  Normal,     // 0666 less the umask
  OwnerOnly,  // 0600, for private keys
};

// Whether an existing regular file may be replaced.
enum class Overwrite {
  Allow,   // results: replaced as a whole
  Refuse,  // key files without --force: an existing file is refused (exit 2)
};

// OutputFile is one output file through the library's safe writer; removed
// unless committed. Failures to open it (a refused link or file, a folder
// that cannot be written, an existing file under Overwrite::Refuse) are bad
// input (UsageError, exit 2); failures while writing or committing are
// failed operations (OperationFailed, exit 1). |what| names the option.
class OutputFile {
 public:
  OutputFile(const std::string& path, FileMode mode, std::string_view what,
             Overwrite overwrite = Overwrite::Allow);
  void write(ByteView data);
  void commit();
  bool direct() const { return file_.direct(); }
  // True when both end at the same file (after following links).
  bool same_target(const OutputFile& other) const { return file_.same_target(other.file_); }

 private:
  [[noreturn]] void fail();

  std::string what_;
  Overwrite overwrite_;
  lumetra::SafeFile file_;
};

// write_result writes one result: on standard output as |rendering| says, or
// its raw bytes to --out.
void write_result(const OutputOption& out, Io& io, ByteView result,
                  Rendering rendering = Rendering::Hex);

// ResultSink writes a result that arrives in pieces. Nothing of a regular
// --out file becomes visible unless commit() succeeds; a sink destroyed
// without commit removes its temporary file (standard output, devices and
// FIFOs cannot take back what they got).
class ResultSink {
 public:
  ResultSink(const OutputOption& out, Io& io, Rendering rendering,
             FileMode mode = FileMode::Normal);
  ~ResultSink();
  ResultSink(const ResultSink&) = delete;
  ResultSink& operator=(const ResultSink&) = delete;

  void write(ByteView piece);
  void commit();
  // True when what was written can still be dropped: a --out regular file,
  // replaced only by commit(). Standard output, devices and FIFOs get every
  // piece at once.
  bool can_take_back() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// write_file_atomically writes |data| to |path| through an OutputFile: an
// existing regular file is left as it was on failure. |what| names the option
// in messages. UsageError when the file cannot be opened or created (or
// exists, under Overwrite::Refuse), OperationFailed when writing, flushing or
// renaming fails.
void write_file_atomically(const std::string& path, ByteView data, FileMode mode,
                           std::string_view what, Overwrite overwrite = Overwrite::Allow);

// print_named prints several results as "name=HEX" lines, in the given order.
void print_named(Io& io, std::initializer_list<std::pair<std::string_view, ByteView>> results);

}  // namespace lumetra::cli
