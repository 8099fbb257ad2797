// decrypt --layout auto against a named --layout, through the command line's
// own entry point (lumetra_main, in-process), on raw ciphertexts of 100 MiB
// and 1 GiB in both raw layouts, with the plaintext to an --out file and to
// standard output (a file behind the output stream). Prints wall and CPU
// seconds of each run and the auto/named ratios.
//
// Usage: bench_decrypt_auto [--sizes MIB,...] [--repeat N]
// The files are made in a fresh folder under $TMPDIR (or /tmp) and removed.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"

namespace {

namespace fs = std::filesystem;

// One run's wall and CPU seconds; run() fills both or, given a null pointer, neither.
struct Times {
  double wall = 0;
  double cpu = 0;
};

// Sums user and system time of the whole process, all its threads included, so only the difference
// of two readings means anything and CPU seconds can exceed wall seconds. For example, 2 whole
// seconds and 500000 microseconds give 2.5.
double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs `lumetra args...` in-process; standard output goes to |out_file|.
int run(const std::vector<std::string>& args, const fs::path& out_file, Times* t) {
  // The vector holds pointers into |args|, so |args| has to outlive the call; the first slot
  // stands for the program name.
  std::vector<const char*> argv{"lumetra"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::istringstream in;
  std::ofstream out(out_file, std::ios::binary | std::ios::trunc);
  std::ostringstream err;
  const double c0 = cpu_seconds();
  const auto w0 = std::chrono::steady_clock::now();
  const int status =
      lumetra::cli::lumetra_main(static_cast<int>(argv.size()), argv.data(), in, out, err);
  // Closing before the clocks are read counts the flush of buffered output into the measured time.
  out.close();
  if (t != nullptr) {
    t->wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    t->cpu = cpu_seconds() - c0;
  }
  if (status != 0) std::cerr << "lumetra " << args.front() << ": " << err.str();
  return status;
}

// Returns what follows the first "name=" up to the end of its line, or an empty string when the
// name is absent. With "private=ab\npublic=cd\n" and "public", the match is at 11, the value
// starts at 18 and the newline at 20 leaves "cd".
std::string field(const std::string& text, const std::string& name) {
  const std::size_t at = text.find(name + "=");
  if (at == std::string::npos) return {};
  const std::size_t from = at + name.size() + 1;
  return text.substr(from, text.find('\n', from) - from);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint64_t> sizes_mib{100, 1024};
  int repeat = 3;
  // Options are read in pairs of name and value, so a last name without a value is ignored, as is
  // a pair with an unknown name.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--sizes") {
      sizes_mib.clear();
      std::stringstream list(argv[i + 1]);
      for (std::string item; std::getline(list, item, ',');) sizes_mib.push_back(std::stoull(item));
    } else if (opt == "--repeat") {
      // atoi gives 0 for text that is no number; raising it to 1 ensures that the best times below
      // are filled by at least one run.
      repeat = std::max(1, std::atoi(argv[i + 1]));
    }
  }
  // Only an absolute TMPDIR is taken; the process id in the name keeps concurrent runs apart.
  const char* tmp = std::getenv("TMPDIR");
  const fs::path root = fs::path(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") /
                        ("lumetra-bench-decrypt-" + std::to_string(::getpid()));
  fs::create_directories(root);

  std::istringstream none;
  std::ostringstream keyOut, keyErr;
  const char* keygen[] = {"lumetra", "keygen", "--curve", "sm2"};
  if (lumetra::cli::lumetra_main(4, keygen, none, keyOut, keyErr) != 0) return 1;
  const std::string d = field(keyOut.str(), "private");
  const std::string pub = field(keyOut.str(), "public");

  std::printf("%-6s %-7s %-7s %10s %10s %10s %10s %8s %8s\n", "MiB", "winner", "output", "named s",
              "named cpu", "auto s", "auto cpu", "wall x", "cpu x");
  int failures = 0;
  for (const std::uint64_t mib : sizes_mib) {
    {
      // Seeding with the size makes the message the same in every run of the benchmark. One random
      // MiB is written |mib| times, so memory use doesn't grow with the file.
      std::mt19937_64 rng(mib);
      std::vector<char> block(1 << 20);
      for (auto& c : block) c = static_cast<char>(rng());
      std::ofstream msg(root / "msg", std::ios::binary | std::ios::trunc);
      for (std::uint64_t i = 0; i < mib; ++i) msg.write(block.data(), block.size());
    }
    for (const char* layout : {"c1c2c3", "c1c3c2"}) {
      // Each ciphertext is named after its layout, which is how the decrypt loop finds its input.
      // Encryption isn't timed, hence the null Times.
      if (run({"encrypt", "--curve", "sm2", "--pub", pub, "--layout", layout, "--file",
               (root / "msg").string(), "--out", (root / layout).string()},
              root / "stdout", nullptr) != 0) {
        return 1;
      }
    }
    fs::remove(root / "msg");
    for (const char* layout : {"c1c2c3", "c1c3c2"}) {
      for (const bool to_stdout : {false, true}) {
        // The best of |repeat| runs of each, alternating.
        Times best[2] = {{1e30, 1e30}, {1e30, 1e30}};
        for (int r = 0; r < repeat; ++r) {
          // 0 is the named layout and 1 is auto, both on the same ciphertext; taking turns spreads
          // slow changes in machine load over both.
          for (int which = 0; which < 2; ++which) {
            const std::string lay = which == 0 ? layout : "auto";
            Times t;
            failures += run({"decrypt", "--curve", "sm2", "--key", d, "--layout", lay, "--file",
                             (root / layout).string(), "--out",
                             to_stdout ? "-" : (root / "plain").string()},
                            root / "stdout", &t) != 0;
            best[which].wall = std::min(best[which].wall, t.wall);
            best[which].cpu = std::min(best[which].cpu, t.cpu);
            // Deleting the outputs makes the next run create them anew. When the plaintext went to
            // standard output there is no "plain", and removing a missing file is no error.
            fs::remove(root / "plain");
            fs::remove(root / "stdout");
          }
        }
        // Ratios are auto over named, so above 1 auto is slower: 2.2 s against 2.0 s prints 1.10.
        std::printf("%-6llu %-7s %-7s %10.3f %10.3f %10.3f %10.3f %8.2f %8.2f\n",
                    static_cast<unsigned long long>(mib), layout, to_stdout ? "stdout" : "--out",
                    best[0].wall, best[0].cpu, best[1].wall, best[1].cpu,
                    best[1].wall / best[0].wall, best[1].cpu / best[0].cpu);
        std::fflush(stdout);
      }
    }
    // Dropping both ciphertexts here means the disk holds the files of one size at a time.
    fs::remove(root / "c1c2c3");
    fs::remove(root / "c1c3c2");
  }
  fs::remove_all(root);
  return failures == 0 ? 0 : 1;
}
