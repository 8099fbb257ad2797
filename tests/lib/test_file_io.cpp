// File_Read / File_Write on real files in a private temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Lumetra/file_io.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class FileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("lumetra_file_io_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  static Bytes random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
  }
  static void put(const fs::path& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    ASSERT_TRUE(f.good());
  }
  static Bytes get(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // File_Read into a buffer one byte larger than the limit, so an overrun shows.
  static Bytes read(const fs::path& p) {
    Bytes out(FILE_IO_LIMIT + 1, 0xA5);
    std::size_t length = 12345;
    File_Read(p.c_str(), out.data(), &length);
    EXPECT_LE(length, FILE_IO_LIMIT);
    EXPECT_EQ(out[FILE_IO_LIMIT], 0xA5);
    out.resize(std::min(length, FILE_IO_LIMIT));
    return out;
  }

  // The names in the folder, so that a stray temporary file shows.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  static mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  fs::path dir_;
};

// Runs |body| in a child process and returns its wait status.
template <typename Body>
int in_child(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// Sizes around the limit: everything up to FILE_IO_LIMIT bytes, then the first
// FILE_IO_LIMIT bytes.
TEST_F(FileIo, ReadsUpToTheLimit) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                           std::size_t{4097}, std::size_t{5000}, std::size_t{100000}}) {
    const Bytes content = random_bytes(size, static_cast<unsigned>(size));
    const fs::path p = dir_ / ("f" + std::to_string(size));
    put(p, content);
    const std::size_t expected = std::min(size, FILE_IO_LIMIT);
    EXPECT_EQ(read(p), Bytes(content.begin(), content.begin() + static_cast<long>(expected)))
        << "size " << size;
  }
}

// The file is opened for reading only, so a file without write permission is
// read. (As root the permission would not stop a read-write open either; the
// test still runs the read-only path on a 0444 file.)
TEST_F(FileIo, ReadsReadOnlyFile) {
  const Bytes content = random_bytes(300, 7);
  const fs::path p = dir_ / "readonly.bin";
  put(p, content);
  ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
  EXPECT_EQ(read(p), content);
}

TEST_F(FileIo, MissingFileOrFolderGivesLengthZero) {
  EXPECT_TRUE(read(dir_ / "missing.bin").empty());
  EXPECT_TRUE(read(dir_).empty());  // a folder opens but reads nothing
  Bytes out(FILE_IO_LIMIT);
  std::size_t length = 99;
  File_Read(nullptr, out.data(), &length);
  EXPECT_EQ(length, 0u);
  length = 99;
  File_Read((dir_ / "missing.bin").c_str(), nullptr, &length);
  EXPECT_EQ(length, 0u);
}

// A path longer than 1023 bytes, through nested folders (each name below the
// 255-byte component limit), is written and read back intact.
TEST_F(FileIo, LongPathName) {
  fs::path p = dir_;
  for (char c = 'a'; c < 'g'; ++c) p /= std::string(200, c);
  fs::create_directories(p);
  p /= std::string(200, 'z');
  ASSERT_GT(p.native().size(), 1023u);

  const Bytes content = random_bytes(2000, 9);
  ASSERT_EQ(File_Write(p.c_str(), content.data(), content.size()), 0);
  EXPECT_EQ(get(p), content);
  EXPECT_EQ(read(p), content);
}

TEST_F(FileIo, WriteCreatesAndTruncates) {
  const fs::path p = dir_ / "out.bin";
  const Bytes first = random_bytes(5000, 10);
  ASSERT_EQ(File_Write(p.c_str(), first.data(), first.size()), 0);
  EXPECT_EQ(get(p), first);

  const Bytes second = random_bytes(17, 11);
  ASSERT_EQ(File_Write(p.c_str(), second.data(), second.size()), 0);
  EXPECT_EQ(get(p), second);

  ASSERT_EQ(File_Write(p.c_str(), nullptr, 0), 0);  // length 0 empties the file
  ASSERT_TRUE(fs::exists(p));
  EXPECT_EQ(fs::file_size(p), 0u);

  const fs::path fresh = dir_ / "fresh.bin";
  ASSERT_EQ(File_Write(fresh.c_str(), second.data(), 0), 0);  // and creates one
  ASSERT_TRUE(fs::exists(fresh));
  EXPECT_EQ(fs::file_size(fresh), 0u);
}

TEST_F(FileIo, WriteReportsFailure) {
  const Bytes data = random_bytes(10, 12);
  EXPECT_EQ(File_Write((dir_ / "no" / "such" / "dir.bin").c_str(), data.data(), data.size()), -1);
  EXPECT_EQ(File_Write(dir_.c_str(), data.data(), data.size()), -1);  // a folder
  EXPECT_EQ(File_Write(nullptr, data.data(), data.size()), -1);
  EXPECT_EQ(File_Write((dir_ / "x.bin").c_str(), nullptr, 5), -1);
  // A device that is always full, made in the private folder.
  const fs::path full = dir_ / "full";
  if (::mknod(full.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0) {
    EXPECT_EQ(File_Write(full.c_str(), data.data(), data.size()), -1);
    struct stat st {};
    ASSERT_EQ(::lstat(full.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
}

// ---------------------------------------------------------------------------
// The safe writer behind File_Write, key export and every --out.

TEST_F(FileIo, SafeWriterModesOfNewAndExistingFiles) {
  const mode_t old_mask = ::umask(022);
  struct Case {
    const char* name;
    int existing_mode;  // -1: no file yet
    lumetra::FilePermissions permissions;
    mode_t expected;
  };
  const Case cases[] = {
      {"new file: 0666 less the umask", -1, lumetra::FilePermissions::Normal, 0644},
      {"existing 0600 stays 0600", 0600, lumetra::FilePermissions::Normal, 0600},
      {"existing 0640 stays 0640", 0640, lumetra::FilePermissions::Normal, 0640},
      {"existing 0604 stays 0604", 0604, lumetra::FilePermissions::Normal, 0604},
      {"private key over 0644 becomes 0600", 0644, lumetra::FilePermissions::OwnerOnly, 0600},
      {"new private key 0600", -1, lumetra::FilePermissions::OwnerOnly, 0600},
  };
  const Bytes data = random_bytes(3000, 21);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir_ / "target";
    fs::remove(p);
    if (c.existing_mode >= 0) {
      put(p, random_bytes(10, 22));
      ASSERT_EQ(::chmod(p.c_str(), static_cast<mode_t>(c.existing_mode)), 0);
    }
    ASSERT_EQ(lumetra::write_file_safely(p.string(), data.data(), data.size(), c.permissions), 0);
    EXPECT_EQ(get(p), data);
    EXPECT_EQ(mode_of(p), c.expected);
    EXPECT_EQ(names(), std::vector<std::string>{"target"});
  }
  ::umask(old_mask);
}

TEST_F(FileIo, SafeWriterRefusesReadOnlyFileAndLeavesIt) {
  const fs::path p = dir_ / "readonly";
  const Bytes old = random_bytes(40, 23);
  put(p, old);
  ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
  const Bytes data = random_bytes(10, 24);
  errno = 0;
  EXPECT_EQ(lumetra::write_file_safely(p.string(), data.data(), data.size()), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(get(p), old);
  EXPECT_EQ(mode_of(p), 0444u);
  EXPECT_EQ(names(), std::vector<std::string>{"readonly"});
}

TEST_F(FileIo, SafeWriterFollowsSymlinksAndKeepsThem) {
  fs::create_directories(dir_ / "real");
  put(dir_ / "real" / "file", random_bytes(5, 25));
  ASSERT_EQ(::chmod((dir_ / "real" / "file").c_str(), 0600), 0);
  fs::create_symlink("real/file", dir_ / "relative");
  fs::create_symlink(dir_ / "relative", dir_ / "chain");             // link to a link
  fs::create_symlink(dir_ / "real" / "missing", dir_ / "dangling");  // target not there yet
  const Bytes data = random_bytes(700, 26);
  for (const char* link : {"relative", "chain", "dangling"}) {
    SCOPED_TRACE(link);
    ASSERT_EQ(lumetra::write_file_safely((dir_ / link).string(), data.data(), data.size()), 0);
    EXPECT_TRUE(fs::is_symlink(dir_ / link));
    EXPECT_EQ(get(dir_ / link), data);
  }
  EXPECT_EQ(mode_of(dir_ / "real" / "file"), 0600u);  // the pointed-to file kept its mode
  EXPECT_TRUE(fs::exists(dir_ / "real" / "missing"));
  std::vector<std::string> in_real;
  for (const auto& e : fs::directory_iterator(dir_ / "real")) {
    in_real.push_back(e.path().filename().string());
  }
  std::sort(in_real.begin(), in_real.end());
  EXPECT_EQ(in_real, (std::vector<std::string>{"file", "missing"}));
}

TEST_F(FileIo, SafeWriterWritesSpecialFilesDirectly) {
  const Bytes data = random_bytes(100000, 27);

  // A FIFO: a reader gets every byte, and it is still a FIFO.
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Bytes received;
  std::thread reader([&] { received = get(fifo); });
  EXPECT_EQ(lumetra::write_file_safely(fifo.string(), data.data(), data.size()), 0);
  reader.join();
  EXPECT_EQ(received, data);
  EXPECT_TRUE(fs::is_fifo(fifo));

  // A character device made here (the null device): still a device afterwards.
  const fs::path null_device = dir_ / "null";
  if (::mknod(null_device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
    EXPECT_EQ(lumetra::write_file_safely(null_device.string(), data.data(), data.size()), 0);
    EXPECT_TRUE(fs::is_character_file(null_device));
  } else {
    std::printf("skipped the device case: mknod needs root (%s)\n", std::strerror(errno));
  }

  // One of the process's own descriptors, as /dev/stdout is: a pipe here.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Bytes piped;
  std::thread pipe_reader([&] {
    std::uint8_t buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
      piped.insert(piped.end(), buf, buf + n);
  });
  const std::string self = "/proc/self/fd/" + std::to_string(fds[1]);
  EXPECT_EQ(lumetra::write_file_safely(self, data.data(), data.size()), 0);
  ::close(fds[1]);
  pipe_reader.join();
  ::close(fds[0]);
  EXPECT_EQ(piped, data);
  // Nothing was created beside the special files.
  std::vector<std::string> expected{"fifo"};
  if (fs::exists(null_device)) expected.push_back("null");
  EXPECT_EQ(names(), expected);
}

TEST_F(FileIo, SafeWriterWritesInPlaceWhenTheFolderIsReadOnly) {
  // Needs a user other than root, for whom the folder's permissions hold.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  const uid_t nobody = 65534;
  const fs::path folder = dir_ / "locked";
  fs::create_directories(folder);
  const fs::path p = folder / "writable";
  put(p, random_bytes(50, 28));
  ASSERT_EQ(::chown(p.c_str(), nobody, nobody), 0);
  ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const Bytes data = random_bytes(333, 29);
  const int status = in_child([&] {
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(77);
    ::_exit(lumetra::write_file_safely(p.string(), data.data(), data.size()) == 0 ? 0 : 1);
  });
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot switch to uid 65534";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(get(p), data);
  EXPECT_EQ(mode_of(p), 0640u);
  EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "writable");
}

// A write cut short by the file size limit, with SIGXFSZ ignored (the write
// fails) and with its default action (the process ends): either way the old
// file stays whole and no temporary file is left.
TEST_F(FileIo, SafeWriterFailureLeavesTheOldFile) {
  const fs::path p = dir_ / "kept";
  const Bytes old = random_bytes(100, 30);
  put(p, old);
  const Bytes data = random_bytes(1 << 20, 31);
  for (bool ignore_signal : {true, false}) {
    SCOPED_TRACE(ignore_signal ? "SIGXFSZ ignored" : "SIGXFSZ default");
    const int status = in_child([&] {
      if (ignore_signal) ::signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit { 4096, 4096 };
      ::setrlimit(RLIMIT_FSIZE, &limit);
      ::_exit(lumetra::write_file_safely(p.string(), data.data(), data.size()) == 0 ? 0 : 1);
    });
    if (ignore_signal) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 1);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    }
    EXPECT_EQ(get(p), old);
    EXPECT_EQ(names(), std::vector<std::string>{"kept"});
  }
}

// A process ended by a signal in the middle of a write leaves no temporary
// file behind, and the target untouched.
TEST_F(FileIo, SafeWriterRemovesItsTemporaryFileOnSignals) {
  const fs::path p = dir_ / "target";
  const Bytes old = random_bytes(10, 32);
  put(p, old);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    const int status = in_child([&] {
      lumetra::SafeFile file;
      if (!file.open(p.string())) ::_exit(2);
      const Bytes part = random_bytes(5000, 33);
      if (!file.write(part.data(), part.size())) ::_exit(3);
      ::raise(sig);  // ended mid-write
      ::_exit(4);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(get(p), old);
    EXPECT_EQ(names(), std::vector<std::string>{"target"});
  }
}

TEST_F(FileIo, SafeFileShowsNothingUntilCommit) {
  const fs::path p = dir_ / "pieces";
  const Bytes old = random_bytes(10, 34);
  put(p, old);
  const Bytes a = random_bytes(1000, 35), b = random_bytes(77, 36);
  {
    lumetra::SafeFile file;
    ASSERT_TRUE(file.open(p.string()));
    EXPECT_FALSE(file.direct());
    ASSERT_TRUE(file.write(a.data(), a.size()));
    ASSERT_TRUE(file.write(b.data(), b.size()));
    EXPECT_EQ(get(p), old);  // not yet
    ASSERT_TRUE(file.commit());
  }
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  EXPECT_EQ(get(p), both);
  {
    lumetra::SafeFile file;  // dropped without commit
    ASSERT_TRUE(file.open(p.string()));
    ASSERT_TRUE(file.write(a.data(), a.size()));
  }
  EXPECT_EQ(get(p), both);
  EXPECT_EQ(names(), std::vector<std::string>{"pieces"});
}

// A /proc/PID/fd/N whose link text (the opened file's long path) is longer
// than any fixed guess: the opened file gets the bytes, nothing else is made
// or changed. Our own process through /proc/self/fd/N and /proc/PID/fd/N,
// and a child's descriptor.
TEST_F(FileIo, SafeWriterWritesTheFileBehindALongProcDescriptorLink) {
  fs::path folder = dir_;
  for (char c = 'a'; c < 'e'; ++c) folder /= std::string(100, c);
  fs::create_directories(folder);
  const fs::path target = folder / "target";
  put(target, random_bytes(5000, 40));
  ASSERT_GT(target.native().size(), 300u);
  // Files at the names a cut link text could stand for.
  const fs::path cut = dir_ / std::string(100, 'a');
  put(dir_ / "cut-guard", random_bytes(10, 41));
  auto snapshot = [&] {
    std::vector<std::pair<std::string, Bytes>> all;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      if (e.is_regular_file() && e.path() != target) all.emplace_back(e.path(), get(e.path()));
    }
    std::sort(all.begin(), all.end());
    return all;
  };
  const auto before = snapshot();

  const Bytes data = random_bytes(700, 42);
  const int fd = ::open(target.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  for (const std::string& path :
       {"/proc/self/fd/" + std::to_string(fd),
        "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd)}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    std::string why;
    ASSERT_EQ(
        lumetra::write_file_safely(path, data.data(), data.size(), lumetra::FilePermissions::Normal,
                                   lumetra::ReplacePolicy::Replace, &why),
        0)
        << why;
    EXPECT_EQ(get(target), data);
  }
  ::close(fd);

  // A child holds the file open; its /proc/PID/fd/N is written.
  put(target, random_bytes(9000, 43));
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const int held = ::open(target.c_str(), O_RDONLY);
    const int n = held;
    if (::write(ready[1], &n, sizeof n) != sizeof n) ::_exit(1);
    char c;
    if (::read(done[0], &c, 1) < 0) ::_exit(1);
    ::_exit(0);
  }
  int held = -1;
  ASSERT_EQ(::read(ready[0], &held, sizeof held), static_cast<ssize_t>(sizeof held));
  ASSERT_GE(held, 0);
  const std::string path = "/proc/" + std::to_string(child) + "/fd/" + std::to_string(held);
  std::string why;
  EXPECT_EQ(
      lumetra::write_file_safely(path, data.data(), data.size(), lumetra::FilePermissions::Normal,
                                 lumetra::ReplacePolicy::Replace, &why),
      0)
      << why;
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  ::waitpid(child, nullptr, 0);
  for (int p : {ready[0], ready[1], done[0], done[1]}) ::close(p);
  EXPECT_EQ(get(target), data);  // the whole new content, the old tail cut
  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(fs::exists(cut / "target"));
}

// A process killed with SIGKILL between open and commit leaves no file: not
// for a new target, and only the old bytes for an existing one.
TEST_F(FileIo, SafeWriterKilledBeforeCommitLeavesNoFile) {
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing target" : "new target");
    const fs::path p = dir_ / "target";
    fs::remove(p);
    const Bytes old = random_bytes(10, 44);
    if (existing) put(p, old);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      lumetra::SafeFile file;
      if (!file.open(p.string())) ::_exit(2);
      const Bytes part = random_bytes(100000, 45);
      if (!file.write(part.data(), part.size())) ::_exit(3);
      if (::write(ready[1], "x", 1) != 1) ::_exit(4);
      for (;;) ::pause();
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    if (existing) {
      EXPECT_EQ(names(), std::vector<std::string>{"target"});
      EXPECT_EQ(get(p), old);
    } else {
      EXPECT_TRUE(names().empty());
    }
  }
}

// ReplacePolicy::Refuse: an existing file is refused at open, and a file
// that appears before commit is refused then and left as it is.
TEST_F(FileIo, SafeWriterRefusePolicyNeverReplaces) {
  const fs::path p = dir_ / "key";
  const Bytes old = random_bytes(20, 46), data = random_bytes(30, 47);
  put(p, old);
  lumetra::SafeFile file;
  errno = 0;
  EXPECT_FALSE(
      file.open(p.string(), lumetra::FilePermissions::OwnerOnly, lumetra::ReplacePolicy::Refuse));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(file.error(), "'" + p.string() + "' exists");
  EXPECT_EQ(get(p), old);

  fs::remove(p);
  ASSERT_TRUE(
      file.open(p.string(), lumetra::FilePermissions::OwnerOnly, lumetra::ReplacePolicy::Refuse));
  ASSERT_TRUE(file.write(data.data(), data.size()));
  put(p, old);  // someone else's file appears meanwhile
  errno = 0;
  EXPECT_FALSE(file.commit());
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(get(p), old);
  EXPECT_EQ(names(), std::vector<std::string>{"key"});

  fs::remove(p);
  ASSERT_TRUE(
      file.open(p.string(), lumetra::FilePermissions::OwnerOnly, lumetra::ReplacePolicy::Refuse));
  ASSERT_TRUE(file.write(data.data(), data.size()));
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(get(p), data);
  EXPECT_EQ(mode_of(p), 0600u);
}

// Names from the file system reach messages with control characters escaped.
TEST_F(FileIo, SafeWriterEscapesNamesInItsMessages) {
  const std::string name = "a\x1b[31m\nb";
  const fs::path missing = dir_ / name / "out";
  std::string why;
  const Bytes data = random_bytes(4, 48);
  EXPECT_EQ(lumetra::write_file_safely(missing.string(), data.data(), data.size(),
                                       lumetra::FilePermissions::Normal,
                                       lumetra::ReplacePolicy::Replace, &why),
            -1);
  EXPECT_EQ(why.find_first_of("\x1b\n"), std::string::npos) << why;
  EXPECT_NE(why.find("a\\x1B[31m\\x0Ab"), std::string::npos) << why;
}

// Two writers at one file, by another name or through a link, are told apart
// from writers at different files.
TEST_F(FileIo, SafeFileSameTarget) {
  const fs::path x = dir_ / "x";
  fs::create_symlink(x, dir_ / "link");
  for (bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "x there" : "x not there");
    if (exists) put(x, random_bytes(3, 49));
    lumetra::SafeFile a, b, c, d;
    ASSERT_TRUE(a.open(x.string()));
    ASSERT_TRUE(b.open((dir_ / "." / "x").string()));
    ASSERT_TRUE(c.open((dir_ / "link").string()));
    ASSERT_TRUE(d.open((dir_ / "y").string()));
    EXPECT_TRUE(a.same_target(b));
    EXPECT_TRUE(a.same_target(c));
    EXPECT_FALSE(a.same_target(d));
  }
}

// The in-place rewrite (the folder refuses new files to uid 65534, which owns
// the target): under a file-size limit smaller than the new content it is
// refused with the old bytes intact; SIGTERM while the new bytes are still
// arriving leaves the old bytes, and SIGTERM during the copy waits until the
// copy is whole. Never a mix or a cut file.
TEST_F(FileIo, SafeWriterInPlaceFitsOrLeavesTheOldFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  const uid_t nobody = 65534;
  const fs::path folder = dir_ / "locked";
  fs::create_directories(folder);
  const fs::path p = folder / "writable";
  const Bytes old = random_bytes(1 << 16, 50);
  const Bytes data = random_bytes(48 << 20, 51);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  auto reset = [&] {
    put(p, old);
    ASSERT_EQ(::chown(p.c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  };
  auto as_nobody = [&](auto body) {
    return in_child([&] {
      if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(77);
      body();
    });
  };

  // The file-size limit, with SIGXFSZ at its default action.
  reset();
  int status = as_nobody([&] {
    const struct rlimit limit { 1 << 20, 1 << 20 };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const int rc = lumetra::write_file_safely(p.string(), data.data(), data.size());
    ::_exit(rc == -1 && errno == EFBIG ? 0 : 1);
  });
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot switch to uid 65534";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(get(p), old);

  // SIGTERM before commit: the old bytes.
  reset();
  status = as_nobody([&] {
    lumetra::SafeFile file;
    if (!file.open(p.string()) || !file.write(data.data(), data.size() / 2)) ::_exit(2);
    ::raise(SIGTERM);
    ::_exit(3);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(get(p), old);

  // SIGTERM from another thread as soon as the target starts to change: the
  // process ends only after the copy is whole.
  reset();
  status = as_nobody([&] {
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
      const int fd = ::open(p.c_str(), O_RDONLY);
      std::uint8_t first[64];
      while (!stop.load()) {
        if (::pread(fd, first, sizeof first, 0) == sizeof first &&
            std::memcmp(first, old.data(), sizeof first) != 0) {
          ::kill(::getpid(), SIGTERM);
          return;
        }
      }
    });
    const int rc = lumetra::write_file_safely(p.string(), data.data(), data.size());
    stop = true;
    watcher.join();
    ::_exit(rc == 0 ? 10 : 11);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(get(p) == data, true) << "the target is neither whole nor new";
  EXPECT_EQ(mode_of(p), 0640u);
}

}  // namespace
