// Output files in a sticky, world-writable folder where a second local user
// (uid 65534) has planted links, files and FIFOs, and the key-file commands'
// refusal to overwrite. The writer applies the owner rules itself, so these
// hold whatever the machine's fs.protected_* settings are.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli_harness.h"

namespace lumetra::cli::test {
namespace {

namespace fs = std::filesystem;
constexpr uid_t kOther = 65534;

// Runs |body| in a child that has become uid/gid 65534; its exit status, 77
// when it could not switch.
int as_other_user(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(kOther) != 0 || ::setuid(kOther) != 0) ::_exit(77);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

struct stat lstat_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

// A reader of a FIFO as the other user: it counts the bytes it gets until the
// last writer closes. finish() unblocks it (opening the FIFO for writing) and
// returns the count.
class FifoReader {
 public:
  explicit FifoReader(const fs::path& fifo) : fifo_(fifo) {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::setgid(kOther) != 0 || ::setuid(kOther) != 0) ::_exit(254);
      const int fd = ::open(fifo.c_str(), O_RDONLY);
      if (fd < 0) ::_exit(253);
      long total = 0;
      char buf[4096];
      for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) total += n;
      ::_exit(total > 250 ? 250 : static_cast<int>(total));
    }
  }
  int finish() {
    // Wait until the reader has the FIFO open, then let it see end of file.
    for (int i = 0; i < 500; ++i) {
      const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        ::close(fd);
        break;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) return WEXITSTATUS(status);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
  }

 private:
  fs::path fifo_;
  pid_t pid_ = -1;
};

class SharedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user (uid 65534)";
    fs::permissions(base_.path(), fs::perms(0755));
    shared_ = base_.path() / "shared";
    outside_ = base_.path() / "outside";
    fs::create_directories(shared_);
    fs::create_directories(outside_);
    ASSERT_EQ(::chmod(shared_.c_str(), 01777), 0);
    write_file(outside_ / "victim", "victim's bytes");
    // A key pair and a ciphertext for decrypt --out, kept outside the shared folder.
    const CliResult k = run_cli({"keygen", "--out", base_.file("key.pem")});
    ASSERT_EQ(k.status, 0) << k.err;
    const std::string pub = k.out.substr(k.out.find('=') + 1, 128);
    const CliResult e = run_cli({"encrypt", "--pub", pub, "--text", "secret plaintext"});
    ASSERT_EQ(e.status, 0) << e.err;
    cipher_ = e.out.substr(0, e.out.size() - 1);
  }

  // The three writers under test, each with --out |target|.
  std::vector<std::pair<std::string, std::vector<std::string>>> commands(
      const std::string& target) const {
    return {
        {"hash --out", {"hash", "--text", "x", "--out", target}},
        {"keygen --out", {"keygen", "--out", target, "--force"}},
        {"decrypt --out",
         {"decrypt", "--key", "@" + base_.file("key.pem"), "--hex", cipher_, "--out", target}},
    };
  }

  TempDir base_;
  fs::path shared_, outside_;
  std::string cipher_;
};

// What the other user plants at shared/planted.
enum class Plant { LinkOutside, DanglingLink, RegularFile, FifoWithReader };

TEST_F(SharedFolder, AnotherUsersPlantsAreRefused) {
  struct Case {
    const char* name;
    Plant plant;
    const char* needle;  // in the one-line refusal
  };
  const Case cases[] = {
      {"symlink to a file outside", Plant::LinkOutside, "a link owned by uid 65534"},
      {"dangling symlink", Plant::DanglingLink, "a link owned by uid 65534"},
      {"pre-created regular file", Plant::RegularFile, "a file owned by uid 65534"},
      {"FIFO with a reader", Plant::FifoWithReader, "a FIFO owned by uid 65534"},
  };
  const fs::path planted = shared_ / "planted";
  const fs::path missing = outside_ / "created-by-root";
  for (const Case& c : cases) {
    for (const auto& [label, args] : commands(planted.string())) {
      SCOPED_TRACE(std::string(c.name) + ", " + label);
      fs::remove(planted);
      const int made = as_other_user([&] {
        switch (c.plant) {
          case Plant::LinkOutside:
            return ::symlink((outside_ / "victim").c_str(), planted.c_str()) == 0 ? 0 : 1;
          case Plant::DanglingLink:
            return ::symlink(missing.c_str(), planted.c_str()) == 0 ? 0 : 1;
          case Plant::RegularFile: {
            const int fd = ::open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (fd < 0 || ::write(fd, "planted", 7) != 7) return 1;
            ::fchmod(fd, 0666);  // writable by everyone, so the write bit stops nothing
            return ::close(fd);
          }
          case Plant::FifoWithReader:
            return ::mkfifo(planted.c_str(), 0666) == 0 && ::chmod(planted.c_str(), 0666) == 0 ? 0
                                                                                               : 1;
        }
        return 1;
      });
      if (made == 77) GTEST_SKIP() << "cannot switch to uid 65534";
      ASSERT_EQ(made, 0);
      const struct stat before = lstat_of(planted);
      std::optional<FifoReader> reader;
      if (c.plant == Plant::FifoWithReader) reader.emplace(planted);

      const CliResult r = run_cli(args);
      EXPECT_TRUE(is_error(r, kExitUsage, c.needle)) << r.err;
      EXPECT_NE(r.err.find("refused '" + planted.string() + "'"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("(nobody)"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("shared folder '" + shared_.string() + "'"), std::string::npos);
      if (reader) {
        EXPECT_EQ(reader->finish(), 0) << "the FIFO's reader got bytes";
      }

      // Nothing written outside; the planted object is as it was, still the
      // other user's; nothing else appeared in the shared folder.
      EXPECT_EQ(read_file(outside_ / "victim"), "victim's bytes");
      EXPECT_FALSE(fs::exists(fs::symlink_status(missing)));
      const struct stat after = lstat_of(planted);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_uid, kOther);
      if (c.plant == Plant::RegularFile) {
        EXPECT_EQ(read_file(planted), "planted");
      }
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(shared_)) {
        names.push_back(e.path().filename().string());
      }
      EXPECT_EQ(names, std::vector<std::string>{"planted"});
    }
  }
}

// The same rule one folder up: a link planted as a folder of the path.
TEST_F(SharedFolder, AnotherUsersLinkAsAFolderOfThePathIsRefused) {
  const fs::path link = shared_ / "dir";
  ASSERT_EQ(::symlink(outside_.c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), kOther, kOther), 0);
  const std::string target = (link / "victim").string();
  const CliResult r = run_cli({"hash", "--text", "x", "--out", target});
  EXPECT_TRUE(is_usage_error(r, "the link '" + link.string() + "' is owned by uid 65534")) << r.err;
  EXPECT_EQ(read_file(outside_ / "victim"), "victim's bytes");
}

// Links the kernel itself would follow are followed: the caller's own link
// and a link of the folder's owner; the caller's own file in the shared
// folder is replaced.
TEST_F(SharedFolder, TrustedLinksAreFollowedAndOwnFilesReplaced) {
  struct Case {
    const char* name;
    uid_t folder_owner;
    uid_t link_owner;
  };
  const Case cases[] = {
      {"the caller's link", 0, 0},
      {"the folder owner's link", kOther, kOther},
  };
  const std::string digest_of_x = run_cli({"hash", "--text", "x"}).out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::chown(shared_.c_str(), c.folder_owner, c.folder_owner), 0);
    ASSERT_EQ(::chmod(shared_.c_str(), 01777), 0);
    const fs::path link = shared_ / "link";
    fs::remove(link);
    fs::remove(outside_ / "followed");
    ASSERT_EQ(::symlink((outside_ / "followed").c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner), 0);
    const CliResult r = run_cli({"hash", "--text", "x", "--out", link.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(hex(read_file(outside_ / "followed")) + "\n", digest_of_x);
  }
  const fs::path own = shared_ / "own";
  write_file(own, "old");
  const CliResult r = run_cli({"hash", "--text", "x", "--out", own.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(hex(read_file(own)) + "\n", digest_of_x);
  EXPECT_EQ(lstat_of(own).st_uid, 0u);
}

// A private key never becomes another user's file, even outside shared
// folders where root otherwise keeps a replaced file's owner.
TEST_F(SharedFolder, PrivateKeyOverAnotherUsersFileIsTheCallersOwn) {
  const fs::path key = outside_ / "their.key";
  write_file(key, "old");
  ASSERT_EQ(::chown(key.c_str(), kOther, kOther), 0);
  ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
  const CliResult r = run_cli({"keygen", "--out", key.string(), "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  const struct stat st = lstat_of(key);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // A result keeps the owner of the file it replaces.
  const fs::path result = outside_ / "their.bin";
  write_file(result, "old");
  ASSERT_EQ(::chown(result.c_str(), kOther, kOther), 0);
  ASSERT_EQ(run_cli({"hash", "--text", "x", "--out", result.string()}).status, 0);
  EXPECT_EQ(lstat_of(result).st_uid, kOther);
}

// A private key goes to a FIFO only as one of the process's own descriptors.
TEST(KeyFileTargets, PrivateKeyRefusesAForeignFifo) {
  TempDir dir;
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const CliResult r = run_cli({"keygen", "--out", fifo.string()});
  EXPECT_TRUE(is_usage_error(r, "a FIFO")) << r.err;
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// keygen and export: an existing file is kept unless --force; two outputs
// that end at the same file are refused before anything is written.
TEST(KeyFileTargets, ExistingFilesNeedForce) {
  TempDir dir;
  const std::string key = dir.file("a.key");
  write_file(key, "keep");
  CliResult r = run_cli({"keygen", "--out", key});
  EXPECT_TRUE(is_usage_error(r, "--force")) << r.err;
  EXPECT_NE(r.err.find("--out: '" + key + "' exists"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(key), "keep");

  r = run_cli({"keygen", "--out", dir.file("new.key"), "--pub-out", key});
  EXPECT_TRUE(is_usage_error(r, "--pub-out")) << r.err;
  EXPECT_EQ(read_file(key), "keep");
  EXPECT_FALSE(fs::exists(dir.file("new.key")));  // the private key was not written either

  r = run_cli({"keygen", "--out", key, "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(read_file(key).find("PRIVATE KEY"), std::string::npos);

  const std::string d(64, '1');
  const std::string der = dir.file("k.der");
  write_file(der, "keep");
  r = run_cli({"export", "--type", "private", "--encoding", "der", "--data", d, "--out", der});
  EXPECT_TRUE(is_usage_error(r, "--force")) << r.err;
  EXPECT_EQ(read_file(der), "keep");
  r = run_cli(
      {"export", "--type", "private", "--encoding", "der", "--data", d, "--out", der, "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(read_file(der), "keep");
  struct stat st {};
  ASSERT_EQ(::stat(der.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(KeyFileTargets, OutAndPubOutNamingOneFileAreRefused) {
  TempDir dir;
  const std::string x = dir.file("x");
  ASSERT_EQ(::symlink(x.c_str(), dir.file("link-to-x").c_str()), 0);
  struct Case {
    const char* name;
    std::string pub_out;
    bool exists;
  };
  const Case cases[] = {
      {"./X, not there yet", dir.path().string() + "/./x", false},
      {"a link to X, not there yet", dir.file("link-to-x"), false},
      {"the folder's ../ path, X there",
       dir.path().string() + "/../" + dir.path().filename().string() + "/x", true},
      {"a link to X, X there", dir.file("link-to-x"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(x);
    if (c.exists) write_file(x, "keep");
    for (bool force : {false, true}) {
      std::vector<std::string> args = {"keygen", "--out", x, "--pub-out", c.pub_out};
      if (force) args.push_back("--force");
      const CliResult r = run_cli(args);
      // Without --force an existing X is refused for existing first.
      EXPECT_TRUE(is_usage_error(r, c.exists && !force ? "exists" : "same file")) << r.err;
      if (c.exists) {
        EXPECT_EQ(read_file(x), "keep");
      } else {
        EXPECT_FALSE(fs::exists(x));
      }
    }
  }
}

#ifdef LUMETRA_CLI_EXE
// The real binary killed with SIGKILL while it decrypts a large input read
// from a FIFO leaves nothing in the output folder.
TEST(KilledWriter, DecryptKilledMidwayLeavesNoFile) {
  TempDir dir;
  const CliResult k = run_cli({"keygen", "--out", dir.file("key.pem")});
  ASSERT_EQ(k.status, 0) << k.err;
  const std::string pub = k.out.substr(k.out.find('=') + 1, 128);
  const std::string plain(4 << 20, 'p');
  write_file(dir.path() / "plain", plain);
  const CliResult e =
      run_cli({"encrypt", "--pub", pub, "--file", dir.file("plain"), "--out", dir.file("cipher")});
  ASSERT_EQ(e.status, 0) << e.err;
  const std::string cipher = read_file(dir.path() / "cipher");
  fs::remove(dir.path() / "plain");

  const fs::path fifo = dir.path() / "in.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path out_dir = dir.path() / "out";
  fs::create_directories(out_dir);
  const std::string out = (out_dir / "plain.bin").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(LUMETRA_CLI_EXE, "lumetra", "decrypt", "--key", ("@" + dir.file("key.pem")).c_str(),
            "--file", fifo.c_str(), "--out", out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Feed half the ciphertext, so that the writer has its file open and part
  // of the plaintext in it, then kill the process.
  const int fd = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::size_t half = cipher.size() / 2;
  for (std::size_t done = 0; done < half;) {
    const ssize_t n = ::write(fd, cipher.data() + done, half - done);
    ASSERT_GT(n, 0) << std::strerror(errno);
    done += static_cast<std::size_t>(n);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(fd);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_TRUE(fs::is_empty(out_dir));
}
#endif

}  // namespace
}  // namespace lumetra::cli::test
