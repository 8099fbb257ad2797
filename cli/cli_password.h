// Pass phrases, never taken from the command line itself: --password-file
// and --password-stdin, held in wiped strings.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include <CLI/CLI.hpp>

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

// read_password returns the first line (without its line end) of the file or
// of standard input, or nothing when neither option was given. UsageError when
// the file cannot be read.
std::optional<Secret> read_password(const PasswordOption& password, Io& io);

}  // namespace lumetra::cli
