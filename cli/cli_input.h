// Data input of the commands that take a message or ciphertext: --text,
// --hex, --file or standard input, read whole or in pieces.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli_bytes.h"
#include "commands.h"

namespace lumetra::cli {

class Progress;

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
// --hex that is not hex, throws UsageError. With |progress|, the size is
// given to it and every piece read is counted on it.
class ByteSource {
 public:
  ByteSource(const DataInput& data, Io& io, Progress* progress = nullptr);
  ~ByteSource();
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // read fills |buffer| completely unless the data ends first; returns the
  // count, 0 at the end. A read error throws UsageError.
  std::size_t read(std::span<std::uint8_t> buffer);
  // The whole data's length when it is known before reading (--text, --hex,
  // a regular --file); nothing for standard input, pipes and devices.
  std::optional<std::uint64_t> known_size() const;
  const std::string& name() const { return name_; }

 private:
  std::size_t read_piece(std::span<std::uint8_t> buffer);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string name_;
  Progress* progress_;
};

// read_all reads the whole data into memory, for commands that need it at once.
Bytes read_all(const DataInput& data, Io& io);

// read_at_most reads at most |limit| + 1 bytes of the data: a result longer
// than |limit| says the data is too long, and the rest of it (an endless pipe,
// a device) is never read.
Bytes read_at_most(const DataInput& data, Io& io, std::size_t limit);

// without_final_line_end drops one trailing "\n" or "\r\n", so that text
// input saved by an editor or printed by `echo` decodes like the bare text.
ByteView without_final_line_end(ByteView text);

// Chunk size used by the streaming commands.
inline constexpr std::size_t kStreamChunk = 64 * 1024;

// take_standard_input records that |who| ("--key", "--password-stdin") reads
// standard input; UsageError "<who>: standard input is already read for ..."
// when something else did.
void take_standard_input(Io& io, const std::string& who);

// read_file_bytes reads the whole file |path|, at most |limit| bytes. Every
// buffer the bytes pass through is wiped. UsageError "<what>: cannot read
// 'path': <reason>", or "<what>: 'path' holds more than 1 MiB" beyond |limit|.
InputBytes read_file_bytes(const std::string& path, std::string_view what,
                           std::size_t limit = kMaxParameterBytes);

// read_stream_bytes does the same for standard input (the caller takes it).
InputBytes read_stream_bytes(std::istream& in, std::string_view what,
                             std::size_t limit = kMaxParameterBytes);

// in_quotes returns 'path' for messages, its control characters and bytes
// that are not UTF-8 escaped as \xNN (printable in Lumetra/examine.h): a name or a
// label from a file or the command line never reaches the terminal raw.
std::string in_quotes(const std::string& path);

}  // namespace lumetra::cli
