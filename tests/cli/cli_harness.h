// Test helpers for the lumetra command line: run it in-process on string
// streams, or run the real binary, and check the one-line error convention.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Lumetra/curve.h"
#include "commands.h"

namespace lumetra::cli::test {

struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
  // The warning that a private key was given as hex on the command line (the
  // command says it once per run), moved out of |err| by run_cli and run_exe:
  // most tests give throw-away keys as hex and check the rest of standard
  // error as strictly as before; the tests of the warning check this line.
  std::string key_warning;
};

// The text of that warning after "lumetra: warning: --key".
inline constexpr const char kKeyOnCommandLine[] =
    ": a secret key on the command line can be read by every user of this machine (ps)";

// Moves the one warning line about a private key on the command line from
// r.err to r.key_warning (a second such line stays in r.err).
inline void take_key_warning(CliResult& r) {
  std::size_t start = 0;
  while (start < r.err.size()) {
    const std::size_t end = r.err.find('\n', start);
    const std::size_t next = end == std::string::npos ? r.err.size() : end + 1;
    const std::string line = r.err.substr(start, next - start);
    if (line.rfind("lumetra: warning: ", 0) == 0 &&
        line.find(kKeyOnCommandLine) != std::string::npos) {
      r.key_warning = line;
      r.err.erase(start, next - start);
      return;
    }
    start = next;
  }
}

// run_cli runs `lumetra args...` in-process with |input| as standard input.
inline CliResult run_cli(const std::vector<std::string>& args, const std::string& input = {}) {
  std::vector<const char*> argv{"lumetra"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::istringstream in(input, std::ios::in | std::ios::binary);
  std::ostringstream out(std::ios::out | std::ios::binary);
  std::ostringstream err;
  CliResult r;
  r.status = lumetra_main(static_cast<int>(argv.size()), argv.data(), in, out, err);
  r.out = out.str();
  r.err = err.str();
  take_key_warning(r);
  return r;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  ASSERT_TRUE(f.good()) << "cannot write " << path;
}

// A fresh directory, removed with its contents at the end of the test.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("lumetra-cli-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // Names of the entries in the directory, to see that no temporary file is left.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

// hex: the bytes of |bytes| as upper-case hex; unhex: hex digits back to
// bytes (the commands' output, without its newline).
inline std::string hex(const std::string& bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : bytes) {
    s += kDigits[c >> 4];
    s += kDigits[c & 15];
  }
  return s;
}

inline std::string unhex(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Parameter names of the suites over each curve: the curve's name as the
// command line spells it ("sm2", "ecc512").
inline std::string curve_name(const ::testing::TestParamInfo<const lumetra::Curve*>& info) {
  return std::string(info.param->name());
}

// shell runs |command| with the shell in |dir|, its output appended to
// dir/shell.log. Returns the exit status, -1 when it did not exit.
inline int shell(const TempDir& dir, const std::string& command) {
  // The command may end in a comment: the parenthesis goes on a line of its own.
  const std::string line =
      "cd " + shell_quote(dir.path().string()) + " && (" + command + "\n) >>shell.log 2>&1";
  const int raw = std::system(line.c_str());
  return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

#ifdef LUMETRA_CLI_EXE
// run_exe runs the built lumetra binary through the shell with |input| as its
// standard input, and collects its exit status and both output streams.
inline CliResult run_exe(const std::vector<std::string>& args, const std::string& input = {}) {
  TempDir dir;
  write_file(dir.path() / "stdin", input);
  std::string command = shell_quote(LUMETRA_CLI_EXE);
  for (const std::string& a : args) command += " " + shell_quote(a);
  command += " <" + shell_quote(dir.file("stdin")) + " >" + shell_quote(dir.file("stdout")) +
             " 2>" + shell_quote(dir.file("stderr"));
  const int raw = std::system(command.c_str());
  CliResult r;
  r.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
  r.out = read_file(dir.path() / "stdout");
  r.err = read_file(dir.path() / "stderr");
  take_key_warning(r);
  return r;
}
#endif

// is_usage_error: exit status 2, nothing on standard output, and exactly one
// line "lumetra: ..." on standard error that contains |needle| (the option or
// the problem it must name).
inline ::testing::AssertionResult is_error(const CliResult& r, int status,
                                           const std::string& needle) {
  if (r.status != status) {
    return ::testing::AssertionFailure()
           << "exit status " << r.status << ", expected " << status << "; stderr: " << r.err;
  }
  if (!r.out.empty()) return ::testing::AssertionFailure() << "stdout not empty: " << r.out;
  if (r.err.rfind("lumetra: ", 0) != 0) {
    return ::testing::AssertionFailure() << "stderr does not start with 'lumetra: ': " << r.err;
  }
  if (r.err.find('\n') != r.err.size() - 1) {
    return ::testing::AssertionFailure() << "stderr is not exactly one line: " << r.err;
  }
  if (r.err.find(needle) == std::string::npos) {
    return ::testing::AssertionFailure() << "stderr does not mention '" << needle << "': " << r.err;
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult is_usage_error(const CliResult& r, const std::string& needle) {
  return is_error(r, kExitUsage, needle);
}

}  // namespace lumetra::cli::test
