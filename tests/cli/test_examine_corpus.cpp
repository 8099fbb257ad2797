// The library's inspect() against lumetra show on the show test corpus: for
// every object, with and without a pass phrase, --reveal, --issuer and --hex,
// the report's text and JSON renderings are what show prints, and a refusal
// is show's one-line message with exit status 2. The front end adds nothing
// to the facts and loses none of them or of the options.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Lumetra/examine.h"
#include "cli_harness.h"
#include "show_corpus.h"

namespace lumetra::cli::test {
namespace {

namespace fs = std::filesystem;

class InspectCorpus : public ShowCorpus {
 protected:
  static void SetUpTestSuite() {
    make_corpus("openssl version", "the openssl program is not available");
  }

  // The corpus's files, by name.
  static std::vector<std::string> files() {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_->path())) {
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static Bytes bytes_of(const std::string& name) {
    const std::string data = read_file(dir_->path() / name);
    return Bytes(data.begin(), data.end());
  }
};

// One way of showing an object: show's extra arguments and the same request
// to inspect().
struct Way {
  const char* what;
  std::vector<std::string> args;  // after the input; "@NAME" names a corpus file
  bool pass = false;              // the pass phrase of the corpus's "pw" file
  bool reveal = false;
  std::string issuer;  // a corpus file: the issuing certificate
};

// Checks that show with |args| (the input and the way's options) prints what
// inspect() reports for |data| with |options|, as text and as JSON.
::testing::AssertionResult same_as_show(std::vector<std::string> args, const Bytes& data,
                                        const lumetra::inspect::Options& options) {
  const lumetra::inspect::Result r = lumetra::inspect::inspect(data.data(), data.size(), options);
  args.insert(args.begin(), "show");
  for (const bool json : {false, true}) {
    std::vector<std::string> run = args;
    if (json) run.push_back("--json");
    const CliResult shown = run_cli(run);
    const int want_status = r.ok() ? 0 : 2;
    const std::string want_out = !r.ok() ? std::string()
                                 : json  ? r.report.json_rendering()
                                         : r.report.text_rendering();
    const std::string want_err = r.ok() ? std::string() : "lumetra: " + r.error + "\n";
    if (shown.status != want_status || shown.out != want_out || shown.err != want_err) {
      return ::testing::AssertionFailure()
             << (json ? "--json" : "text") << ": show exits " << shown.status << ", inspect says "
             << want_status << "\n--- show's output\n"
             << shown.out << shown.err << "--- inspect's\n"
             << want_out << want_err;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(InspectCorpus, EveryObjectEveryWayAsShowPrintsIt) {
  const std::string phrase = "a pass phrase";
  const std::vector<Way> ways = {
      {"as it is", {}, false, false, ""},
      {"with the pass phrase", {"--password-file", path("pw")}, true, false, ""},
      {"revealed", {"--password-file", path("pw"), "--reveal"}, true, true, ""},
      {"under the sm2 root", {"--issuer", "@" + path("sm2-ca.der")}, false, false, "sm2-ca.der"},
      {"under the other ecc512 root",
       {"--issuer", "@" + path("ecc512-other-ca.der")},
       false,
       false,
       "ecc512-other-ca.der"},
  };
  std::size_t shown = 0;
  std::size_t refused = 0;
  for (const std::string& name : files()) {
    const Bytes data = bytes_of(name);
    for (const Way& way : ways) {
      lumetra::inspect::Options options;
      options.reveal = way.reveal;
      if (way.pass) options.pass = [&phrase] { return &phrase; };
      if (!way.issuer.empty()) options.issuer = bytes_of(way.issuer);
      std::vector<std::string> args{path(name)};
      args.insert(args.end(), way.args.begin(), way.args.end());
      EXPECT_TRUE(same_as_show(args, data, options)) << name << ", " << way.what;
      const lumetra::inspect::Result r =
          lumetra::inspect::inspect(data.data(), data.size(), options);
      ++(r.ok() ? shown : refused);
    }
  }
  // The corpus holds objects of every kind and files show refuses: both
  // paths were compared.
  EXPECT_GT(shown, 0u);
  EXPECT_GT(refused, 0u);
}

// --hex hands inspect() bytes that are not read as hex text again: a
// certificate as hex digits, and hex digits of hex digits (shown as bytes).
TEST_F(InspectCorpus, HexGivenOnTheCommandLine) {
  const Bytes der = bytes_of("sm2-user.der");
  const std::string hex = to_hex(der);
  lumetra::inspect::Options options;
  options.hex_decoded = true;
  EXPECT_TRUE(same_as_show({"--hex", hex}, der, options));
  const Bytes digits(hex.begin(), hex.begin() + 64);
  EXPECT_TRUE(same_as_show({"--hex", to_hex(digits)}, digits, options));
}

}  // namespace
}  // namespace lumetra::cli::test
