// The progress line: the real binary run with its standard error on a
// pseudo-terminal that the test opens, or on a file; what the terminal got
// is read back from the terminal's other side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_harness.h"

namespace lumetra::cli::test {
namespace {

struct BinaryRun {
  // Stays -1 when no pseudo-terminal could be opened, and is set to -1 when a signal ended the
  // binary.
  int status = -1;
  std::string terminal;  // what standard error wrote (the terminal's or the file's bytes)
  std::string out;
};

// Runs the binary with |args|, standard input and output on files of |dir|,
// and standard error on a new pseudo-terminal (|terminal|) or on a file.
BinaryRun run_binary(const TempDir& dir, const std::vector<std::string>& args, bool terminal) {
  BinaryRun run;
  int master = -1;
  std::string slave_name;
  if (terminal) {
    // O_NOCTTY keeps the new terminal from becoming the test process's controlling terminal.
    // grantpt and unlockpt must both succeed before the other side can be opened.
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
      ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
      return run;
    }
    // ptsname returns a pointer to static storage, so the name is copied into a string right away.
    slave_name = ::ptsname(master);
  }
  // An empty file as standard input gives the binary an immediate end of file, so it can never
  // wait on the input of the test run.
  write_file(dir.path() / "stdin", "");
  const std::string out_path = dir.file("stdout"), err_path = dir.file("stderr"),
                    in_path = dir.file("stdin");
  std::vector<std::string> argv_text = {LUMETRA_CLI_EXE};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of argv_text, so that vector must not change from here on. execv
  // also needs the closing null pointer. All this is built before the fork, so the child has
  // little left to do.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(in_path.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = terminal ? ::open(slave_name.c_str(), O_RDWR | O_NOCTTY)
                             : ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit leaves the child without running the test program's exit handlers or flushing its
    // copied buffers. Status 125 means that a file could not be opened, and 126 that execv failed.
    if (in < 0 || out < 0 || err < 0) ::_exit(125);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // The child must not carry the parent's side of the terminal into the binary.
    if (master >= 0) ::close(master);
    ::execv(argv[0], argv.data());
    ::_exit(126);
  }
  // Reading has to come before waitpid. A terminal buffers only a limited amount, so a child with
  // much to write would block, and a parent already waiting for it would never return.
  if (terminal) {
    // Read until the child's side closes (EIO once it has exited).
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got > 0) {
        run.terminal.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      // A signal can interrupt the read without the child having finished, so that case is
      // retried. Any other error, or end of file, ends the loop.
      if (got < 0 && errno == EINTR) continue;
      break;
    }
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  if (master >= 0) ::close(master);
  // An exit status exists only after a normal exit, and a death by signal is reported as -1.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  // The output files are read only after the child has been waited for, so they are complete.
  run.out = read_file(out_path);
  if (!terminal) run.terminal = read_file(err_path);
  return run;
}

// A line was drawn (carriage return, text, erase to the end of the line) and
// the last thing written cleared it.
bool drawn_and_cleared(const std::string& terminal) {
  const std::string clear = "\r\x1b[K";
  // The closing sequence is 4 bytes and its own erase starts 3 bytes from the end, so an erase
  // found before size - 4 must belong to an earlier drawing. For "\rabc\x1b[K\r\x1b[K", 11 bytes
  // long, the first erase is at 4, below 7. A lone clear does not count as a drawn line.
  return terminal.size() > clear.size() &&
         terminal.find("\x1b[K") < terminal.size() - clear.size() &&
         terminal.compare(terminal.size() - clear.size(), clear.size(), clear) == 0;
}

TEST(CliProgress, ShownOnATerminalForLargeInputOrWhenAsked) {
  TempDir dir;
  // A sparse file just over the size from which the line appears unasked,
  // and a small one.
  {
    write_file(dir.path() / "big", "");
    // 64 MiB plus 4096 bytes, or 67112960. Growing an empty file this way fills it with zeros that
    // need hardly any disk space where sparse files are supported.
    std::filesystem::resize_file(dir.path() / "big", (std::uint64_t{64} << 20) + 4096);
    // Exactly 1 MiB, which the " of 1.0 MiB" check at the end of this test relies on.
    write_file(dir.path() / "small", std::string(1 << 20, 'x'));
  }
  const std::string big = dir.file("big"), small = dir.file("small");
  // terminal selects where standard error goes and shown is the expected result. The row with a
  // file as standard error shows that even --progress draws nothing without a terminal.
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool terminal;
    bool shown;
  } cases[] = {
      {"large input on a terminal", {"hash", "--file", big}, true, true},
      {"large input, --no-progress", {"hash", "--no-progress", "--file", big}, true, false},
      {"small input on a terminal", {"hash", "--file", small}, true, false},
      {"small input, --progress", {"hash", "--progress", "--file", small}, true, true},
      {"--progress, standard error a file", {"hash", "--progress", "--file", big}, false, false},
      {"many files, --progress", {"hash", "--progress", small, small}, true, true},
      {"many files, large in all", {"hash", big, small}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BinaryRun r = run_binary(dir, c.args, c.terminal);
    EXPECT_EQ(r.status, 0) << r.terminal;
    if (c.shown) {
      EXPECT_TRUE(drawn_and_cleared(r.terminal)) << ::testing::PrintToString(r.terminal);
    } else {
      // When no line is expected, standard error must be wholly empty, with no stray clearing
      // sequence.
      EXPECT_EQ(r.terminal, "");
    }
    EXPECT_FALSE(r.out.empty());
  }
  // The line tells the size when it is known.
  const BinaryRun sized = run_binary(dir, {"hash", "--progress", "--file", small}, true);
  EXPECT_NE(sized.terminal.find(" of 1.0 MiB"), std::string::npos)
      << ::testing::PrintToString(sized.terminal);
}

// Every streaming command draws the line under --progress, clears it, and
// writes the same result as without it.
TEST(CliProgress, EveryStreamingCommandDrawsAndClears) {
  TempDir dir;
  const CliResult keys = run_cli({"keygen"});
  std::string d, q;
  for (std::size_t at = 0; at < keys.out.size();) {
    const std::size_t end = keys.out.find('\n', at);
    const std::string line = keys.out.substr(at, end - at);
    // rfind with position 0 tests whether the line starts with the prefix. 8 and 7 are the lengths
    // of "private=" and "public=", so what remains is the hex value.
    if (line.rfind("private=", 0) == 0) d = line.substr(8);
    if (line.rfind("public=", 0) == 0) q = line.substr(7);
    at = end == std::string::npos ? keys.out.size() : end + 1;
  }
  ASSERT_FALSE(d.empty() || q.empty());
  write_file(dir.path() / "key", d);
  const std::string m = dir.file("m");
  // Far below the 64 MiB of the test above, so --progress is what brings the line up.
  write_file(m, std::string(300000, 'm'));
  // This ciphertext is the input of the decrypt and convert rows below, so it has to exist before
  // the loop starts.
  const CliResult enc = run_cli({"encrypt", "--pub", q, "--file", m, "--out", dir.file("c")});
  ASSERT_EQ(enc.status, 0) << enc.err;
  const CliResult sig = run_cli({"sign", "--key", d, "--pub", q, "--file", m});
  ASSERT_EQ(sig.status, 0) << sig.err;
  // Drops the newline so that the signature can be passed as an argument.
  const std::string s = sig.out.substr(0, sig.out.size() - 1);
  const std::string key = "@" + dir.file("key");
  // 16 raw bytes, the size of an SM4 key.
  write_file(dir.path() / "sm4.key", std::string(16, 'k'));
  const std::string sm4_key = "@" + dir.file("sm4.key");
  // 32 hex digits are the 16-byte block that CBC needs, and the first 24 of them are the 12-byte
  // value used for GCM.
  const std::string iv(32, '0');
  const CliResult sm4 = run_cli({"sm4", "encrypt", "--mode", "gcm", "--key", sm4_key, "--iv",
                                 iv.substr(0, 24), "--file", m, "--out", dir.file("g")});
  ASSERT_EQ(sm4.status, 0) << sm4.err;
  // Each row that writes a file has an output name of its own, so no command overwrites the input
  // of a later one, and p1, p2 and p3 can be checked after the loop.
  const std::vector<std::vector<std::string>> commands = {
      {"hash", "--file", m},
      {"zm", "--pub", q, "--file", m},
      {"sign", "--key", key, "--pub", q, "--file", m},
      {"verify", "--pub", q, "--sig", s, "--file", m},
      {"encrypt", "--pub", q, "--file", m, "--out", dir.file("c2")},
      {"encrypt", "--pub", q, "--layout", "der", "--file", m, "--out", dir.file("c3")},
      {"decrypt", "--key", key, "--file", dir.file("c"), "--out", dir.file("p1")},
      {"decrypt", "--key", key, "--layout", "c1c2c3", "--file", dir.file("c"), "--out",
       dir.file("p2")},
      {"convert", "ciphertext", "--from", "c1c2c3", "--to", "c1c3c2", "--file", dir.file("c"),
       "--out", dir.file("c4")},
      {"sign", "--key", key, m, m},
      {"hash", m, m},
      {"sm4", "encrypt", "--mode", "cbc", "--key", sm4_key, "--iv", iv, "--file", m, "--out",
       dir.file("s1")},
      {"sm4", "decrypt", "--mode", "gcm", "--key", sm4_key, "--iv", iv.substr(0, 24), "--file",
       dir.file("g"), "--out", dir.file("p3")},
      {"mac", "--alg", "hmac-sm3", "--key", sm4_key, "--file", m},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // The option goes into a copy, so that args can be run again without it for the comparison.
    std::vector<std::string> with_progress = args;
    with_progress.push_back("--progress");
    const BinaryRun r = run_binary(dir, with_progress, true);
    EXPECT_EQ(r.status, 0) << r.terminal;
    EXPECT_TRUE(drawn_and_cleared(r.terminal)) << ::testing::PrintToString(r.terminal);
    // These commands print the same text for the same input, so their output can be compared with
    // a plain in-process run. Encryption, by contrast, uses fresh random values each time.
    if (args[0] == "hash" || args[0] == "zm" || args[0] == "verify" || args[0] == "mac") {
      EXPECT_EQ(r.out, run_cli(args).out);
    }
  }
  EXPECT_EQ(read_file(dir.path() / "p1"), std::string(300000, 'm'));
  // p1 and p2 come from the same ciphertext, one without --layout and one with c1c2c3, so both
  // readings must give back the message.
  EXPECT_EQ(read_file(dir.path() / "p2"), std::string(300000, 'm'));
  EXPECT_EQ(read_file(dir.path() / "p3"), std::string(300000, 'm'));
}

// verify's identity diagnosis reads the message a second time: the progress
// line runs over that pass too and is cleared before the diagnosis, which
// is then the last thing on the terminal, whole.
TEST(CliProgress, VerifyClearsTheLineBeforeTheIdentityDiagnosis) {
  TempDir dir;
  const CliResult keys = run_cli({"keygen"});
  std::string d, q;
  for (std::size_t at = 0; at < keys.out.size();) {
    const std::size_t end = keys.out.find('\n', at);
    const std::string line = keys.out.substr(at, end - at);
    if (line.rfind("private=", 0) == 0) d = line.substr(8);
    if (line.rfind("public=", 0) == 0) q = line.substr(7);
    at = end == std::string::npos ? keys.out.size() : end + 1;
  }
  ASSERT_FALSE(d.empty() || q.empty());
  const std::string m = dir.file("m");
  write_file(m, std::string(300000, 'm'));
  // sign_id and verify_id are the identity options of the two commands, and an empty list leaves
  // the default identity in force. says is the identity that the diagnosis must name: the one used
  // to sign, not the one given to verify.
  const struct {
    const char* name;
    std::vector<std::string> sign_id;
    std::vector<std::string> verify_id;
    std::string says;
  } cases[] = {
      {"signed with the empty identity", {"--empty-id"}, {}, "the empty identity (--empty-id)"},
      {"signed with the default identity", {}, {"--empty-id"}, "the default identity"},
      {"signed with the empty identity, --id given",
       {"--empty-id"},
       {"--id", "ALICE"},
       "the empty identity (--empty-id)"},
  };
  for (const auto& c : cases) {
    // Each case runs with a file and with a short text on the command line, so the diagnosis is
    // checked for both sources of the message.
    for (const std::vector<std::string>& message :
         {std::vector<std::string>{"--file", m}, std::vector<std::string>{"--text", "short"}}) {
      SCOPED_TRACE(std::string(c.name) + " " + message[0]);
      std::vector<std::string> sign = {"sign", "--key", d};
      sign.insert(sign.end(), c.sign_id.begin(), c.sign_id.end());
      sign.insert(sign.end(), message.begin(), message.end());
      const CliResult sig = run_cli(sign);
      ASSERT_EQ(sig.status, 0) << sig.err;
      std::vector<std::string> verify = {
          "verify", "--pub", q, "--sig", sig.out.substr(0, sig.out.size() - 1), "--progress"};
      verify.insert(verify.end(), c.verify_id.begin(), c.verify_id.end());
      verify.insert(verify.end(), message.begin(), message.end());
      const BinaryRun r = run_binary(dir, verify, true);
      // Finding an identity that fits does not make the signature valid: the status stays 1 and
      // the verdict stays "invalid".
      EXPECT_EQ(r.status, 1) << ::testing::PrintToString(r.terminal);
      EXPECT_EQ(r.out, "invalid\n");
      const std::string hint = "lumetra: the signature verifies with " + c.says;
      const std::size_t at = r.terminal.find(hint);
      ASSERT_NE(at, std::string::npos) << ::testing::PrintToString(r.terminal);
      // Only what came before the diagnosis is examined, and it must end with the clearing
      // sequence, so the message starts on an empty line.
      EXPECT_TRUE(drawn_and_cleared(r.terminal.substr(0, at)))
          << ::testing::PrintToString(r.terminal);
      const std::string rest = r.terminal.substr(at);
      // An escape after the diagnosis would mean that the progress line was drawn or cleared again
      // over it.
      EXPECT_EQ(rest.find('\x1b'), std::string::npos) << ::testing::PrintToString(r.terminal);
      // The first newline must be the very last character, so the diagnosis is one line and
      // nothing follows it. A carriage return that the terminal puts before the newline does not
      // disturb this check.
      EXPECT_EQ(rest.find('\n'), rest.size() - 1) << ::testing::PrintToString(r.terminal);
    }
  }
}

}  // namespace
}  // namespace lumetra::cli::test
