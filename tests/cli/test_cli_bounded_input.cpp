// Input read in bounded memory: hex and Base64 decoding stream however large
// the text, `convert signature` stops at its stated size without reading the
// rest, and names and labels from files reach standard error escaped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Lumetra/base64.h"
#include "cli_harness.h"

namespace lumetra::cli::test {
namespace {

std::string random_block(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

#ifdef LUMETRA_CLI_EXE

struct ChildRun {
  int status = -1;        // exit status, -1 when it did not exit
  long max_rss_kib = -1;  // the child's peak resident set (ru_maxrss)
  std::uint64_t fed = 0;  // bytes written into its standard input
  std::string err;
};

// Runs the real binary with |args|, its standard input a pipe fed with
// |piece| over and over, |pieces| times (or until the child stops reading),
// then |tail|; standard error goes to |err_path|.
ChildRun run_fed(const std::vector<std::string>& args, const std::string& piece,
                 std::uint64_t pieces, const std::string& tail, const std::string& err_path) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[0], 0);
    ::close(fds[0]);
    ::close(fds[1]);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    std::vector<char*> argv;
    std::string exe = LUMETRA_CLI_EXE;
    argv.push_back(exe.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fds[0]);
  // A child that stops reading closes the pipe: writes then fail with EPIPE.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  ChildRun run;
  bool open = true;
  auto feed = [&](const std::string& data) {
    for (std::size_t at = 0; open && at < data.size();) {
      const ssize_t n = ::write(fds[1], data.data() + at, data.size() - at);
      if (n < 0) {
        if (errno == EINTR) continue;
        open = false;
        break;
      }
      at += static_cast<std::size_t>(n);
      run.fed += static_cast<std::uint64_t>(n);
    }
  };
  for (std::uint64_t i = 0; open && i < pieces; ++i) feed(piece);
  feed(tail);
  ::close(fds[1]);
  ::sigaction(SIGPIPE, &old, nullptr);
  int status = 0;
  struct rusage usage {};
  EXPECT_EQ(::wait4(pid, &status, 0, &usage), pid);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.max_rss_kib = usage.ru_maxrss;
  run.err = read_file(err_path);
  return run;
}

// Checks that |path| holds |block| |count| times over, reading it in pieces.
::testing::AssertionResult holds_repeated(const std::string& path, const std::string& block,
                                          std::uint64_t count) {
  std::ifstream f(path, std::ios::binary);
  std::string got(block.size(), '\0');
  for (std::uint64_t i = 0; i < count; ++i) {
    f.read(got.data(), static_cast<std::streamsize>(got.size()));
    if (f.gcount() != static_cast<std::streamsize>(got.size()) || got != block) {
      return ::testing::AssertionFailure() << "block " << i << " differs or is missing";
    }
  }
  if (f.get() != EOF) return ::testing::AssertionFailure() << "bytes after the last block";
  return ::testing::AssertionSuccess();
}

// About 300 MB of text through a pipe into `hex decode` and `base64 decode`
// with --out: the file holds the decoded bytes, and the process's peak
// resident memory is that of the same command on one small piece of text,
// plus far less than the text (the sanitizer runtimes alone take some 60 MiB,
// whatever the input).
TEST(CliBoundedInput, DecodersStreamLargeTextInFlatMemory) {
  TempDir dir;
  const std::string block = random_block(48 * 1024, 300);
  std::string hex_text;
  const std::string digits = hex(block);
  for (std::size_t at = 0; at < digits.size(); at += 64) hex_text += digits.substr(at, 64) + "\n";
  std::string b64(4 * (block.size() / 3) + 1, '\0');
  b64.resize(
      Base64_Encode(reinterpret_cast<const std::uint8_t*>(block.data()), block.size(), b64.data()));
  std::string b64_text;
  for (std::size_t at = 0; at < b64.size(); at += 76) b64_text += b64.substr(at, 76) + "\r\n";

  const std::uint64_t kTarget = 300'000'000;
  const long kGrowthKib = 32 * 1024;  // a tenth of the text, and more than the buffers need
  for (const auto& [command, text] : {std::pair{"hex", hex_text}, std::pair{"base64", b64_text}}) {
    SCOPED_TRACE(command);
    const std::uint64_t pieces = kTarget / text.size() + 1;
    const std::string out = dir.file(std::string(command) + ".bin");
    const ChildRun small =
        run_fed({command, "decode", "--out", out}, text, 1, "", dir.file("err.txt"));
    ASSERT_EQ(small.status, 0) << small.err;
    const ChildRun r =
        run_fed({command, "decode", "--out", out}, text, pieces, "", dir.file("err.txt"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.fed, pieces * text.size());
    EXPECT_GT(r.fed, kTarget);
    EXPECT_TRUE(holds_repeated(out, block, pieces));
    EXPECT_LT(r.max_rss_kib, small.max_rss_kib + kGrowthKib)
        << "peak resident set " << r.max_rss_kib << " KiB, " << small.max_rss_kib << " KiB for "
        << text.size() << " bytes";
    RecordProperty(std::string(command) + "_decode_max_rss_kib", static_cast<int>(r.max_rss_kib));
    std::printf("%s decode: peak resident set %ld KiB for %llu bytes, %ld KiB for %zu bytes\n",
                command, r.max_rss_kib, static_cast<unsigned long long>(r.fed), small.max_rss_kib,
                text.size());
    std::remove(out.c_str());
  }
}

// A bad character at the very end of a long text: the --out file that
// existed stays as it was, and nothing else is left in the folder.
TEST(CliBoundedInput, ALateErrorLeavesTheOutFileAsItWas) {
  TempDir dir;
  const std::string text = hex(random_block(64 * 1024, 7)) + "\n";
  const std::string out = dir.file("out.bin");
  write_file(out, "old contents\n");
  const ChildRun r =
      run_fed({"hex", "decode", "--out", out}, text, 200, "0g\n", dir.file("err.txt"));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "lumetra: standard input: not hex: 'g' at offset " +
                       std::to_string(200 * text.size() + 1) + "\n");
  EXPECT_EQ(read_file(out), "old contents\n");
  EXPECT_EQ(dir.entries().size(), 2u);  // out.bin and err.txt
}

// An endless input: `convert signature` reads its bound and one byte more,
// refuses with one line and returns, leaving the writer with a closed pipe.
TEST(CliBoundedInput, ConvertSignatureStopsAtItsBound) {
  TempDir dir;
  const std::string piece(64 * 1024, '\x30');
  // 256 MiB at most, far more than the command may read: the pipe closes
  // long before when the command stops at its bound.
  const ChildRun r =
      run_fed({"convert", "signature", "--to", "raw"}, piece, 4096, "", dir.file("err.txt"));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "lumetra: standard input: more than 1024 bytes, longer than any signature (read no "
            "further)\n");
  EXPECT_LT(r.fed, 64u * 1024 * 1024) << "the command read on";
}

#endif  // LUMETRA_CLI_EXE

// The bound itself: 1024 bytes are read and judged as a signature, 1025 are
// refused as too long, from every source.
TEST(CliBoundedInput, ConvertSignatureBoundFromEverySource) {
  TempDir dir;
  const std::string at_bound(1024, '\x30');
  const std::string over(1025, '\x30');
  write_file(dir.path() / "over.bin", over);
  EXPECT_TRUE(is_usage_error(run_cli({"convert", "signature", "--to", "raw"}, at_bound),
                             "standard input: neither a DER signature value nor r || s"));
  EXPECT_TRUE(is_usage_error(run_cli({"convert", "signature", "--to", "raw"}, over),
                             "standard input: more than 1024 bytes"));
  EXPECT_TRUE(is_usage_error(
      run_cli({"convert", "signature", "--to", "der", "--file", dir.file("over.bin")}),
      "--file: more than 1024 bytes"));
  EXPECT_TRUE(is_usage_error(run_cli({"convert", "signature", "--to", "der", "--hex", hex(over)}),
                             "--hex: more than 1024 bytes"));
}

// Names and labels from files and the command line appear escaped: no
// terminal control sequence, no line break reaches standard error.
TEST(CliBoundedInput, ControlCharactersInMessagesAreEscaped) {
  TempDir dir;
  const std::string evil_pem = "-----BEGIN \x1b[31mEVIL-----\nMAA=\n-----END \x1b[31mEVIL-----\n";
  write_file(dir.path() / "evil.pem", evil_pem);
  // Owner-only, as a key file should be: no warning line besides the error.
  std::filesystem::permissions(dir.path() / "evil.pem", std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_write);
  const std::string evil_name = dir.file("no\x1b]0;title\x07such\nfile");
  struct Case {
    std::vector<std::string> args;
    std::string needle;
  };
  const std::vector<Case> cases = {
      // show's own PEM reader, the key-file reader, a data file's name.
      {{"show", "--file", dir.file("evil.pem")}, "labelled '\\x1B[31mEVIL'"},
      {{"sign", "--key", "@" + dir.file("evil.pem"), "--e", "00"}, "'\\x1B[31mEVIL'"},
      {{"hash", "--file", evil_name}, "no\\x1B]0;title\\x07such\\x0Afile'"},
      {{"verify", "--pub", "@" + evil_name, "--sig", "00", "--e", "00"}, "such\\x0Afile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const CliResult r = run_cli(c.args);
    EXPECT_TRUE(is_usage_error(r, c.needle));
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
  }
  // A backslash in a quoted name is doubled, so that every escape reads back
  // to one byte.
  EXPECT_TRUE(is_usage_error(run_cli({"hash", "--file", dir.file("a\\x1Bb")}), "a\\\\x1Bb'"));
}

}  // namespace
}  // namespace lumetra::cli::test
