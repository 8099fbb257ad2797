// Option and stream helpers shared by every lumetra command: byte parameters,
// data input, result output, the curve choice and pass phrases. Each helper
// that can fail throws UsageError (exit 2) or OperationFailed (exit 1) with a
// message that begins with the option it is about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "Lumetra/wipe.h"
#include "commands.h"

namespace lumetra::cli {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// ---------------------------------------------------------------------------
// Hex text

// to_hex returns |data| as upper-case hex digits.
std::string to_hex(ByteView data);

// parse_hex decodes strictly: an even number of hex digits of either case and
// nothing else (no spaces, no 0x, no line ends). The empty text gives no bytes.
// Throws UsageError "<what>: ..." naming the first offending character.
Bytes parse_hex(std::string_view text, std::string_view what);

// ---------------------------------------------------------------------------
// Byte parameters: HEX or @PATH

// How a @PATH file of a byte parameter is read.
enum class PemInput {
  Raw,    // the file's bytes as they are
  AsDer,  // a PEM file (requests, certificates) gives the DER of its first block
};

// BytesArg is one byte parameter (--pub, --key, --sig, --req, ...), given as
// hex text or as @PATH for the raw bytes of a file. Bind it with
// add_bytes_option; decode it in the command body with bytes().
struct BytesArg {
  std::string value;     // as typed
  std::string name;      // "--pub"; set by add_bytes_option
  PemInput pem = PemInput::Raw;
  CLI::Option* option = nullptr;

  bool given() const { return option != nullptr && option->count() > 0; }
  // The decoded bytes; UsageError when the value is bad or the option absent.
  Bytes bytes() const;
  // The decoded bytes, or |fallback| when the option was not given.
  Bytes bytes_or(Bytes fallback) const;
};

CLI::Option* add_bytes_option(CLI::App& cmd, const std::string& name, BytesArg& arg,
                              const std::string& description, PemInput pem = PemInput::Raw);

// looks_like_pem is true when |data|, after leading white space, starts with a
// PEM boundary line "-----BEGIN ".
bool looks_like_pem(ByteView data);

// pem_first_block_der returns the DER bytes of the first PEM block of |data|
// (any label), or nothing when no block can be read.
std::optional<Bytes> pem_first_block_der(ByteView data);

// read_file_bytes reads the whole file |path|; UsageError "<what>: cannot
// read 'path': <reason>" when it cannot be opened or read.
Bytes read_file_bytes(const std::string& path, std::string_view what);

// ---------------------------------------------------------------------------
// Curves and keys

enum class Curve { Sm2, Ecc512 };

// CurveOption binds --curve sm2|ecc512 (default sm2).
struct CurveOption {
  std::string text = "sm2";
  Curve value() const;
};
CLI::Option* add_curve_option(CLI::App& cmd, CurveOption& curve);

// Width w of a coordinate or scalar: 32 for SM2, 64 for ECC512.
std::size_t curve_width(Curve curve);
const char* curve_name(Curve curve);  // "sm2" / "ecc512"

// require_length checks that a decoded parameter has one of the allowed
// lengths; UsageError "--key: expected 32 bytes, got 31" otherwise.
void require_length(const BytesArg& arg, const Bytes& bytes,
                    std::initializer_list<std::size_t> allowed);

// read_private_key decodes a private key of exactly w bytes.
Bytes read_private_key(const BytesArg& arg, Curve curve);

// read_public_key decodes a public key given as x || y (2w bytes) or
// 04 || x || y (2w + 1 bytes) and returns x || y.
Bytes read_public_key(const BytesArg& arg, Curve curve);

// ---------------------------------------------------------------------------
// Data input: exactly one of --text, --hex, --file PATH ("-" = standard
// input); standard input when none is given.

struct DataInput {
  std::string text;
  std::string hex;
  std::string file;
  CLI::Option* text_option = nullptr;
  CLI::Option* hex_option = nullptr;
  CLI::Option* file_option = nullptr;

  enum class Kind { Text, Hex, File, Stdin };
  Kind kind() const;
  // "--text", "--hex", "--file" or "standard input", for messages.
  std::string source_name() const;
};

// add_data_options binds --text, --hex and --file (mutually exclusive).
// |what| names the data in the help texts ("data", "message", "ciphertext").
void add_data_options(CLI::App& cmd, DataInput& data, const std::string& what = "data");

// ByteSource reads the data in pieces, for commands that stream (memory stays
// flat however large the input). Opening a file that cannot be read, or
// --hex that is not hex, throws UsageError.
class ByteSource {
 public:
  ByteSource(const DataInput& data, Io& io);
  ~ByteSource();
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // read fills |buffer| completely unless the data ends first; returns the
  // count, 0 at the end. A read error throws UsageError.
  std::size_t read(std::span<std::uint8_t> buffer);
  const std::string& name() const { return name_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string name_;
};

// read_all reads the whole data into memory, for commands that need it at once.
Bytes read_all(const DataInput& data, Io& io);

// without_final_line_end drops one trailing "\n" or "\r\n", so that text
// input saved by an editor or printed by `echo` decodes like the bare text.
ByteView without_final_line_end(ByteView text);

// Chunk size used by the streaming commands.
inline constexpr std::size_t kStreamChunk = 64 * 1024;

// ---------------------------------------------------------------------------
// Output

// OutputOption binds --out PATH. With it the result's raw bytes go to PATH
// (written to a temporary file in the same folder and renamed over PATH only
// when complete); "--out -" writes the raw bytes to standard output.
struct OutputOption {
  std::string path;
  CLI::Option* option = nullptr;
  bool given() const { return option != nullptr && option->count() > 0; }
};
CLI::Option* add_out_option(CLI::App& cmd, OutputOption& out,
                            const std::string& description = "");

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

// write_result writes one result: on standard output as |rendering| says, or
// its raw bytes to --out.
void write_result(const OutputOption& out, Io& io, ByteView result,
                  Rendering rendering = Rendering::Hex);

// ResultSink writes a result that arrives in pieces. Nothing of a --out file
// becomes visible unless commit() succeeds; a sink destroyed without commit
// removes its temporary file (standard output cannot take back what it got).
class ResultSink {
 public:
  ResultSink(const OutputOption& out, Io& io, Rendering rendering,
             FileMode mode = FileMode::Normal);
  ~ResultSink();
  ResultSink(const ResultSink&) = delete;
  ResultSink& operator=(const ResultSink&) = delete;

  void write(ByteView piece);
  void commit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// write_file_atomically writes |data| to |path| through a temporary file in
// the same folder, renamed over |path| only when every byte is written; an
// existing file is left as it was on failure. |what| names the option in
// messages. UsageError when the file cannot be created, OperationFailed when
// writing, closing or renaming fails.
void write_file_atomically(const std::string& path, ByteView data, FileMode mode,
                           std::string_view what);

// print_named prints several results as "name=HEX" lines, in the given order.
void print_named(Io& io, std::initializer_list<std::pair<std::string_view, ByteView>> results);

// ---------------------------------------------------------------------------
// Pass phrases: never from the command line itself.

// A string wiped from memory when destroyed.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string value) : value_(std::move(value)) {}
  ~Secret();
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;

  const std::string& str() const { return value_; }

 private:
  void wipe();
  std::string value_;
};

// PasswordOption binds --password-file PATH and --password-stdin (exclusive).
struct PasswordOption {
  std::string file;
  bool from_stdin = false;
  CLI::Option* file_option = nullptr;
  CLI::Option* stdin_option = nullptr;
};
void add_password_options(CLI::App& cmd, PasswordOption& password);

// read_password returns the first line (without its line end) of the file or
// of standard input, or nothing when neither option was given. UsageError when
// the file cannot be read.
std::optional<Secret> read_password(const PasswordOption& password, Io& io);

}  // namespace lumetra::cli
