// decrypt --layout auto of a large raw ciphertext, run as the real binary
// and watched while it runs: TMPDIR points at a fresh folder that must stay
// empty, every descriptor the process holds there is an unnamed file, at
// most one of them holds plaintext (and one more holds the ciphertext read
// from a pipe), and a ciphertext whose C3 was changed releases nothing --
// standard output stays empty and the --out file never appears -- while the
// good ones decrypt to the message, from a file and from a pipe, in both raw
// layouts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli_harness.h"

namespace lumetra::cli::test {
namespace {

namespace fs = std::filesystem;

// 300 MB: seconds of work to watch. The sanitizer build's unoptimised
// digests are about ten times slower, so it watches 30 MB for as long.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kSize = 30'000'000;
#else
constexpr std::uint64_t kSize = 300'000'000;
#endif

std::string field(const std::string& out, const std::string& name) {
  const std::size_t at = out.find(name + "=");
  if (at == std::string::npos) return {};
  const std::size_t from = at + name.size() + 1;
  return out.substr(from, out.find('\n', from) - from);
}

// A file of |size| bytes of a repeated random megabyte.
void write_message(const fs::path& path, std::uint64_t size) {
  std::mt19937_64 rng(300);
  std::vector<char> block(1 << 20);
  for (auto& c : block) c = static_cast<char>(rng());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  for (std::uint64_t left = size; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    f.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  ASSERT_TRUE(f.good());
}

bool same_files(const fs::path& a, const fs::path& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::vector<char> x(1 << 20), y(1 << 20);
  for (;;) {
    fa.read(x.data(), static_cast<std::streamsize>(x.size()));
    fb.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (fa.gcount() != fb.gcount()) return false;
    if (fa.gcount() == 0) return true;
    if (std::memcmp(x.data(), y.data(), static_cast<std::size_t>(fa.gcount())) != 0) return false;
  }
}

// What was seen of a running decryption.
struct Watched {
  int status = -1;
  std::string err;
  std::size_t samples = 0;
  std::size_t most_tmpdir_fds = 0;           // descriptors into TMPDIR at one time
  std::vector<std::string> named_in_tmpdir;  // TMPDIR entries, or fds with a live name there
  std::uint64_t stdout_before_exit = 0;      // the most stdout held while it ran
  bool out_target_seen = false;
};

// Runs the binary with |args|, TMPDIR=|tmpdir|, standard input from |input|
// (through a pipe when |pipe_input|), standard output into |stdout_file|,
// and looks at it every few milliseconds until it exits.
Watched run_watched(const std::vector<std::string>& args, const fs::path& tmpdir,
                    const fs::path& input, bool pipe_input, const fs::path& stdout_file,
                    const fs::path& out_target) {
  Watched w;
  const fs::path err_file = stdout_file.string() + ".err";
  int feed[2] = {-1, -1};
  if (pipe_input && ::pipe(feed) != 0) return w;
  const pid_t child = ::fork();
  if (child == 0) {
    const int in = pipe_input ? feed[0] : ::open(input.c_str(), O_RDONLY);
    const int out = ::open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (int fd = 3; fd < 64; ++fd) ::close(fd);
    ::setenv("TMPDIR", tmpdir.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(LUMETRA_CLI_EXE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(LUMETRA_CLI_EXE, argv.data());
    ::_exit(127);
  }
  pid_t feeder = -1;
  if (pipe_input) {
    ::close(feed[0]);
    feeder = ::fork();
    if (feeder == 0) {
      const int in = ::open(input.c_str(), O_RDONLY);
      std::vector<char> buf(1 << 16);
      for (ssize_t n; in >= 0 && (n = ::read(in, buf.data(), buf.size())) > 0;) {
        for (ssize_t done = 0; done < n;) {
          const ssize_t m = ::write(feed[1], buf.data() + done, static_cast<std::size_t>(n - done));
          if (m <= 0) ::_exit(0);
          done += m;
        }
      }
      ::_exit(0);
    }
    ::close(feed[1]);
  }
  const std::string tmp = tmpdir.string() + "/";
  const fs::path fd_dir = "/proc/" + std::to_string(child) + "/fd";
  for (;;) {
    int raw = 0;
    if (::waitpid(child, &raw, WNOHANG) == child) {
      w.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      break;
    }
    ++w.samples;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(tmpdir, ec)) {
      w.named_in_tmpdir.push_back(e.path().filename().string());
    }
    std::size_t in_tmpdir = 0;
    for (const auto& e : fs::directory_iterator(fd_dir, ec)) {
      std::error_code lec;
      const std::string target = fs::read_symlink(e.path(), lec).string();
      if (lec || target.rfind(tmp, 0) != 0) continue;
      ++in_tmpdir;
      if (target.find(" (deleted)") == std::string::npos) w.named_in_tmpdir.push_back(target);
    }
    w.most_tmpdir_fds = std::max(w.most_tmpdir_fds, in_tmpdir);
    const std::uintmax_t held = fs::file_size(stdout_file, ec);
    if (!ec) w.stdout_before_exit = std::max<std::uint64_t>(w.stdout_before_exit, held);
    if (!out_target.empty() && fs::exists(out_target, ec)) w.out_target_seen = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (feeder > 0) ::waitpid(feeder, nullptr, 0);
  w.err = read_file(err_file);
  return w;
}

class CliAutoDecrypt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const CliResult key = run_cli({"keygen", "--curve", "sm2"});
    ASSERT_EQ(key.status, 0);
    d_ = field(key.out, "private");
    write_message(dir_->path() / "msg", kSize);
    for (const char* layout : {"c1c2c3", "c1c3c2"}) {
      const CliResult r =
          run_exe({"encrypt", "--curve", "sm2", "--pub", field(key.out, "public"), "--layout",
                   layout, "--file", dir_->file("msg"), "--out", dir_->file(layout)});
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // A fresh, empty TMPDIR for one run.
  fs::path fresh_tmpdir(const std::string& name) const {
    const fs::path p = dir_->path() / ("tmp-" + name);
    fs::create_directory(p);
    return p;
  }

  static TempDir* dir_;
  static std::string d_;
};
TempDir* CliAutoDecrypt::dir_ = nullptr;
std::string CliAutoDecrypt::d_;

// Both raw layouts, from a file and from a pipe, to --out and to standard
// output: the message comes out, TMPDIR holds no name at any time, and the
// process holds exactly the unnamed files it needs there (so TMPDIR is
// where they are made): the ciphertext of a pipe, and one plaintext spool
// for standard output -- never a plaintext copy per reading.
TEST_F(CliAutoDecrypt, LargeRawCiphertextsLeaveNothingInTmpdir) {
  ASSERT_FALSE(HasFailure());
  const struct {
    const char* layout;
    bool pipe;
    bool to_stdout;
    std::size_t tmpdir_fds;
  } kRuns[] = {
      {"c1c2c3", false, false, 0}, {"c1c3c2", false, false, 0}, {"c1c2c3", true, true, 2},
      {"c1c3c2", true, true, 2},   {"c1c3c2", false, true, 1},  {"c1c2c3", true, false, 1},
  };
  for (const auto& run : kRuns) {
    const std::string name = std::string(run.layout) + (run.pipe ? "-pipe" : "-file") +
                             (run.to_stdout ? "-stdout" : "-out");
    SCOPED_TRACE(name);
    const fs::path tmpdir = fresh_tmpdir(name);
    const fs::path plain = dir_->path() / "plain";
    const fs::path out = dir_->path() / "stdout";
    std::vector<std::string> args{
        "decrypt", "--curve",   "sm2",   "--key",
        d_,        "--verbose", "--out", run.to_stdout ? "-" : plain.string()};
    if (!run.pipe) {
      args.push_back("--file");
      args.push_back(dir_->file(run.layout));
    }
    const Watched w =
        run_watched(args, tmpdir, dir_->path() / run.layout, run.pipe, out, fs::path());
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_NE(w.err.find(std::string("layout ") + run.layout), std::string::npos) << w.err;
    EXPECT_GT(w.samples, 10u);
    EXPECT_EQ(w.named_in_tmpdir, std::vector<std::string>{});
    EXPECT_EQ(w.most_tmpdir_fds, run.tmpdir_fds);
    EXPECT_TRUE(fs::is_empty(tmpdir));
    EXPECT_TRUE(same_files(run.to_stdout ? out : plain, dir_->path() / "msg"));
    fs::remove(plain);
    fs::remove(out);
  }
}

// A changed C3 (the last byte of C1 || C2 || C3): the decryption fails
// having released nothing, at any time -- no byte on standard output, no
// --out file -- from a file and from a pipe.
TEST_F(CliAutoDecrypt, ChangedC3ReleasesNothingAtAnyTime) {
  ASSERT_FALSE(HasFailure());
  const fs::path bad = dir_->path() / "bad";
  fs::copy_file(dir_->path() / "c1c2c3", bad, fs::copy_options::overwrite_existing);
  {
    std::fstream f(bad, std::ios::binary | std::ios::in | std::ios::out);
    f.seekg(-1, std::ios::end);
    const char last = static_cast<char>(f.get() ^ 0x01);
    f.seekp(-1, std::ios::end);
    f.put(last);
    ASSERT_TRUE(f.good());
  }
  for (const bool pipe : {false, true}) {
    for (const bool to_stdout : {false, true}) {
      SCOPED_TRACE(std::string(pipe ? "pipe" : "file") + (to_stdout ? " to stdout" : " to --out"));
      const fs::path tmpdir =
          fresh_tmpdir(std::string("bad-") + (pipe ? "p" : "f") + (to_stdout ? "s" : "o"));
      const fs::path plain = dir_->path() / "plain";
      const fs::path out = dir_->path() / "stdout";
      std::vector<std::string> args{
          "decrypt", "--curve", "sm2", "--key", d_, "--out", to_stdout ? "-" : plain.string()};
      if (!pipe) {
        args.push_back("--file");
        args.push_back(bad.string());
      }
      const Watched w = run_watched(args, tmpdir, bad, pipe, out, to_stdout ? fs::path() : plain);
      EXPECT_EQ(w.status, 1) << w.err;
      EXPECT_NE(w.err.find("decryption failed"), std::string::npos) << w.err;
      EXPECT_GT(w.samples, 10u);
      EXPECT_EQ(w.stdout_before_exit, 0u);
      EXPECT_EQ(fs::file_size(out), 0u);
      EXPECT_FALSE(w.out_target_seen);
      EXPECT_FALSE(fs::exists(plain));
      EXPECT_EQ(w.named_in_tmpdir, std::vector<std::string>{});
      EXPECT_TRUE(fs::is_empty(tmpdir));
      fs::remove(out);
    }
  }
  fs::remove(bad);
}

}  // namespace
}  // namespace lumetra::cli::test
