// Pass phrases, never taken from the command line itself: --password-file
// and --password-stdin, held in wiped strings.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "Lumetra/process_guard.h"
#include "commands.h"

namespace lumetra::cli {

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

// The longest pass phrase a PEM key file can be opened with: the PEM readers
// hand the pass phrase over in a buffer of 1024 bytes.
inline constexpr std::size_t kMaxPassPhraseLength = 1023;

// read_password returns the first line (without its line end) of the file or
// of standard input, or nothing when neither option was given. UsageError when
// the file cannot be read, when the line is longer than kMaxPassPhraseLength
// (reading stops there), or when it holds a NUL byte.
std::optional<Secret> read_password(const PasswordOption& password, Io& io);

}  // namespace lumetra::cli
