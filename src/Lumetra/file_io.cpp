#include "Lumetra/file_io.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "Lumetra/file_signals.h"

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
  try {
    return lumetra::write_file_safely(fileName, data, length);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
  } catch (...) {
    errno = EIO;
  }
  return -1;
}

namespace lumetra {

namespace {

using file_signals::HeldSignals;
using file_signals::register_pending;
using file_signals::release_pending;

// ---------------------------------------------------------------------------
// A descriptor closed on scope exit.

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) {
      const int saved = errno;
      ::close(fd_);
      errno = saved;
    }
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// ---------------------------------------------------------------------------
// Messages

std::string escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f || b == '\\') {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// "uid 65534 (nobody)", or "uid 1234" when the user has no name.
std::string user_text(uid_t uid) {
  std::string out = "uid " + std::to_string(uid);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  while (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found != nullptr && found->pw_name != nullptr && found->pw_name[0] != '\0') {
    out += " (" + escaped(found->pw_name) + ")";
  }
  return out;
}

const char* kind_text(mode_t mode) {
  if (S_ISREG(mode)) return "a file";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISLNK(mode)) return "a link";
  if (S_ISDIR(mode)) return "a folder";
  return "a special file";
}

// ---------------------------------------------------------------------------
// The walk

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

// The components of |path|, without empty ones and ".".
std::deque<std::string> components(const std::string& path) {
  std::deque<std::string> out;
  std::size_t i = 0;
  while (i < path.size()) {
    const std::size_t slash = path.find('/', i);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > i) {
      std::string part = path.substr(i, end - i);
      if (part != ".") out.push_back(std::move(part));
    }
    i = end + 1;
  }
  return out;
}

// The whole text of the link |fd| (an O_PATH descriptor of the link itself),
// read into a growing buffer so that it is never cut.
bool read_link(int fd, std::string* text) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlinkat(fd, "", buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      text->assign(buffer.data(), static_cast<std::size_t>(n));
      return true;
    }
    if (buffer.size() >= (1u << 20)) {
      errno = ENAMETOOLONG;
      return false;
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool on_procfs(int fd) {
  struct statfs sf {};
  return ::fstatfs(fd, &sf) == 0 && sf.f_type == PROC_SUPER_MAGIC;
}

// A sticky folder that everyone may write: /tmp and the like.
bool shared_folder(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

// Is an object owned by |owner| in |folder| the caller's or the folder
// owner's, as the kernel's protected_symlinks/regular/fifos rules ask?
bool trusted_owner(const struct stat& folder, uid_t owner) {
  return owner == ::geteuid() || owner == folder.st_uid;
}

std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return "/" + name;  // the root folder
  if (folder == ".") return name;
  return folder + "/" + name;
}

std::string folder_shown(const std::string& folder) { return folder.empty() ? "/" : folder; }

// Where the walk of a path ended.
struct Target {
  enum class Kind { Entry, OwnDescriptor, Opened };
  Kind kind = Kind::Entry;
  Fd fd;                  // OwnDescriptor: a duplicate; Opened: what the kernel opened
  Fd dir;                 // Entry: the folder (O_PATH)
  struct stat dir_st {};  // Entry: the folder
  std::string name;       // Entry: the last component
  std::string folder;     // Entry: the folder as a path text, for messages
  bool exists = false;    // Entry: something (not a link) is there
  struct stat st {};      // Entry: what is there
};

// Walks |path| as described at SafeFile. False with errno and *why.
bool walk(const std::string& path, Target* t, std::string* why) {
  const std::string shown = quote_for_message(path);
  auto fail = [&](const std::string& reason) {
    const int error = errno;
    *why = "cannot write " + shown + ": " + reason;
    errno = error;
    return false;
  };
  auto fail_errno = [&] { return fail(std::strerror(errno)); };
  auto own = [&](int fd) {
    t->fd = Fd(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    if (!t->fd.valid()) return fail_errno();
    t->kind = Target::Kind::OwnDescriptor;
    return true;
  };

  if (const int fd = descriptor_named(path); fd >= 0) return own(fd);
  std::deque<std::string> todo = components(path);
  bool want_folder = path.back() == '/';  // a trailing slash names a folder
  const bool absolute = path.front() == '/';
  Fd dir(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return fail_errno();
  std::string folder = absolute ? "" : ".";
  int hops = 0;

  while (!todo.empty()) {
    const std::string name = std::move(todo.front());
    todo.pop_front();
    const bool last = todo.empty();
    if (name == ".." || (last && want_folder)) {
      if (last) {
        errno = EISDIR;
        return fail_errno();
      }
      dir = Fd(::openat(dir.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!dir.valid()) return fail_errno();
      folder = joined(folder, name);
      continue;
    }
    Fd node(::openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!node.valid()) {
      if (errno == ENOENT && last) {
        if (::fstat(dir.get(), &t->dir_st) != 0) return fail_errno();
        t->dir = std::move(dir);
        t->name = name;
        t->folder = folder;
        t->exists = false;
        return true;
      }
      return fail_errno();
    }
    if (::fstat(node.get(), &st) != 0) return fail_errno();

    if (S_ISLNK(st.st_mode)) {
      struct stat dir_st {};
      if (::fstat(dir.get(), &dir_st) != 0) return fail_errno();
      const std::string link = joined(folder, name);
      if (shared_folder(dir_st) && !trusted_owner(dir_st, st.st_uid)) {
        errno = EACCES;
        const std::string what =
            link == path ? std::string("a link") : "the link " + quote_for_message(link) + " is";
        *why = "refused " + shown + ": " + what + " owned by " + user_text(st.st_uid) +
               " in the shared folder " + quote_for_message(folder_shown(folder));
        return false;
      }
      if (++hops > 40) {
        errno = ELOOP;
        return fail_errno();
      }
      if (on_procfs(dir.get())) {
        // /proc links (the descriptors and folders of processes) name
        // objects, not paths: the kernel follows them.
        if (last) {
          t->fd = Fd(::openat(dir.get(), name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
          if (!t->fd.valid()) return fail_errno();
          t->kind = Target::Kind::Opened;
          return true;
        }
        dir = Fd(::openat(dir.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!dir.valid()) return fail_errno();
        folder = link;
        continue;
      }
      std::string text;
      if (!read_link(node.get(), &text)) return fail_errno();
      if (text.empty()) {
        errno = ENOENT;
        return fail_errno();
      }
      if (last && text.front() == '/') {
        if (const int fd = descriptor_named(text); fd >= 0) return own(fd);
      }
      if (last && text.back() == '/') want_folder = true;
      std::deque<std::string> parts = components(text);
      todo.insert(todo.begin(), parts.begin(), parts.end());
      if (text.front() == '/') {
        dir = Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!dir.valid()) return fail_errno();
        folder = "";
      }
      if (todo.empty()) {  // a link to "/"
        errno = EISDIR;
        return fail_errno();
      }
      continue;
    }

    if (!last) {
      if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return fail_errno();
      }
      dir = std::move(node);
      folder = joined(folder, name);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return fail_errno();
    }
    if (::fstat(dir.get(), &t->dir_st) != 0) return fail_errno();
    t->dir = std::move(dir);
    t->name = name;
    t->folder = folder;
    t->exists = true;
    t->st = st;
    return true;
  }
  errno = EISDIR;  // "/", "." and the like
  return fail_errno();
}

// ---------------------------------------------------------------------------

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

// May the caller write the existing file |name| in |dir|? Root may write any
// file that has a write bit at all; a file without one is refused as
// read-only.
bool may_write(int dir, const std::string& name, const struct stat& st) {
  if (::geteuid() == 0) return (st.st_mode & 0222) != 0;
  return ::faccessat(dir, name.c_str(), W_OK, AT_EACCESS) == 0;
}

bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A name for a file beside |base|: ".BASE.RANDOM.tmp", within NAME_MAX.
bool temporary_name(const std::string& base, std::string* name) {
  std::array<unsigned char, 8> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    errno = EIO;
    return false;
  }
  char suffix[2 * random.size() + 1];
  for (std::size_t i = 0; i < random.size(); ++i) {
    std::snprintf(suffix + 2 * i, 3, "%02x", random[i]);
  }
  const std::string stem = base.size() > 200 ? base.substr(0, 200) : base;
  *name = "." + stem + "." + suffix + ".tmp";
  return true;
}

// Links the unnamed file |fd| into |dir| as |name|. AT_EMPTY_PATH needs
// CAP_DAC_READ_SEARCH; without it the kernel answers ENOENT and the file is
// linked through its /proc/self/fd entry.
int link_unnamed(int fd, int dir, const std::string& name) {
  if (::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return -1;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW);
}

void sync_folder(int dir) {
  const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);  // best effort: some file systems refuse fsync on folders
    ::close(fd);
  }
}

}  // namespace

struct SafeFile::State {
  enum class Kind { None, Temporary, Direct, InPlace };
  Kind kind = Kind::None;
  FilePermissions permissions = FilePermissions::Normal;
  ReplacePolicy replace = ReplacePolicy::Replace;
  std::string shown;         // the path as given, quoted for messages
  Fd dir;                    // Temporary, and InPlace of a named file
  std::string name;          // the target's name in dir
  bool existed = false;      // something was at name when opened
  struct stat target_st {};  // and that was it
  struct stat dir_st {};
  Fd fd;                 // Temporary: the temporary; Direct, InPlace: the target
  bool unnamed = false;  // the temporary is an O_TMPFILE
  std::string temp;      // the named temporary in dir
  int pending = -1;
  mode_t final_mode = 0;
  bool keep_owner = false;
  uid_t uid = 0;
  gid_t gid = 0;
  Fd spool;  // InPlace: the bytes until commit()
  std::uint64_t spooled = 0;
  bool failed = false;
  std::string error;
  // What the target is, for same_target().
  bool identity_exists = false;
  dev_t identity_dev = 0;
  ino_t identity_ino = 0;
  std::string identity_name;
};

SafeFile::SafeFile() : state_(new State) {}

SafeFile::~SafeFile() {
  abort();
  delete state_;
}

bool SafeFile::direct() const { return state_->kind == State::Kind::Direct; }

const std::string& SafeFile::error() const { return state_->error; }

bool SafeFile::same_target(const SafeFile& other) const {
  const State& a = *state_;
  const State& b = *other.state_;
  if (a.kind == State::Kind::None || b.kind == State::Kind::None) return false;
  if (a.identity_exists != b.identity_exists) return false;
  return a.identity_dev == b.identity_dev && a.identity_ino == b.identity_ino &&
         a.identity_name == b.identity_name;
}

bool SafeFile::open(const std::string& path, FilePermissions permissions, ReplacePolicy replace) {
  abort();
  State& s = *state_;
  s = State{};
  s.permissions = permissions;
  s.replace = replace;
  s.shown = quote_for_message(path);
  auto fail = [&](int error, std::string reason) {  // by value: it may be s.error
    s = State{};
    s.error = reason;
    errno = error;
    return false;
  };
  auto fail_errno = [&](const std::string& action) {
    const int error = errno;
    return fail(error, action + " " + s.shown + ": " + std::strerror(error));
  };
  if (path.empty()) return fail(ENOENT, "the file name is empty");
  Target t;
  if (!walk(path, &t, &s.error)) {
    const int error = errno;
    return fail(error, s.error);
  }
  const bool private_key = permissions == FilePermissions::OwnerOnly;

  // An opened file: a descriptor of ours, or what a /proc link led to.
  auto take_opened = [&](Fd fd, bool own) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail_errno("cannot write");
    s.identity_exists = true;
    s.identity_dev = st.st_dev;
    s.identity_ino = st.st_ino;
    if (own || !S_ISREG(st.st_mode)) {
      if (private_key && !own) {
        return fail(EACCES, "refused " + s.shown + ": " + kind_text(st.st_mode) +
                                " (a private key goes only to a regular file or to one of the "
                                "process's own descriptors)");
      }
      s.fd = std::move(fd);
      s.kind = State::Kind::Direct;
      return true;
    }
    // A regular file reached through /proc: rewritten in place, as a whole.
    if (replace == ReplacePolicy::Refuse) return fail(EEXIST, s.shown + " exists");
    if (private_key && st.st_uid != ::geteuid()) {
      return fail(EACCES, "refused " + s.shown + ": a file owned by " + user_text(st.st_uid) +
                              " (a private key is the caller's own file)");
    }
    s.final_mode = private_key ? 0600 : st.st_mode & 07777;
    s.fd = std::move(fd);
    s.spool = Fd(open_unnamed_temporary());
    if (!s.spool.valid()) return fail_errno("cannot make a temporary file for");
    s.kind = State::Kind::InPlace;
    return true;
  };
  if (t.kind == Target::Kind::OwnDescriptor) return take_opened(std::move(t.fd), true);
  if (t.kind == Target::Kind::Opened) return take_opened(std::move(t.fd), false);

  s.dir = std::move(t.dir);
  s.dir_st = t.dir_st;
  s.name = t.name;
  s.existed = t.exists;
  s.target_st = t.st;
  s.identity_exists = t.exists;
  s.identity_dev = t.exists ? t.st.st_dev : t.dir_st.st_dev;
  s.identity_ino = t.exists ? t.st.st_ino : t.dir_st.st_ino;
  if (!t.exists) s.identity_name = t.name;
  const bool shared = shared_folder(t.dir_st);
  const struct stat& st = t.st;
  // Opens the existing target for writing in place, refusing it when the
  // name no longer stands for the file that was inspected.
  auto open_checked = [&] {
    Fd fd(::openat(s.dir.get(), s.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return fail_errno("cannot write");
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0) return fail_errno("cannot write");
    if (!same_inode(now, st)) return fail(EAGAIN, s.shown + " changed while it was opened");
    s.fd = std::move(fd);
    return true;
  };

  if (t.exists) {
    const std::string target = quote_for_message(joined(t.folder, t.name));
    if (shared && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) &&
        !trusted_owner(t.dir_st, st.st_uid)) {
      const std::string what = target == s.shown ? "" : target + " is ";
      return fail(EACCES, "refused " + s.shown + ": " + what + kind_text(st.st_mode) +
                              " owned by " + user_text(st.st_uid) + " in the shared folder " +
                              quote_for_message(folder_shown(t.folder)));
    }
    if (!S_ISREG(st.st_mode)) {
      // Devices and FIFOs: opened and written, never replaced.
      if (private_key) {
        return fail(EACCES, "refused " + s.shown + ": " + kind_text(st.st_mode) +
                                " (a private key goes only to a regular file or to one of the "
                                "process's own descriptors)");
      }
      if (!open_checked()) return false;
      s.kind = State::Kind::Direct;
      return true;
    }
    if (replace == ReplacePolicy::Refuse) return fail(EEXIST, s.shown + " exists");
    if (!may_write(s.dir.get(), s.name, st)) {
      errno = EACCES;
      return fail_errno("cannot write");
    }
  }

  if (private_key) {
    s.final_mode = 0600;
  } else if (t.exists) {
    s.final_mode = st.st_mode & 07777;
    // Root replacing another user's file outside a shared folder keeps it
    // theirs; in a shared folder the file is the caller's or the folder
    // owner's, and a new file is the caller's.
    if (::geteuid() == 0 && !shared) {
      s.keep_owner = true;
      s.uid = st.st_uid;
      s.gid = st.st_gid;
    }
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    s.final_mode = 0666 & ~mask;
  }

  s.fd = Fd(::openat(s.dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (s.fd.valid()) {
    s.unnamed = true;
    s.kind = State::Kind::Temporary;
    return true;
  }
  int error = errno;
  if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) {
    // No O_TMPFILE on this file system: a named temporary file.
    for (int attempt = 0; attempt < 16; ++attempt) {
      if (!temporary_name(s.name, &s.temp)) return fail_errno("cannot write");
      s.fd = Fd(::openat(s.dir.get(), s.temp.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (s.fd.valid() || errno != EEXIST) break;
    }
    if (s.fd.valid()) {
      s.pending = register_pending(s.dir.get(), s.temp);
      s.kind = State::Kind::Temporary;
      return true;
    }
    error = errno;
    s.temp.clear();
  }
  // The folder refuses new files; an existing, writable target is written in
  // place once the new bytes are complete and known to fit.
  if (t.exists && (error == EACCES || error == EPERM || error == EROFS)) {
    if (private_key && st.st_uid != ::geteuid()) {
      return fail(EACCES, "refused " + s.shown + ": a file owned by " + user_text(st.st_uid) +
                              " in a folder where the caller cannot make a file (a private key "
                              "is the caller's own file)");
    }
    if (!open_checked()) return false;
    s.spool = Fd(open_unnamed_temporary());
    if (!s.spool.valid()) return fail_errno("cannot make a temporary file for");
    s.kind = State::Kind::InPlace;
    return true;
  }
  errno = error;
  return fail_errno("cannot write");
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
    // The rewritten file may not outgrow the file-size limit; said now,
    // before the spool (which the limit binds too) would end the process.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        s.spooled + length > limit.rlim_cur) {
      s.failed = true;
      s.error = "writing " + s.shown + " in place failed: the new content is larger than the " +
                "file-size limit (" + std::to_string(limit.rlim_cur) +
                " bytes); the old file is kept";
      errno = EFBIG;
      return false;
    }
  }
  const int fd = s.kind == State::Kind::InPlace ? s.spool.get() : s.fd.get();
  if (!write_all(fd, data, length)) {
    s.failed = true;
    s.error = "writing " + s.shown + " failed: " + std::strerror(errno);
    return false;
  }
  if (s.kind == State::Kind::InPlace) s.spooled += length;
  return true;
}

namespace {

// Copies the |size| spooled bytes over the start of |target| and cuts it to
// |size|. False with errno and *why; then the target is as it was, unless
// the copy itself failed part way.
bool rewrite_in_place(int target, int spool, std::uint64_t size, mode_t final_mode, bool set_mode,
                      const std::string& shown, std::string* why) {
  auto fail = [&](const std::string& reason) {
    const int error = errno;
    *why = "writing " + shown + " in place failed: " + reason;
    errno = error;
    return false;
  };
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size > limit.rlim_cur) {
    errno = EFBIG;
    return fail("the new content (" + std::to_string(size) +
                " bytes) is larger than the file-size limit (" + std::to_string(limit.rlim_cur) +
                " bytes); the old file is kept");
  }
  struct stat st {};
  if (::fstat(target, &st) != 0) return fail(std::strerror(errno));
  if (size > 0 && ::fallocate(target, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
      return fail(std::string(std::strerror(errno)) + "; the old file is kept");
    }
    // No reservation here: the free space must cover what the file grows by.
    struct statvfs vfs {};
    const std::uint64_t held = static_cast<std::uint64_t>(st.st_blocks) * 512;
    if (::fstatvfs(target, &vfs) == 0 && size > held &&
        size - held > static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize) {
      errno = ENOSPC;
      return fail("not enough free space for " + std::to_string(size) +
                  " bytes; the old file is kept");
    }
  }
  if (set_mode && (st.st_mode & 07777) != final_mode && ::fchmod(target, final_mode) != 0) {
    return fail(std::strerror(errno));
  }
  HeldSignals held;
  std::vector<std::uint8_t> buffer(1 << 16);
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - done));
    const ssize_t got = ::pread(spool, buffer.data(), want, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      return fail(std::strerror(errno));
    }
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = ::pwrite(target, buffer.data() + put, static_cast<std::size_t>(got - put),
                                 static_cast<off_t>(done) + put);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(std::strerror(errno));
      put += n;
    }
    done += static_cast<std::uint64_t>(got);
  }
  OPENSSL_cleanse(buffer.data(), buffer.size());
  if (::ftruncate(target, static_cast<off_t>(size)) != 0) return fail(std::strerror(errno));
  if (::fsync(target) != 0) return fail(std::strerror(errno));
  return true;
}

}  // namespace

bool SafeFile::commit() {
  State& s = *state_;
  if (s.kind == State::Kind::None || s.failed) {
    const int error = errno == 0 ? EBADF : errno;
    const std::string why = s.error;
    abort();
    s.error = why;
    errno = error;
    return false;
  }
  bool ok = true;
  int error = 0;
  auto fail = [&](const std::string& reason) {
    if (ok) {
      error = errno;
      s.error = reason;
    }
    ok = false;
  };
  auto fail_errno = [&](const std::string& action) {
    if (ok) fail(action + " " + s.shown + " failed: " + std::strerror(errno));
  };
  switch (s.kind) {
    case State::Kind::Direct: {
      if (::close(s.fd.release()) != 0 && errno != EINVAL) fail_errno("writing");
      break;
    }
    case State::Kind::InPlace: {
      if (!rewrite_in_place(s.fd.get(), s.spool.get(), s.spooled, s.final_mode,
                            s.permissions == FilePermissions::OwnerOnly, s.shown, &s.error)) {
        ok = false;
        error = errno;
      }
      if (ok && ::close(s.fd.release()) != 0) fail_errno("writing");
      break;
    }
    case State::Kind::Temporary: {
      const int fd = s.fd.get();
      if (::fsync(fd) != 0) fail_errno("writing");
      if (ok && s.keep_owner && ::fchown(fd, s.uid, s.gid) != 0) fail_errno("writing");
      if (ok && ::fchmod(fd, s.final_mode) != 0) fail_errno("writing");
      // The target again, just before it is replaced: what was there at open
      // (or nothing) must still be there.
      if (ok) {
        struct stat now {};
        const bool there = ::fstatat(s.dir.get(), s.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
        if (!there && errno != ENOENT) {
          fail_errno("writing");
        } else if (there && (!s.existed || !same_inode(now, s.target_st))) {
          errno = s.replace == ReplacePolicy::Refuse && !s.existed ? EEXIST : EAGAIN;
          fail(s.shown + (s.existed ? " changed" : " appeared") +
               " while it was written; it is left as it is");
        }
      }
      if (ok && s.unnamed && s.replace == ReplacePolicy::Refuse) {
        if (link_unnamed(fd, s.dir.get(), s.name) != 0) {
          fail(errno == EEXIST ? s.shown + " exists"
                               : "writing " + s.shown + " failed: " + std::strerror(errno));
        }
      } else if (ok && s.unnamed) {
        for (int attempt = 0; ok && attempt < 16; ++attempt) {
          if (!temporary_name(s.name, &s.temp)) {
            fail_errno("writing");
            break;
          }
          if (link_unnamed(fd, s.dir.get(), s.temp) == 0) break;
          if (errno != EEXIST || attempt == 15) fail_errno("writing");
          s.temp.clear();
        }
        if (ok) s.pending = register_pending(s.dir.get(), s.temp);
      }
      if (ok && !s.temp.empty()) {
        int rc = 0;
        if (s.replace == ReplacePolicy::Refuse) {
          rc = ::renameat2(s.dir.get(), s.temp.c_str(), s.dir.get(), s.name.c_str(),
                           RENAME_NOREPLACE);
          if (rc != 0 && errno == EINVAL) {  // no RENAME_NOREPLACE here
            rc = ::linkat(s.dir.get(), s.temp.c_str(), s.dir.get(), s.name.c_str(), 0);
            if (rc == 0) ::unlinkat(s.dir.get(), s.temp.c_str(), 0);
          }
        } else {
          rc = ::renameat(s.dir.get(), s.temp.c_str(), s.dir.get(), s.name.c_str());
        }
        if (rc != 0) {
          fail(errno == EEXIST ? s.shown + " exists"
                               : "renaming into " + s.shown + " failed: " + std::strerror(errno));
        } else {
          release_pending(s.pending);
          s.pending = -1;
          s.temp.clear();
        }
      }
      if (::close(s.fd.release()) != 0) fail_errno("writing");
      if (ok) sync_folder(s.dir.get());
      break;
    }
    case State::Kind::None:
      break;
  }
  if (!ok) {
    const std::string why = s.error;
    abort();
    s.error = why;
    errno = error;
    return false;
  }
  abort();  // releases what is left open
  s.error.clear();
  return true;
}

void SafeFile::abort() {
  State& s = *state_;
  const int saved = errno;
  s.fd.reset();
  if (!s.temp.empty() && s.dir.valid()) ::unlinkat(s.dir.get(), s.temp.c_str(), 0);
  s.temp.clear();
  release_pending(s.pending);
  s.pending = -1;
  s.spool.reset();
  s.dir.reset();
  s.kind = State::Kind::None;
  errno = saved;
}

std::string quote_for_message(const std::string& text) { return "'" + escaped(text) + "'"; }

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
                      FilePermissions permissions, ReplacePolicy replace, std::string* error) {
  SafeFile file;
  bool ok = file.open(path, permissions, replace) && file.write(data, length) && file.commit();
  if (error != nullptr) *error = ok ? std::string() : file.error();
  return ok ? 0 : -1;
}

}  // namespace lumetra
