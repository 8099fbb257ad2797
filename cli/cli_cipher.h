// Helpers of the commands that read or write ciphertexts in several layouts
// (encrypt, decrypt, convert): the --layout names, the data input and the
// result output as the library's streaming operations take them, and their
// status as the command line reports it. Internal to cli/.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Lumetra/cipher_layout.h"
#include "Lumetra/layout_io.h"
#include "cli_bytes.h"
#include "cli_input.h"
#include "cli_output.h"
#include "commands.h"

namespace lumetra::cli {

// parse_layout returns the layout named |name| ("c1c2c3", "c1c3c2", "der"),
// which the option's check has already accepted.
lumetra::CipherLayout parse_layout(const std::string& name);

// throw_if_refused turns a refusal of a library operation into the command
// line's error: bad input and a bad key are UsageError (the key's message
// names |keyOption|), failures are OperationFailed ("<command>: ...").
void throw_if_refused(const lumetra::LayoutStatus& status, const std::string& command,
                      const std::string& keyOption = "");

// StreamInput reads the data input once, in order.
class StreamInput final : public lumetra::ByteStream {
 public:
  StreamInput(const DataInput& data, Io& io, Progress* progress = nullptr)
      : source_(data, io, progress) {}
  std::size_t read(std::uint8_t* buffer, std::size_t length) override {
    return source_.read(std::span<std::uint8_t>(buffer, length));
  }
  std::optional<std::uint64_t> known_size() const override { return source_.known_size(); }

 private:
  ByteSource source_;
};

// SinkOutput is the result output (hex on standard output, or --out) as the
// library writes into it: the ResultSink is made when the operation opens it,
// and made anew when it drops what it got.
class SinkOutput final : public lumetra::ByteSink {
 public:
  SinkOutput(const OutputOption& out, Io& io) : out_(out), io_(io) {}
  void open() override { sink_.emplace(out_, io_, Rendering::Hex); }
  bool can_take_back() const override { return sink_->can_take_back(); }
  void write(const std::uint8_t* data, std::size_t length) override {
    sink_->write(ByteView(data, length));
  }
  void drop() override {
    sink_.reset();  // removes the writer's temporary file
    open();
  }
  void commit() override { sink_->commit(); }

 private:
  const OutputOption& out_;
  Io& io_;
  std::optional<ResultSink> sink_;
};

// RereadableInput is the data input (--text, --hex, --file, standard input)
// with its length known and readable at any offset, in pieces: memory for
// --text and --hex, the file itself for a regular --file, and otherwise
// (standard input, a FIFO, a device) a copy in an unnamed temporary file,
// made when it is opened. |what| starts the messages of that copy's failures
// ("decrypt: temporary file: ..."). With |progress|, the line shows how far
// into the data the reads have come (a second pass starts it again), and the
// copy into the temporary file counts as reading.
class RereadableInput final : public lumetra::RandomSource {
 public:
  RereadableInput(const DataInput& data, Io& io, const std::string& what,
                  Progress* progress = nullptr);
  ~RereadableInput() override;
  RereadableInput(const RereadableInput&) = delete;
  RereadableInput& operator=(const RereadableInput&) = delete;

  std::uint64_t size() const override { return size_; }
  // read_at fills |buffer| from |offset| unless the data ends first; a
  // regular file that shrank since it was opened gives fewer bytes.
  std::size_t read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) override;
  const std::string& name() const { return name_; }

 private:
  std::size_t read_piece_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t length);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint64_t size_ = 0;
  std::string name_;
  Progress* progress_;
};

}  // namespace lumetra::cli
