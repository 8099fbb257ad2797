// The lumetra command line in-process on arbitrary argument lists. The input
// is split at its first two consecutive zero bytes: before them the arguments,
// separated by single zero bytes; after them the bytes of standard input.
//
// The run happens in a private temporary folder that is emptied after every
// input, and arguments that contain '/' are not run, so that no command can
// read or write a file outside that folder.
//
// Properties: the exit status is 0, 1 or 2; an error is exactly one line on
// standard error that starts with "lumetra: ", and standard output stays
// empty with it (status 2); a run that reports an error does not exit with 0.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxArguments = 48;

fs::path g_folder;

void empty_folder() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(g_folder, ec)) {
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(entry.path(), ec);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "lumetra-fuzz-cli-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  g_folder = pattern;
  fs::current_path(g_folder);
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_folder, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find(std::string_view("\0\0", 2));
  const std::string_view args_part = input.substr(0, split);
  const std::string stdin_bytes(split == std::string_view::npos ? std::string_view()
                                                                : input.substr(split + 2));

  std::vector<std::string> args;
  for (std::size_t start = 0; start <= args_part.size();) {
    const std::size_t end = std::min(args_part.find('\0', start), args_part.size());
    args.emplace_back(args_part.substr(start, end - start));
    if (args.back().find('/') != std::string::npos || args.size() > kMaxArguments) return 0;
    start = end + 1;
  }
  if (args_part.empty()) args.clear();

  std::vector<const char*> argv{"lumetra"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::istringstream in(stdin_bytes, std::ios::in | std::ios::binary);
  std::ostringstream out(std::ios::out | std::ios::binary);
  std::ostringstream err;
  // Each command builds and releases the curve groups itself.
  const int status =
      lumetra::cli::lumetra_main(static_cast<int>(argv.size()), argv.data(), in, out, err);
  ERR_clear_error();
  empty_folder();

  FUZZ_CHECK(status == 0 || status == 1 || status == 2);
  // Standard error: warnings ("lumetra: warning: ...", one line each, also on
  // success), then the error lines, which a failure must have: one for bad
  // usage, and for a failed operation one, or one per file that failed when
  // the command took several files (as the checksum tools do).
  std::string e = err.str();
  FUZZ_CHECK(e.empty() || e.back() == '\n');
  while (e.rfind("lumetra: warning: ", 0) == 0) e.erase(0, e.find('\n') + 1);
  if (!e.empty()) {
    for (std::size_t at = 0; at < e.size(); at = e.find('\n', at) + 1) {
      FUZZ_CHECK(e.compare(at, 9, "lumetra: ") == 0);
    }
    FUZZ_CHECK(status == 1 || e.find('\n') == e.size() - 1);
    FUZZ_CHECK(status != 0);
  }
  if (status == 2) {
    FUZZ_CHECK(!e.empty());
    FUZZ_CHECK(out.str().empty());
  }
  return 0;
}
