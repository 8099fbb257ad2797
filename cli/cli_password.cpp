#include "cli_password.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>

#include "cli_file.h"
#include "cli_input.h"

namespace lumetra::cli {

// ---------------------------------------------------------------------------
// Pass phrases

Secret::~Secret() { wipe(); }

Secret::Secret(Secret&& other) noexcept : value_(std::move(other.value_)) { other.wipe(); }

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    wipe();
    value_ = std::move(other.value_);
    other.wipe();
  }
  return *this;
}

void Secret::wipe() {
  // Clear the whole buffer, including what a shorter value left behind.
  value_.resize(value_.capacity());
  OPENSSL_cleanse(value_.data(), value_.size());
  value_.clear();
}

void add_password_options(CLI::App& cmd, PasswordOption& password) {
  password.file_option =
      cmd.add_option("--password-file", password.file,
                     "the pass phrase is the first line of this file (without its line end)")
          ->type_name("PATH");
  password.stdin_option = cmd.add_flag("--password-stdin", password.from_stdin,
                                       "the pass phrase is the first line of standard input");
  password.file_option->excludes(password.stdin_option);
  password.stdin_option->excludes(password.file_option);
}

namespace {

// Appends |c| to |line|. When the string must grow, the larger buffer is made
// first and the old one wiped, so that no copy of a pass phrase is left in
// freed memory.
void append_wiping(std::string& line, char c) {
  if (line.size() == line.capacity()) {
    std::string bigger;
    bigger.reserve(2 * line.capacity());
    bigger.assign(line);
    OPENSSL_cleanse(line.data(), line.size());
    line.swap(bigger);
  }
  line.push_back(c);
}

// Wipes a string's characters when the scope ends (a moved-from string is empty).
struct WipeTextOnExit {
  std::string& text;
  ~WipeTextOnExit() { OPENSSL_cleanse(text.data(), text.size()); }
};

}  // namespace

std::optional<Secret> read_password(const PasswordOption& password, Io& io) {
  const bool from_file = password.file_option != nullptr && password.file_option->count() > 0;
  if (!from_file && !password.from_stdin) return std::nullopt;
  const std::string what = from_file ? "--password-file" : "--password-stdin";
  lumetra::forbid_core_dumps();
  // On the heap from the start, so that moving it into the Secret hands over
  // the buffer instead of copying the characters out of a short-string buffer.
  std::string line;
  line.reserve(128);
  WipeTextOnExit wipe{line};
  // One character more than a pass phrase may have (a "\r" before the line
  // end is not part of it); reading stops there.
  const std::size_t most = kMaxPassPhraseLength + 2;
  if (from_file) {
    FilePtr file = open_for_reading(password.file, what);
    // Unbuffered: no stdio buffer keeps a copy of the pass phrase.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    for (int c = std::fgetc(file.get()); c != EOF && c != '\n' && line.size() < most;
         c = std::fgetc(file.get())) {
      append_wiping(line, static_cast<char>(c));
    }
    if (std::ferror(file.get())) {
      const int error = errno;
      throw UsageError(what + ": cannot read " + in_quotes(password.file) + ": " +
                       std::strerror(error));
    }
  } else {
    take_standard_input(io, what);
    for (int c = io.in.get(); c != std::char_traits<char>::eof() && c != '\n' && line.size() < most;
         c = io.in.get()) {
      append_wiping(line, static_cast<char>(c));
    }
    if (io.in.bad()) throw UsageError(what + ": cannot read standard input");
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxPassPhraseLength) {
    throw UsageError(what +
                     ": the pass phrase is 1024 bytes or longer; a PEM key file takes at most " +
                     std::to_string(kMaxPassPhraseLength));
  }
  // The key-file encoders take the pass phrase as a C string: a NUL would end
  // it early, and a file would be encrypted under a shorter phrase (or, at
  // the first byte, not at all) than the one the user keeps.
  if (line.find('\0') != std::string::npos) {
    throw UsageError(what + ": the pass phrase holds a NUL byte; it cannot be used");
  }
  return Secret(std::move(line));
}

}  // namespace lumetra::cli
