// How the command line answers a user's slips: mistyped commands and options
// named with the nearest registered names, `lumetra help COMMAND`, and
// length errors that point to the other curve.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Lumetra/curve.h"
#include "cli/cli_harness.h"
#include "cli_suggest.h"
#include "commands.h"

namespace lumetra::cli::test {
namespace {

// ---------------------------------------------------------------------------
// Mistyped commands and options

TEST(CliMistypes, EachGetsOneLineNamingItAndTheNearestName) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the whole line after "lumetra: "
  };
  const std::string long_word(40, 'A');
  const std::vector<Case> cases = {
      {{"sing"}, "unknown command 'sing' (did you mean 'sign'?)"},
      {{"verfy"}, "unknown command 'verfy' (did you mean 'verify'?)"},
      {{"keyg"}, "unknown command 'keyg' (did you mean 'keygen'?)"},
      {{"ke"}, "unknown command 'ke' (did you mean 'keygen' or 'keyx'?)"},
      {{"check"}, "unknown command 'check' (did you mean 'check-point'?)"},
      {{"hash256"}, "unknown command 'hash256' (see 'lumetra --help')"},
      {{"frobnicate", "--text", "a"}, "unknown command 'frobnicate' (see 'lumetra --help')"},
      {{long_word}, "unknown command '<a 40-character value>' (see 'lumetra --help')"},
      {{"hex", "decod"}, "unknown command 'hex decod' (did you mean 'hex decode'?)"},
      {{"base64", "encdoe"}, "unknown command 'base64 encdoe' (did you mean 'base64 encode'?)"},
      {{"cert", "usr"}, "unknown command 'cert usr' (did you mean 'cert user'?)"},
      {{"cert", "frob"}, "unknown command 'cert frob' (see 'lumetra cert --help')"},
      {{"hash", "--algo", "sm3"},
       "--algo: unknown option for 'lumetra hash' (did you mean '--alg'?)"},
      {{"hash", "--algo=sm3"}, "--algo: unknown option for 'lumetra hash' (did you mean '--alg'?)"},
      {{"hash", "--txt", "a"}, "--txt: unknown option for 'lumetra hash' (did you mean '--text'?)"},
      // A mistyped required option is named, not reported as missing.
      {{"sign", "--kye", "@a.key", "--e", "00"},
       "--kye: unknown option for 'lumetra sign' (did you mean '--key'?)"},
      {{"verify", "--pub", "00", "--sgi", "00", "--e", "00"},
       "--sgi: unknown option for 'lumetra verify' (did you mean '--sig'?)"},
      {{"keyx", "--peer-tmp-pub", "00"},
       "--peer-tmp-pub: unknown option for 'lumetra keyx' (did you mean '--peer-temp-pub'?)"},
      {{"cert", "root", "--dyas", "3"},
       "--dyas: unknown option for 'lumetra cert root' (did you mean '--days'?)"},
      {{"hash", "--curve", "sm2"},
       "--curve: unknown option for 'lumetra hash' (see 'lumetra hash --help')"},
      {{"--vesion"}, "--vesion: unknown option for 'lumetra' (did you mean '--version'?)"},
      {{"keygen", "abc"},
       "unexpected argument 'abc' for 'lumetra keygen' (see 'lumetra keygen --help')"},
      {{"keygen", "--curve", "sm2", long_word},
       "unexpected argument '<a 40-character value>' for 'lumetra keygen' (see 'lumetra keygen "
       "--help')"},
      {{"help", "sing"}, "unknown command 'sing' (did you mean 'sign'?)"},
      {{"help", "cert", "usr"}, "unknown command 'cert usr' (did you mean 'cert user'?)"},
      {{"help", "hash", "x"},
       "unexpected argument 'x' for 'lumetra hash' (see 'lumetra hash --help')"},
      {{"help", "--frob"}, "--frob: unknown option for 'lumetra help' (see 'lumetra help --help')"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const CliResult r = run_cli(c.args);
    ASSERT_TRUE(is_usage_error(r, "")) << r.err;
    EXPECT_EQ(r.err, "lumetra: " + c.message + "\n");
  }
}

// The names suggested are those of the registered commands: a command tree
// with other commands gets its own suggestions.
TEST(CliMistypes, SuggestionsComeFromTheRegisteredCommands) {
  CLI::App app("test", "lumetra");
  Registry registry(app);
  auto text = std::make_shared<std::string>();
  CLI::App& convert = registry.add(app, "convert", "", [](Io&) { return kExitOk; });
  convert.add_option("--to", *text, "");
  registry.add(app, "show", "", [](Io&) { return kExitOk; });
  const auto run = [&](std::vector<const char*> argv) {
    argv.insert(argv.begin(), "lumetra");
    std::istringstream in;
    std::ostringstream out, err;
    const int status =
        run_command_line(app, registry, static_cast<int>(argv.size()), argv.data(), in, out, err);
    EXPECT_EQ(status, kExitUsage);
    return err.str();
  };
  EXPECT_EQ(run({"conver"}), "lumetra: unknown command 'conver' (did you mean 'convert'?)\n");
  EXPECT_EQ(run({"shwo"}), "lumetra: unknown command 'shwo' (did you mean 'show'?)\n");
  EXPECT_EQ(run({"sing"}), "lumetra: unknown command 'sing' (see 'lumetra --help')\n");
  EXPECT_EQ(run({"convert", "--too", "der"}),
            "lumetra: --too: unknown option for 'lumetra convert' (did you mean '--to'?)\n");
}

TEST(CliMistypes, NearestNames) {
  struct Case {
    std::string word;
    std::vector<std::string> names;
    std::vector<std::string> nearest;
  };
  const std::vector<std::string> commands = {"hash",   "z",    "zm",  "keygen", "sign",
                                             "verify", "keyx", "hex", "help"};
  const std::vector<Case> cases = {
      {"sgin", commands, {"sign"}},       // two neighbours swapped: one step
      {"verifyy", commands, {"verify"}},  // one too many
      {"vrfy", commands, {"verify"}},     // two missing
      {"vfy", commands, {}},              // three missing
      {"x", commands, {}},                // as far as the word is long
      {"zz", commands, {"z", "zm"}},      // ties are all named
      {"he", commands, {"hex", "help"}},  // beginnings
      {"keyge", commands, {"keygen"}},    // a beginning is nearer than keyx
      {"hash", commands, {}},             // the name itself is no suggestion
      {"--alog", {"--alg", "--text", "--help"}, {"--alg"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nearest_names(c.word, c.names), c.nearest) << c.word;
  }
  EXPECT_EQ(edit_distance("", "abc"), 3u);
  EXPECT_EQ(edit_distance("ca", "ac"), 1u);
  EXPECT_EQ(edit_distance("kitten", "sitting"), 3u);
}

// ---------------------------------------------------------------------------
// lumetra help COMMAND

// The commands listed under "Subcommands:" in a help text.
std::vector<std::string> listed_commands(const std::string& help) {
  std::vector<std::string> names;
  std::istringstream lines(help);
  bool in_list = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == "Subcommands:") {
      in_list = true;
    } else if (line.empty()) {
      in_list = false;
    } else if (in_list && line.rfind("  ", 0) == 0 && line[2] != ' ') {  // not a wrapped line
      std::istringstream words(line);
      std::string name;
      words >> name;
      names.push_back(name);
    }
  }
  return names;
}

// |help| with each list of excluded options sorted by name. CLI11 would list
// them in the order of their addresses, which differs between runs (and so
// would the manual page made from the help texts); the command line sorts
// them, which the test below holds it to.
std::string sorted_excludes(const std::string& help) {
  std::string result;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(" Excludes: ");
    if (at != std::string::npos) {
      const std::size_t from = at + 11;
      std::size_t to = line.find("  ", from);
      if (to == std::string::npos) to = line.size();
      std::istringstream words(line.substr(from, to - from));
      std::vector<std::string> names;
      for (std::string w; words >> w;) names.push_back(w);
      std::sort(names.begin(), names.end());
      std::string joined;
      for (const std::string& n : names) joined += (joined.empty() ? "" : " ") + n;
      line = line.substr(0, from) + joined + line.substr(to);
    }
    result += line + "\n";
  }
  return result;
}

TEST(CliHelp, HelpCommandPrintsWhatHelpFlagPrints) {
  const CliResult top = run_cli({"--help"});
  ASSERT_EQ(top.status, 0);
  const std::vector<std::string> commands = listed_commands(top.out);
  ASSERT_FALSE(commands.empty());
  ASSERT_NE(std::find(commands.begin(), commands.end(), "help"), commands.end());
  const CliResult alone = run_cli({"help"});
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(alone.out, top.out);
  std::size_t compared = 0;
  for (const std::string& command : commands) {
    const CliResult flag = run_cli({command, "--help"});
    ASSERT_EQ(flag.status, 0) << command;
    std::vector<std::vector<std::string>> paths = {{command}};
    for (const std::string& sub : listed_commands(flag.out)) paths.push_back({command, sub});
    for (const std::vector<std::string>& path : paths) {
      std::vector<std::string> with_flag = path;
      with_flag.push_back("--help");
      std::vector<std::string> with_help = path;
      with_help.insert(with_help.begin(), "help");
      const CliResult expected = run_cli(with_flag);
      const CliResult got = run_cli(with_help);
      SCOPED_TRACE(with_help.back());
      EXPECT_EQ(got.status, 0) << got.err;
      EXPECT_EQ(got.err, "");
      EXPECT_EQ(got.out, expected.out);
      EXPECT_EQ(expected.out, sorted_excludes(expected.out)) << "excluded options out of order";
      EXPECT_NE(got.out.find("Usage: lumetra " + path[0]), std::string::npos) << got.out;
      ++compared;
    }
  }
  EXPECT_GT(compared, commands.size());  // groups were entered
  // "help sign --help" is the help of sign; "help --help" the help of help.
  EXPECT_EQ(run_cli({"help", "sign", "--help"}).out, run_cli({"sign", "--help"}).out);
  const CliResult own = run_cli({"help", "--help"});
  EXPECT_EQ(own.status, 0);
  EXPECT_NE(own.out.find("Usage: lumetra help"), std::string::npos) << own.out;
  // A required option of the command asked about is not asked for.
  EXPECT_EQ(run_cli({"help", "sign"}).status, 0);
}

// Every help text says what a key takes in bytes on each curve, and none
// keeps a placeholder for the curve's width.
// The option entries of a help text, each with the lines its description
// was wrapped onto joined back with single spaces.
std::vector<std::string> option_entries(const std::string& help) {
  std::vector<std::string> entries;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) continue;
    if (indent == 2 && line[2] == '-') {
      entries.push_back(line);
    } else if (indent > 2 && !entries.empty()) {
      entries.back() += " " + line.substr(indent);
    }
  }
  return entries;
}

TEST(CliHelp, KeyOptionsSayTheirLengthsInBytes) {
  std::vector<std::vector<std::string>> paths;
  for (const std::string& command : listed_commands(run_cli({"--help"}).out)) {
    const std::vector<std::string> subs = listed_commands(run_cli({command, "--help"}).out);
    if (subs.empty()) paths.push_back({command});
    for (const std::string& sub : subs) paths.push_back({command, sub});
  }
  std::size_t keys = 0;
  for (std::vector<std::string> path : paths) {
    SCOPED_TRACE(path.back());
    path.push_back("--help");
    const std::string help = run_cli(path).out;
    for (const std::string placeholder : {" w bytes", "2w bytes", "(w ", " w)"}) {
      EXPECT_EQ(help.find(placeholder), std::string::npos) << placeholder << " in\n" << help;
    }
    for (const std::string& entry : option_entries(help)) {
      // "  --key @FILE|HEX ..." with its description, wrapped or not.
      if (entry.find("@FILE|HEX") == std::string::npos &&
          entry.find("HEX|@FILE") == std::string::npos) {
        continue;
      }
      if (entry.find("--data") != std::string::npos) continue;  // export: SM2 only
      // The symmetric commands' keys do not depend on a curve: they say their
      // own length in bytes.
      if (path[0] == "sm4" || path[0] == "mac" || path[0] == "kdf") {
        EXPECT_NE(entry.find(" bytes"), std::string::npos) << entry;
        continue;
      }
      ++keys;
      const bool private_key = entry.find("@FILE|HEX") != std::string::npos;
      EXPECT_NE(entry.find(private_key ? "32 bytes on sm2, 64 on ecc512"
                                       : "64 bytes on sm2, 128 on ecc512"),
                std::string::npos)
          << entry;
    }
  }
  EXPECT_GT(keys, 15u);
}

// ---------------------------------------------------------------------------
// Lengths of the other curve

struct Pair {
  std::string d, pub;  // hex
};

Pair keygen(const lumetra::Curve& curve) {
  const CliResult r = run_cli({"keygen", "--curve", std::string(curve.name())});
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::string> values;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return {values["private"], values["public"]};
}

class CliCurveHint : public ::testing::TestWithParam<const lumetra::Curve*> {};

// Every key option, --point and --sig, given a value of the other curve's
// length, says which --curve it fits; export, which has no --curve, does not.
TEST_P(CliCurveHint, EveryKeyOptionNamesTheCurveItsLengthFits) {
  const lumetra::Curve& curve = *GetParam();
  const lumetra::Curve& other =
      &curve == &lumetra::Curve::sm2() ? lumetra::Curve::ecc512() : lumetra::Curve::sm2();
  const Pair own = keygen(curve);
  const Pair theirs = keygen(other);
  const std::string sig = std::string(4 * curve.width(), '1');
  const std::string hint = "(did you mean --curve " + std::string(other.name()) + "?)";
  enum Kind { kPrivate, kPublic };
  struct Command {
    std::vector<std::string> words;
    std::vector<std::pair<std::string, Kind>> keys;
    std::vector<std::string> rest;
  };
  const std::vector<Command> commands = {
      {{"sign"}, {{"--key", kPrivate}, {"--pub", kPublic}}, {"--text", "m"}},
      {{"verify"}, {{"--pub", kPublic}}, {"--sig", sig, "--e", "00"}},
      {{"encrypt"}, {{"--pub", kPublic}}, {"--text", "m"}},
      {{"decrypt"}, {{"--key", kPrivate}}, {"--hex", "00"}},
      {{"z"}, {{"--pub", kPublic}}, {}},
      {{"zm"}, {{"--pub", kPublic}}, {"--text", "m"}},
      {{"check-point"}, {{"--point", kPublic}}, {}},
      {{"keyx"},
       {{"--key", kPrivate},
        {"--pub", kPublic},
        {"--temp-key", kPrivate},
        {"--temp-pub", kPublic},
        {"--peer-pub", kPublic},
        {"--peer-temp-pub", kPublic}},
       {"--role", "initiator"}},
      {{"req"}, {{"--key", kPrivate}, {"--pub", kPublic}}, {}},
      {{"cert", "root"}, {{"--key", kPrivate}, {"--pub", kPublic}}, {"--req", "00"}},
      {{"cert", "user"},
       {{"--key", kPrivate}, {"--pub", kPublic}},
       {"--req", "00", "--root-cert", "00"}},
      {{"cert", "verify"}, {{"--pub", kPublic}}, {"--cert", "00"}},
  };
  std::size_t checked = 0;
  for (const Command& command : commands) {
    for (const auto& [tested, tested_kind] : command.keys) {
      for (const std::string& prefix : {std::string(), std::string("04")}) {
        if (tested_kind == kPrivate && !prefix.empty()) continue;
        std::vector<std::string> args = command.words;
        args.insert(args.end(), {"--curve", std::string(curve.name())});
        for (const auto& [name, kind] : command.keys) {
          const Pair& pair = name == tested ? theirs : own;
          args.push_back(name);
          args.push_back(kind == kPrivate ? pair.d : (name == tested ? prefix : "") + pair.pub);
        }
        args.insert(args.end(), command.rest.begin(), command.rest.end());
        SCOPED_TRACE(command.words.back() + " " + tested + " " + prefix);
        const CliResult r = run_cli(args);
        EXPECT_TRUE(is_usage_error(r, tested + ": ")) << r.err;
        EXPECT_TRUE(is_usage_error(r, hint)) << r.err;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 20u);
  // The signature of the other curve, raw.
  const std::string their_sig = std::string(4 * other.width(), '1');
  EXPECT_TRUE(is_usage_error(run_cli({"verify", "--curve", std::string(curve.name()), "--pub",
                                      own.pub, "--sig", their_sig, "--e", "00"}),
                             "--sig: neither r || s"));
  EXPECT_TRUE(is_usage_error(run_cli({"verify", "--curve", std::string(curve.name()), "--pub",
                                      own.pub, "--sig", their_sig, "--e", "00"}),
                             hint));
  // A length that fits no curve gets no hint.
  const CliResult odd =
      run_cli({"sign", "--curve", std::string(curve.name()), "--key", own.d + "00", "--e", "00"});
  EXPECT_TRUE(is_usage_error(odd, "--key: "));
  EXPECT_EQ(odd.err.find("did you mean"), std::string::npos) << odd.err;
  // A key file of the other curve.
  TempDir dir;
  ASSERT_EQ(run_cli({"keygen", "--curve", std::string(other.name()), "--out", dir.file("k.key"),
                     "--pub-out", dir.file("k.pub")})
                .status,
            0);
  EXPECT_TRUE(is_usage_error(run_cli({"sign", "--curve", std::string(curve.name()), "--key",
                                      "@" + dir.file("k.key"), "--e", "00"}),
                             hint));
  EXPECT_TRUE(is_usage_error(
      run_cli({"z", "--curve", std::string(curve.name()), "--pub", "@" + dir.file("k.pub")}),
      hint));
}

TEST(CliCurveHint, ExportHasNoCurveToSuggest) {
  const Pair ecc = keygen(lumetra::Curve::ecc512());
  TempDir dir;
  for (const auto& [type, value] :
       std::vector<std::pair<std::string, std::string>>{{"private", ecc.d}, {"public", ecc.pub}}) {
    const CliResult r = run_cli(
        {"export", "--type", type, "--encoding", "der", "--data", value, "--out", dir.file("x")});
    EXPECT_TRUE(is_usage_error(r, "--data: ")) << r.err;
    EXPECT_EQ(r.err.find("--curve"), std::string::npos) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Curves, CliCurveHint, ::testing::ValuesIn(lumetra::Curve::all()),
                         curve_name);

}  // namespace
}  // namespace lumetra::cli::test
