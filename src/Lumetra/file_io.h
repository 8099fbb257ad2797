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
  OwnerOnly,  // 0600 whatever was there: private keys
};

// SafeFile writes one output file so that it is either complete or untouched:
//
//  - a missing target or an existing regular file: the bytes go to a
//    temporary file in the target's folder (random name, O_EXCL, owner-only
//    while written), which is flushed, fsync'ed, given its final mode and
//    renamed over the target by commit(); the folder is then fsync'ed;
//  - an existing file that the user may not write is refused (EACCES), as
//    opening it for writing would be;
//  - a symlink is followed: the file it points to is the target, and the
//    link stays a link;
//  - a target that is not a regular file (character device, FIFO, socket,
//    /dev/stdout and the other descriptors of /dev/fd and /proc/self/fd) is
//    opened for writing and written directly — never replaced or created
//    beside; direct() says so (nothing written there can be taken back);
//  - when the folder refuses a temporary file but the existing target is
//    writable, the bytes are kept until commit() and then written in place;
//  - every error is a failure (errno set); the temporary file is removed on
//    every failure path, by abort() or the destructor, and when the process
//    is ended by SIGINT, SIGTERM, SIGHUP or SIGXFSZ.
class SafeFile {
 public:
  SafeFile();
  ~SafeFile();
  SafeFile(const SafeFile&) = delete;
  SafeFile& operator=(const SafeFile&) = delete;

  // Prepares |path|; false with errno on failure (nothing was touched).
  bool open(const std::string& path, FilePermissions permissions = FilePermissions::Normal);
  // Appends |length| bytes; false with errno on failure.
  bool write(const std::uint8_t* data, std::size_t length);
  // Makes the file final; false with errno on failure (the target is then as
  // it was, except for a directly written special file).
  bool commit();
  // Drops what was written (removes the temporary file).
  void abort();
  // True when the target is a special file written directly.
  bool direct() const;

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
// -1 with errno on failure.
int write_file_safely(const std::string& path, const std::uint8_t* data, std::size_t length,
                      FilePermissions permissions = FilePermissions::Normal);

}  // namespace lumetra
