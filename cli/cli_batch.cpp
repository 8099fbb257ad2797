#include "cli_batch.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>

namespace lumetra::cli {

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

void add_jobs_option(CLI::App& cmd, unsigned& jobs) {
  jobs = usable_cores();
  static const CLI::Validator kJobs(
      [](std::string& value) {
        unsigned n = 0;
        std::size_t used = 0;
        try {
          n = static_cast<unsigned>(std::stoul(value, &used));
        } catch (const std::exception&) {
          used = 0;
        }
        if (used == 0 || used != value.size() || value[0] == '-' || n < 1 || n > 1024) {
          return std::string("expected a number of threads from 1 to 1024, got '" + value + "'");
        }
        return std::string();
      },
      "", "threads");
  cmd.add_option("--jobs", jobs,
                 "work on this many files at once, one thread each (default: as many as the "
                 "processors this process may run on)")
      ->check(kJobs)
      ->type_name("N");
}

bool FileReader::open(const std::string& name, std::istream& in) {
  close();
  error_.clear();
  if (name == "-") {
    in_ = &in;
    return true;
  }
  fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    error_ = std::strerror(EISDIR);
    close();
    return false;
  }
  return true;
}

std::ptrdiff_t FileReader::read(std::uint8_t* buffer, std::size_t capacity) {
  if (in_ != nullptr) {
    if (!in_->good()) return 0;
    in_->read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(capacity));
    if (in_->bad()) {
      error_ = "read error";
      return -1;
    }
    return static_cast<std::ptrdiff_t>(in_->gcount());
  }
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, capacity);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    error_ = std::strerror(errno);
    return -1;
  }
}

void FileReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  in_ = nullptr;
}

std::optional<std::uint64_t> regular_file_size(const std::string& name) {
  struct stat st {};
  if (name == "-" || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace lumetra::cli
