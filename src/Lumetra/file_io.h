// Whole-file helpers used by the pages, and the one safe writer that every
// file output of the library, the window and the command line goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The most bytes File_Read returns.
inline constexpr std::size_t FILE_IO_LIMIT = 4096;

// File_Read opens |fileName| read-only and reads up to FILE_IO_LIMIT bytes into
// |out|, storing the count in |*outLength|. A file that cannot be opened gives
// length 0. File names of any length are accepted.
void File_Read(const char* fileName, std::uint8_t* out, std::size_t* outLength);

// File_Write writes |length| bytes of |data| to |fileName| through the safe
// writer (lumetra::write_file_safely): an existing file is replaced only when
// every byte is on disk. Returns 0 on success, -1 on any failure (errno says
// why); on failure an existing file is as it was.
int File_Write(const char* fileName, const std::uint8_t* data, std::size_t length);

namespace lumetra {

// Permissions of a file the writer makes.
enum class FilePermissions {
  Normal,     // a new file gets 0666 less the umask; an existing file keeps its mode
  OwnerOnly,  // the caller's own 0600 file whatever was there: private keys
};

// What the writer does when the target is an existing regular file.
enum class ReplacePolicy {
  Replace,  // replace it (as a whole, on commit)
  Refuse,   // refuse: at open (EEXIST), and again atomically at commit
};

// SafeFile writes one output file so that it is either complete or untouched,
// and so that another local user cannot redirect it:
//
//  - the path is walked one component at a time (openat with O_PATH and
//    O_NOFOLLOW from the root or the working folder); every symlink met is
//    judged as the kernel judges links with protected symlinks on: in a
//    sticky, world-writable folder a link is followed only when it belongs to
//    the caller (effective uid) or to the folder's owner, otherwise the write
//    is refused (EACCES). Link texts are read whole; at most 40 links are
//    followed (ELOOP). A link in a procfs folder (/proc/PID/fd/N, whose text
//    need not be a path) is never turned into a name: the kernel opens it and
//    the opened file is written directly;
//  - the process's own descriptors (/dev/stdout, /dev/stderr, /dev/fd/N,
//    /proc/self/fd/N) are written as they are, never replaced;
//  - in a sticky, world-writable folder an existing regular file or FIFO
//    that belongs to neither the caller nor the folder's owner is refused
//    (EACCES);
//  - a missing target or an existing regular file: the bytes go to an
//    unnamed temporary file in the target's folder (O_TMPFILE, owner-only),
//    which commit() flushes, fsyncs, gives its final mode and links in under
//    a random name renamed over the target (with ReplacePolicy::Refuse,
//    linked straight to the name, failing with EEXIST if it appeared); the
//    folder is then fsync'ed. Every step works relative to the folder's
//    descriptor, so a folder renamed or swapped after the walk cannot
//    redirect the write; the target is checked again just before the rename
//    and a change refuses the commit. A process killed at any point, SIGKILL
//    included, leaves no file. Only where the file system refuses O_TMPFILE
//    is a named temporary file used (O_EXCL, O_NOFOLLOW), removed on every
//    failure path and when SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGPIPE,
//    SIGXFSZ, SIGSEGV or SIGBUS ends the process;
//  - a replaced Normal file keeps its mode and, when root replaces it outside
//    a sticky folder, its owner and group;
//  - a private key (FilePermissions::OwnerOnly) is always a 0600 file made by
//    and for the caller, never handed to another uid; it goes to a FIFO,
//    socket or device only when that is one of the process's own
//    descriptors, else it is refused (EACCES);
//  - an existing file that the user may not write is refused (EACCES), as
//    opening it for writing would be; a folder is refused (EISDIR);
//  - other special files (character devices, FIFOs) are opened for writing
//    and written directly; direct() says so (nothing written there can be
//    taken back);
//  - when the folder refuses a temporary file (EACCES, EPERM, EROFS) but the
//    existing target is writable, the bytes are spooled into an unnamed file
//    in $TMPDIR and written in place at commit() only once they are known to
//    fit: the file-size limit checked (EFBIG), the space reserved (ENOSPC),
//    termination signals held during the copy and the truncation, then
//    fsync. Otherwise the old file is left as it was;
//  - every error is a failure (errno set) and error() gives one line saying
//    why, naming the file; names and link texts in it have their control
//    characters escaped.
class SafeFile {
 public:
  SafeFile();
  ~SafeFile();
  SafeFile(const SafeFile&) = delete;
  SafeFile& operator=(const SafeFile&) = delete;

  // Prepares |path|; false with errno and error() on failure (nothing was
  // touched).
  bool open(const std::string& path, FilePermissions permissions = FilePermissions::Normal,
            ReplacePolicy replace = ReplacePolicy::Replace);
  // Appends |length| bytes; false with errno on failure.
  bool write(const std::uint8_t* data, std::size_t length);
  // Makes the file final; false with errno and error() on failure (the
  // target is then as it was, except for a directly written special file).
  bool commit();
  // Drops what was written (removes the temporary file).
  void abort();
  // True when the target is a special file written directly.
  bool direct() const;
  // One line saying why the last open() or commit() failed, e.g.
  // "refused '/tmp/a': a link owned by uid 65534 (nobody) in the shared
  // folder '/tmp'"; empty after success.
  const std::string& error() const;
  // True when this file and |other|, both open, end at the same file: the
  // same device and inode, or for files not there yet the same folder and
  // name.
  bool same_target(const SafeFile& other) const;

 private:
  struct State;
  State* state_;
};

// open_unnamed_temporary returns a descriptor (read and write, close-on-exec)
// of a new file that has no name: created with O_TMPFILE in $TMPDIR when that
// names an absolute folder, else in /tmp; on a file system without O_TMPFILE
// a file is made with a random name and unlinked at once. Owner-only. The
// file vanishes with its last descriptor, however the process ends. -1 with
// errno on failure.
int open_unnamed_temporary();

// write_file_safely writes |data| to |path| with a SafeFile. 0 on success,
// -1 with errno on failure; |error|, when given, receives SafeFile::error().
int write_file_safely(const std::string& path, const std::uint8_t* data, std::size_t length,
                      FilePermissions permissions = FilePermissions::Normal,
                      ReplacePolicy replace = ReplacePolicy::Replace, std::string* error = nullptr);

// quote_for_message returns |text| in single quotes with its control
// characters (and backslashes) escaped as \xNN, for one-line messages.
std::string quote_for_message(const std::string& text);

}  // namespace lumetra
