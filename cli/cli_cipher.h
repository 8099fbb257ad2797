// Helpers of the commands that read or write ciphertexts in several layouts
// (encrypt, decrypt, convert): the --layout names, input that can be read
// more than once, and the unnamed temporary files that hold what may not be
// released yet. Internal to cli/.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "Lumetra/cipher_layout.h"
#include "cli_bytes.h"
#include "cli_input.h"
#include "cli_output.h"
#include "commands.h"

namespace lumetra::cli {

// parse_layout returns the layout named |name| ("c1c2c3", "c1c3c2", "der"),
// which the option's check has already accepted.
lumetra::CipherLayout parse_layout(const std::string& name);

// "c1c3c2 (C1 as x || y without 04)", for messages.
std::string describe_reading(const lumetra::CipherReading& reading);

// When the first |headLength| bytes of a ciphertext of |total| bytes begin
// with a DER ciphertext header that declares another length: what is wrong
// ("the DER ciphertext is truncated: ...", "N bytes after the ciphertext
// (read as der)"). Nothing when there is no such header or its length fits.
std::optional<std::string> der_length_misfit(const lumetra::Curve& curve, const std::uint8_t* head,
                                             std::size_t headLength, std::uint64_t total);

// TempFile is an unnamed temporary file (owner-only, gone when closed):
// plaintext that waits for its check value, or input spooled to be read
// twice. |what| starts every error message ("decrypt", "encrypt").
class TempFile {
 public:
  explicit TempFile(std::string what);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  void write(ByteView piece);
  // read_at fills |buffer| from |offset| unless the file ends first.
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> buffer);
  std::uint64_t size() const { return size_; }
  // Drops everything written: the file is empty again.
  void truncate();
  // Copies everything to |sink|, wiping the buffer it used.
  void copy_to(ResultSink& sink);
  // True when both files hold the same bytes.
  bool same_as(TempFile& other);

 private:
  [[noreturn]] void fail() const;
  std::FILE* file_;
  std::string what_;
  std::uint64_t size_ = 0;
};

// RereadableInput is the data input (--text, --hex, --file, standard input)
// with its length known and readable at any offset, in pieces: memory for
// --text and --hex, the file itself for a regular --file, and otherwise
// (standard input, a FIFO, a device) a copy in a TempFile, made when it is
// opened.
class RereadableInput {
 public:
  RereadableInput(const DataInput& data, Io& io, const std::string& what);
  ~RereadableInput();
  RereadableInput(const RereadableInput&) = delete;
  RereadableInput& operator=(const RereadableInput&) = delete;

  std::uint64_t size() const { return size_; }
  // read_at fills |buffer| from |offset| unless the data ends first; a
  // regular file that shrank since it was opened gives fewer bytes.
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> buffer);
  const std::string& name() const { return name_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint64_t size_ = 0;
  std::string name_;
};

}  // namespace lumetra::cli
