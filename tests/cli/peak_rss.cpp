// lumetra_peak_rss OUTFILE PROGRAM [ARG...]: runs PROGRAM with the streams
// it was given, waits for it and writes its peak resident set size in KiB
// (ru_maxrss of wait4) to OUTFILE; exits with PROGRAM's status.
//
// The tests measure a command through this small launcher rather than
// forking it from the test process itself: a forked child starts with its
// parent's resident pages, and the kernel keeps that high-water mark across
// exec, so a child of a large test process would report the parent's size.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: lumetra_peak_rss OUTFILE PROGRAM [ARG...]\n");
    return 2;
  }
  const pid_t child = ::fork();
  if (child < 0) return 2;
  if (child == 0) {
    ::execv(argv[2], argv + 2);
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) != child) return 2;
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 2;
  std::fprintf(out, "%ld\n", usage.ru_maxrss);
  if (std::fclose(out) != 0) return 2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
