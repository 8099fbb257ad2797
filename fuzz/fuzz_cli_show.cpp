// lumetra show on arbitrary bytes given as standard input, once as text and
// once with --json.
//
// Properties: the exit status is 0 or 2, the same for both renderings; with
// 0 something is shown and standard error stays empty; with 2 standard
// output stays empty and the error is exactly one line starting with
// "lumetra: "; the JSON is one line that opens an object.
#include <sstream>
#include <string>

#include "commands.h"
#include "fuzz_support.h"

namespace {

struct Run {
  int status;
  std::string out;
  std::string err;
};

Run show(const std::string& input, bool json) {
  std::vector<const char*> argv{"lumetra", "show"};
  if (json) argv.push_back("--json");
  std::istringstream in(input, std::ios::in | std::ios::binary);
  std::ostringstream out(std::ios::out | std::ios::binary);
  std::ostringstream err;
  const int status =
      lumetra::cli::lumetra_main(static_cast<int>(argv.size()), argv.data(), in, out, err);
  ERR_clear_error();
  return {status, out.str(), err.str()};
}

void check(const Run& r) {
  FUZZ_CHECK(r.status == 0 || r.status == 2);
  if (r.status == 0) {
    FUZZ_CHECK(r.err.empty());
    FUZZ_CHECK(!r.out.empty() && r.out.back() == '\n');
  } else {
    FUZZ_CHECK(r.out.empty());
    FUZZ_CHECK(r.err.rfind("lumetra: ", 0) == 0);
    FUZZ_CHECK(r.err.find('\n') == r.err.size() - 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const Run text = show(input, false);
  check(text);
  const Run json = show(input, true);
  check(json);
  FUZZ_CHECK(text.status == json.status);
  if (json.status == 0) {
    FUZZ_CHECK(json.out.front() == '{');
    FUZZ_CHECK(json.out.find('\n') == json.out.size() - 1);
  }
  return 0;
}
