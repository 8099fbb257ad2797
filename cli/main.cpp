// The lumetra executable: hands its arguments and the process streams to the
// command line library.
#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <streambuf>

#include "commands.h"

namespace {

// Standard input without a buffer of its own: a key or pass phrase read from
// it lands only in the command's buffers, which wipe what they held, instead
// of lingering in a stream buffer. Large reads go straight into the caller's
// buffer; single characters are read one at a time.
class UnbufferedInput : public std::streambuf {
 public:
  explicit UnbufferedInput(int fd) : fd_(fd) {}
  ~UnbufferedInput() override { OPENSSL_cleanse(&last_, sizeof last_); }
  UnbufferedInput(const UnbufferedInput&) = delete;
  UnbufferedInput& operator=(const UnbufferedInput&) = delete;

 protected:
  int_type underflow() override {
    if (gptr() != nullptr && gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const std::streamsize got = read_some(&last_, 1);
    if (got <= 0) return traits_type::eof();
    setg(&last_, &last_, &last_ + 1);
    return traits_type::to_int_type(last_);
  }

  std::streamsize xsgetn(char* s, std::streamsize n) override {
    std::streamsize total = 0;
    // The character a peek left in the get area comes first.
    if (n > 0 && gptr() != nullptr && gptr() < egptr()) {
      *s = *gptr();
      gbump(1);
      total = 1;
    }
    while (total < n) {
      const std::streamsize got = read_some(s + total, n - total);
      if (got <= 0) break;
      total += got;
    }
    return total;
  }

 private:
  std::streamsize read_some(char* s, std::streamsize n) {
    for (;;) {
      const ssize_t got = ::read(fd_, s, static_cast<std::size_t>(n));
      if (got >= 0) return got;
      if (errno != EINTR) return -1;
    }
  }

  int fd_;
  char last_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // Binary-safe, buffered standard output; nothing else uses C stdio here.
  std::ios::sync_with_stdio(false);
  UnbufferedInput input(STDIN_FILENO);
  std::istream in(&input);
  return lumetra::cli::lumetra_main(argc, argv, in, std::cout, std::cerr);
}
