#include "Lumetra/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <openssl/rand.h>

// The name goes to fopen as given: no fixed path buffer, so names of any length
// reach the operating system, which answers for them.
void File_Read(const char* fileName, std::uint8_t* out, std::size_t* outLength) {
  if (outLength == nullptr) return;
  *outLength = 0;
  if (fileName == nullptr || out == nullptr) return;
  std::FILE* f = std::fopen(fileName, "rb");
  if (f == nullptr) return;
  std::size_t total = 0;
  while (total < FILE_IO_LIMIT) {
    const std::size_t got = std::fread(out + total, 1, FILE_IO_LIMIT - total, f);
    if (got == 0) break;
    total += got;
  }
  std::fclose(f);
  *outLength = total;
}

int File_Write(const char* fileName, const std::uint8_t* data, std::size_t length) {
  if (fileName == nullptr || (length > 0 && data == nullptr)) {
    errno = EINVAL;
    return -1;
  }
  return lumetra::write_file_safely(fileName, data, length);
}

namespace lumetra {

namespace {

// ---------------------------------------------------------------------------
// Temporary files still to be removed if a signal ends the process. The
// handler only reads fixed slots and calls unlink, which is safe there.

constexpr std::size_t kPendingSlots = 32;
constexpr std::size_t kPendingPathMax = 4096;

struct PendingSlot {
  std::atomic<bool> used{false};
  char path[kPendingPathMax];
};
PendingSlot g_pending[kPendingSlots];

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

extern "C" void remove_pending_and_reraise(int sig) {
  for (PendingSlot& slot : g_pending) {
    if (slot.used.load(std::memory_order_acquire)) ::unlink(slot.path);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

// Installs the handler for each signal whose disposition is still the
// default; a program's own handlers are left alone.
void install_cleanup_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : kCleanupSignals) {
      struct sigaction old {};
      if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction act {};
      act.sa_handler = remove_pending_and_reraise;
      sigemptyset(&act.sa_mask);
      ::sigaction(sig, &act, nullptr);
    }
  });
}

// Registers |path| for removal on a signal; the slot index, or -1 when all
// slots are taken or the path is too long (the file is then still removed on
// every ordinary path).
int register_pending(const std::string& path) {
  if (path.size() >= kPendingPathMax) return -1;
  install_cleanup_handlers();
  static std::mutex claim;
  std::lock_guard<std::mutex> lock(claim);
  for (std::size_t i = 0; i < kPendingSlots; ++i) {
    PendingSlot& slot = g_pending[i];
    if (slot.used.load(std::memory_order_acquire)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.used.store(true, std::memory_order_release);  // published after the path
    return static_cast<int>(i);
  }
  return -1;
}

void release_pending(int index) {
  if (index >= 0) g_pending[index].used.store(false, std::memory_order_release);
}

// ---------------------------------------------------------------------------

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The descriptor a name stands for when it names one of the process's own
// descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N), else -1.
int descriptor_named(const std::string& path) {
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::size_t n = std::strlen(prefix);
    if (path.compare(0, n, prefix) != 0 || path.size() == n) continue;
    int fd = 0;
    for (std::size_t i = n; i < path.size(); ++i) {
      if (path[i] < '0' || path[i] > '9' || fd > 100000) return -1;
      fd = fd * 10 + (path[i] - '0');
    }
    return fd;
  }
  return -1;
}

// Follows symlinks from |path| to the name of the file they end at (which
// may not exist yet). Sets *fd to a descriptor of the process when a link
// leads to one. False with errno (ELOOP, ...) on failure.
bool resolve_target(const std::string& path, std::string* target, int* fd) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    *fd = descriptor_named(current);
    if (*fd >= 0) {
      *target = current;
      return true;
    }
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) {
        *target = current;
        return true;
      }
      return false;
    }
    if (!S_ISLNK(st.st_mode)) {
      *target = current;
      return true;
    }
    std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    const std::string link(buffer.data(), static_cast<std::size_t>(n));
    current = !link.empty() && link.front() == '/' ? link : folder_of(current) + "/" + link;
  }
  errno = ELOOP;
  return false;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// May the caller write the existing file |st|? Root may write any file that
// has a write bit at all; a file without one is refused as read-only.
bool may_write(const std::string& path, const struct stat& st) {
  if (::geteuid() == 0) return (st.st_mode & 0222) != 0;
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// A temporary file beside |target|: random name, O_EXCL, owner-only.
int create_temporary(const std::string& target, std::string* temp) {
  const std::string folder = folder_of(target);
  const std::size_t slash = target.find_last_of('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::array<unsigned char, 8> random{};
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
      errno = EIO;
      return -1;
    }
    char suffix[2 * random.size() + 1];
    for (std::size_t i = 0; i < random.size(); ++i) {
      std::snprintf(suffix + 2 * i, 3, "%02x", random[i]);
    }
    // A short prefix keeps the name within NAME_MAX for long base names.
    const std::string stem = base.size() > 200 ? base.substr(0, 200) : base;
    *temp = folder + "/." + stem + "." + suffix + ".tmp";
    const int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

void sync_folder(const std::string& target) {
  const int dir = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);  // best effort: some file systems refuse fsync on folders
    ::close(dir);
  }
}

}  // namespace

struct SafeFile::State {
  enum class Kind { None, Temporary, Direct, InPlace };
  Kind kind = Kind::None;
  std::string target;
  std::string temp;
  int fd = -1;
  int pending = -1;
  mode_t final_mode = 0;
  bool keep_owner = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<std::uint8_t> held;  // in-place writes wait for commit()
  bool failed = false;
};

SafeFile::SafeFile() : state_(new State) {}

SafeFile::~SafeFile() {
  abort();
  delete state_;
}

bool SafeFile::direct() const { return state_->kind == State::Kind::Direct; }

bool SafeFile::open(const std::string& path, FilePermissions permissions) {
  abort();
  State& s = *state_;
  s = State{};
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  int own_fd = -1;
  if (!resolve_target(path, &s.target, &own_fd)) return false;

  if (own_fd >= 0) {
    // One of our own descriptors: write to it as it is.
    s.fd = ::fcntl(own_fd, F_DUPFD_CLOEXEC, 3);
    if (s.fd < 0) return false;
    s.kind = State::Kind::Direct;
    return true;
  }

  struct stat st {};
  const bool exists = ::stat(s.target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // Devices, FIFOs, sockets: open and write, never replace.
    s.fd = ::open(s.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (s.fd < 0) return false;
    s.kind = State::Kind::Direct;
    return true;
  }
  if (exists && !may_write(s.target, st)) {
    errno = EACCES;
    return false;
  }

  if (permissions == FilePermissions::OwnerOnly) {
    s.final_mode = 0600;
  } else if (exists) {
    s.final_mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    s.final_mode = 0666 & ~mask;
  }
  if (exists) {
    s.keep_owner = true;
    s.uid = st.st_uid;
    s.gid = st.st_gid;
  }

  s.fd = create_temporary(s.target, &s.temp);
  if (s.fd >= 0) {
    s.kind = State::Kind::Temporary;
    s.pending = register_pending(s.temp);
    return true;
  }
  const int error = errno;
  s.temp.clear();
  // The folder refuses new files; an existing, writable target is written in
  // place once everything is known.
  if (exists && (error == EACCES || error == EPERM || error == EROFS)) {
    s.kind = State::Kind::InPlace;
    return true;
  }
  errno = error;
  return false;
}

bool SafeFile::write(const std::uint8_t* data, std::size_t length) {
  State& s = *state_;
  if (s.kind == State::Kind::None || s.failed) {
    errno = EBADF;
    return false;
  }
  if (length == 0) return true;
  if (data == nullptr) {
    errno = EINVAL;
    return false;
  }
  if (s.kind == State::Kind::InPlace) {
    try {
      s.held.insert(s.held.end(), data, data + length);
    } catch (const std::bad_alloc&) {
      errno = ENOMEM;
      s.failed = true;
      return false;
    }
    return true;
  }
  if (!write_all(s.fd, data, length)) {
    s.failed = true;
    return false;
  }
  return true;
}

bool SafeFile::commit() {
  State& s = *state_;
  if (s.kind == State::Kind::None || s.failed) {
    abort();
    errno = errno == 0 ? EBADF : errno;
    return false;
  }
  bool ok = true;
  int error = 0;
  auto fail = [&] {
    if (ok) error = errno;
    ok = false;
  };
  switch (s.kind) {
    case State::Kind::Direct: {
      const int fd = s.fd;
      s.fd = -1;
      if (::close(fd) != 0 && errno != EINVAL) fail();
      break;
    }
    case State::Kind::InPlace: {
      const int fd = ::open(s.target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) {
        fail();
        break;
      }
      if (!write_all(fd, s.held.data(), s.held.size())) fail();
      if (ok && ::fsync(fd) != 0) fail();
      if (::close(fd) != 0) fail();
      break;
    }
    case State::Kind::Temporary: {
      if (::fsync(s.fd) != 0) fail();
      if (ok && s.keep_owner && ::geteuid() == 0) {
        // Root replacing another user's file keeps it theirs.
        if (::fchown(s.fd, s.uid, s.gid) != 0) fail();
      }
      if (ok && ::fchmod(s.fd, s.final_mode) != 0) fail();
      const int fd = s.fd;
      s.fd = -1;
      if (::close(fd) != 0) fail();
      if (ok && ::rename(s.temp.c_str(), s.target.c_str()) != 0) fail();
      if (ok) {
        release_pending(s.pending);
        s.pending = -1;
        s.temp.clear();
        sync_folder(s.target);
      }
      break;
    }
    case State::Kind::None:
      break;
  }
  if (!ok) {
    abort();
    errno = error;
    return false;
  }
  s.kind = State::Kind::None;
  return true;
}

void SafeFile::abort() {
  State& s = *state_;
  const int saved = errno;
  if (s.fd >= 0) {
    ::close(s.fd);
    s.fd = -1;
  }
  if (!s.temp.empty()) {
    ::unlink(s.temp.c_str());
    s.temp.clear();
  }
  release_pending(s.pending);
  s.pending = -1;
  if (!s.held.empty()) std::fill(s.held.begin(), s.held.end(), std::uint8_t{0});
  s.held.clear();
  s.kind = State::Kind::None;
  errno = saved;
}

int open_unnamed_temporary() {
  const char* env = std::getenv("TMPDIR");
  std::string folder = env != nullptr && env[0] == '/' ? env : "/tmp";
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) folder = "/tmp";
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  // No O_TMPFILE here: a random name, removed before anything is written.
  std::string name = folder + "/.lumetra-XXXXXX";
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named < 0) return -1;
  ::unlink(name.c_str());
  return named;
}

int write_file_safely(const std::string& path, const std::uint8_t* data, std::size_t length,
                      FilePermissions permissions) {
  SafeFile file;
  if (!file.open(path, permissions)) return -1;
  if (!file.write(data, length)) return -1;
  return file.commit() ? 0 : -1;
}

}  // namespace lumetra
