// The conventions every lumetra command shares: parameter decoding, data
// sources, one-line errors and exit codes, --out, help and version, and a few
// runs of the real binary.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_harness.h"
#include "cli_bytes.h"
#include "cli_curve.h"
#include "cli_keys.h"
#include "cli_output.h"
#include "cli_password.h"
#include "commands.h"

namespace lumetra::cli::test {
namespace {

// The SM3 digest of the three bytes "abc" in upper-case hex, without a newline: tests of printed
// output append "\n", tests of raw output compare it with to_hex of the bytes.
const std::string kAbcSm3 = "66C7F0F462EEEDD9D1F2D46BDC10E4E24167C4875CF2F7A2297DA02B8F4BA8E0";

// A count of zero or less gives an empty string. The count is of copies, not characters:
// repeat("11", 32) is 64 hex digits, which decode to 32 bytes.
std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// ---------------------------------------------------------------------------
// A probe command built from the shared helpers: it prints what they decoded.

struct ProbeOptions {
  // The options registered in run_probe store into these fields, and the command's callback reads
  // them back.
  CurveOption curve;
  BytesArg key;
  BytesArg pub;
  BytesArg req;
  PasswordOption password;
};

// Each call builds a new app, registry and option set, so nothing parsed for one case can leak
// into the next. The arguments go through run_command_line with string streams in place of the
// standard ones, and the callback echoes what the shared helpers decoded, which lets a test
// compare the whole output.
CliResult run_probe(const std::vector<std::string>& args, const std::string& input = {}) {
  CLI::App app("probe", "lumetra");
  Registry registry(app);
  // The callback captures this pointer by value while the options below are bound to the same
  // object, so what parsing stores is what the callback sees.
  auto o = std::make_shared<ProbeOptions>();
  CLI::App& cmd = registry.add(app, "probe", "prints its decoded parameters", [o](Io& io) {
    // Everything is decoded before anything is printed.
    const lumetra::Curve& curve = o->curve.value();
    // Must exist before the private key is read, because read_private_key is handed its address.
    PassPhrase pass(o->password, io);
    const Bytes key = read_private_key(o->key, curve, io, &pass);
    const Bytes pub = read_public_key(o->pub, curve, io);
    // An option that was not given is kept apart from one with a value: without --req no "req="
    // line is printed at all.
    const std::optional<Bytes> req =
        o->req.given() ? std::optional<Bytes>(o->req.bytes(io)) : std::nullopt;
    // Null when neither password option was given. An empty first line is still a pass phrase, and
    // prints as "password=[]".
    const Secret* password = pass.get();
    print_named(io, {{"key", key}, {"pub", pub}});
    if (req) print_named(io, {{"req", *req}});
    // The brackets make an empty pass phrase or a trailing space visible in the comparison.
    if (password != nullptr) io.out << "password=[" << password->str() << "]\n";
    return kExitOk;
  });
  add_curve_option(cmd, o->curve);
  add_bytes_option(cmd, "--key", o->key, "private key")->required();
  add_bytes_option(cmd, "--pub", o->pub, "public key")->required();
  // With PemInput::AsDer a PEM file reaches the callback as the DER bytes of its first block. The
  // two key options above are registered without it.
  add_bytes_option(cmd, "--req", o->req, "request", PemInput::AsDer);
  add_password_options(cmd, o->password);

  // The vector holds pointers into the strings of args, so args must stay alive and unchanged
  // until run_command_line has returned.
  std::vector<const char*> argv{"lumetra", "probe"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  CliResult r;
  r.status =
      run_command_line(app, registry, static_cast<int>(argv.size()), argv.data(), in, out, err);
  r.out = out.str();
  r.err = err.str();
  // Moves the warning about a key typed on the command line from err to key_warning, so that tests
  // can demand an empty err and check the warning on its own.
  take_key_warning(r);
  return r;
}

// Patterned bytes are enough for the probe, which only decodes. The two halves of the public key
// differ, so swapped or repeated coordinates would show in the output.
const std::string kKey32 = repeat("11", 32);
const std::string kX32 = repeat("AB", 32);
const std::string kY32 = repeat("CD", 32);

TEST(CliParameters, DecodesKeysOfEitherCurveAndForm) {
  struct Case {
    std::vector<std::string> args;
    std::string key;
    std::string pub;
  };
  // On sm2 a private key is 32 bytes and a public key 64; on ecc512 they are 64 and 128. The last
  // case names the default curve and uses the "--pub=VALUE" form, and must print the same as the
  // first.
  const std::vector<Case> cases = {
      {{"--key", kKey32, "--pub", kX32 + kY32}, kKey32, kX32 + kY32},
      // 04 || x || y is accepted and printed as x || y.
      {{"--key", kKey32, "--pub", "04" + kX32 + kY32}, kKey32, kX32 + kY32},
      // Lower-case input, upper-case output.
      {{"--key", repeat("ab", 32), "--pub", repeat("cd", 64)}, repeat("AB", 32), repeat("CD", 64)},
      {{"--curve", "ecc512", "--key", repeat("22", 64), "--pub", "04" + repeat("33", 128)},
       repeat("22", 64),
       repeat("33", 128)},
      {{"--curve", "sm2", "--key", kKey32, "--pub=" + kX32 + kY32}, kKey32, kX32 + kY32},
  };
  for (const Case& c : cases) {
    const CliResult r = run_probe(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "key=" + c.key + "\npub=" + c.pub + "\n") << c.args[1];
    // Every key here is typed as hex: one warning, nothing else.
    EXPECT_EQ(r.key_warning, std::string("lumetra: warning: --key") + kKeyOnCommandLine +
                                 "; keep it in a file: --key @FILE\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(CliParameters, BadParametersAreUsageErrorsNamingTheOption) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> needles;
  };
  // Offsets count from zero, so "1g..." fails at offset 1. The "0x" key has 66 characters, an even
  // number, so only the 'x' can be at fault. The keys with a space or a newline have 65
  // characters, yet the message must name the character, not the odd length. "05" plus 64 bytes
  // has the right length for the prefixed form and fails on the prefix alone.
  const std::vector<Case> cases = {
      {{"--key", repeat("11", 31), "--pub", kX32 + kY32}, {"--key", "32 bytes", "got 31"}},
      {{"--key", repeat("11", 33), "--pub", kX32 + kY32}, {"--key", "got 33"}},
      {{"--curve", "ecc512", "--key", kKey32, "--pub", repeat("33", 128)}, {"--key", "64 bytes"}},
      {{"--key", kKey32, "--pub", kX32 + kY32.substr(2)}, {"--pub", "got 63"}},
      {{"--key", kKey32, "--pub", "05" + kX32 + kY32}, {"--pub", "04"}},
      {{"--key", kKey32, "--pub", kX32}, {"--pub", "got 32"}},
      {{"--key", "1g" + kKey32.substr(2), "--pub", kX32 + kY32}, {"--key", "'g' at offset 1"}},
      {{"--key", kKey32 + "1", "--pub", kX32 + kY32}, {"--key", "odd number of hex digits (65)"}},
      {{"--key", "0x" + kKey32, "--pub", kX32 + kY32}, {"--key", "'x'"}},
      {{"--key", kKey32.substr(0, 10) + " " + kKey32.substr(10), "--pub", kX32 + kY32},
       {"--key", "a space"}},
      {{"--key", kKey32 + "\n", "--pub", kX32 + kY32}, {"--key", "byte 0x0A"}},
      {{"--key", "@" + dir.file("missing"), "--pub", kX32 + kY32},
       {"--key", "cannot read", "missing", "No such file"}},
      {{"--key", "@", "--pub", kX32 + kY32}, {"--key", "file name"}},
      {{"--key", kKey32}, {"--pub", "required"}},
      {{"--pub", kX32 + kY32}, {"--key", "required"}},
      {{"--curve", "p256", "--key", kKey32, "--pub", kX32 + kY32}, {"--curve", "p256"}},
      {{"--key", kKey32, "--pub", kX32 + kY32, "--password-stdin", "--password-file", "f"},
       {"--password"}},
      {{"--key", kKey32, "--pub", kX32 + kY32, "--password-file", dir.file("nopw")},
       {"--password-file", "nopw"}},
      {{"--key", kKey32, "--pub", kX32 + kY32, "--bogus"}, {"--bogus"}},
      {{"--key"}, {"--key"}},
  };
  for (const Case& c : cases) {
    const CliResult r = run_probe(c.args);
    // The needles are checked one at a time against the same result, so the single error line has
    // to contain them all.
    for (const std::string& needle : c.needles) {
      EXPECT_TRUE(is_usage_error(r, needle)) << "args[0..1] " << c.args[0] << " " << c.args[1];
    }
  }
}

TEST(CliParameters, AtPathReadsRawBytesAndPemWhereAsked) {
  TempDir dir;
  // The bytes run from 0xE0 to 0xFF. None of them is an ASCII character, so the file cannot pass
  // for hex text or PEM and has to be taken as raw key bytes.
  std::string raw_key(32, '\0');
  for (std::size_t i = 0; i < raw_key.size(); ++i) raw_key[i] = static_cast<char>(0xE0 + i);
  write_file(dir.path() / "key.bin", raw_key);
  // Sets the mode to exactly 0400, whatever the umask gave the new file.
  std::filesystem::permissions(dir.path() / "key.bin", std::filesystem::perms::owner_read);
  // The DER bytes 30 03 02 01 05 in Base64 are MAMCAQU=; a second block must be ignored.
  write_file(dir.path() / "req.pem",
             "\n-----BEGIN CERTIFICATE REQUEST-----\nMAMCAQU=\n-----END CERTIFICATE REQUEST-----\n"
             "-----BEGIN CERTIFICATE REQUEST-----\nMAMCAQY=\n-----END CERTIFICATE REQUEST-----\n");
  // The last byte tells the sources apart in the output: 05 is the first PEM block, 06 the second,
  // 07 this raw DER file and 08 the value typed as hex.
  write_file(dir.path() / "req.der", std::string("\x30\x03\x02\x01\x07", 5));
  // The markers are well formed but the body is not Base64. Such a file has to be refused, not
  // passed on as raw bytes.
  write_file(dir.path() / "bad.pem",
             "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n");

  // The expected hex is worked out here digit by digit, without the project's own to_hex: i = 0
  // gives 0xE0, printed "E0", and i = 31 gives 0xFF, printed "FF".
  std::string key_hex;
  for (std::size_t i = 0; i < 32; ++i) {
    static const char kDigits[] = "0123456789ABCDEF";
    key_hex += kDigits[(0xE0 + i) >> 4];
    key_hex += kDigits[(0xE0 + i) & 15];
  }
  const std::vector<std::string> base = {"--key", "@" + dir.file("key.bin"), "--pub", kX32 + kY32};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const std::string head = "key=" + key_hex + "\npub=" + kX32 + kY32 + "\n";

  struct Case {
    std::vector<std::string> extra;
    std::string req;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{"--req", "@" + dir.file("req.pem")}, "req=3003020105\n"},
      {{"--req", "@" + dir.file("req.der")}, "req=3003020107\n"},
      {{"--req", "3003020108"}, "req=3003020108\n"},
  };
  for (const Case& c : cases) {
    const CliResult r = run_probe(with(c.extra));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, head + c.req);
  }
  EXPECT_TRUE(is_usage_error(run_probe(with({"--req", "@" + dir.file("bad.pem")})), "--req"));
  // A PEM block that is not a key is refused, not taken as raw bytes.
  write_file(dir.path() / "key.pem", "-----BEGIN X-----\nMAMCAQU=\n-----END X-----\n");
  // The same mode as key.bin, which was accepted, so the refusal below comes from the content and
  // not from the permissions.
  std::filesystem::permissions(dir.path() / "key.pem", std::filesystem::perms::owner_read);
  EXPECT_TRUE(is_usage_error(run_probe({"--key", "@" + dir.file("key.pem"), "--pub", kX32 + kY32}),
                             "--key"));
}

TEST(CliParameters, PemHelpers) {
  // Only white space may come before the BEGIN line here, and the marker must be complete: a bare
  // "-----BEGIN" does not count.
  EXPECT_TRUE(looks_like_pem(as_bytes(" \r\n-----BEGIN A-----\n")));
  EXPECT_FALSE(looks_like_pem(as_bytes("x-----BEGIN A-----\n")));
  EXPECT_FALSE(looks_like_pem(as_bytes("-----BEGIN")));
  EXPECT_FALSE(looks_like_pem(as_bytes("")));
  // Unlike looks_like_pem, this helper skips other text ahead of the block. "AQID" is Base64 for
  // 01 02 03. A block without its END line, or no block at all, gives nullopt.
  const std::optional<Bytes> der =
      pem_first_block_der(as_bytes("junk\n-----BEGIN Z-----\nAQID\n-----END Z-----\n"));
  ASSERT_TRUE(der.has_value());
  EXPECT_EQ(*der, (Bytes{1, 2, 3}));
  EXPECT_FALSE(pem_first_block_der(as_bytes("-----BEGIN Z-----\nAQID\n")).has_value());
  EXPECT_FALSE(pem_first_block_der(as_bytes("AQID")).has_value());
}

TEST(CliParameters, PasswordIsTheFirstLineWithoutItsLineEnd) {
  TempDir dir;
  struct Case {
    std::string content;
    bool from_file;
    std::string expected;
  };
  // A carriage return goes only as part of the line end, and other white space stays: "with space
  // \n" keeps its trailing space. A source without a line end is used whole, and an empty first
  // line gives an empty pass phrase instead of falling through to "second".
  const std::vector<Case> cases = {
      {"secret\nsecond line\n", true, "secret"},
      {"secret\r\nsecond line\r\n", true, "secret"},
      {"no line end", true, "no line end"},
      {"with space \n", true, "with space "},
      {"\nsecond", true, ""},
      {"from stdin\nrest", false, "from stdin"},
      {"crlf\r\n", false, "crlf"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--key", kKey32, "--pub", kX32 + kY32};
    std::string input;
    if (c.from_file) {
      // The same file is overwritten for each case, so each run sees only its own content.
      write_file(dir.path() / "pw", c.content);
      args.insert(args.end(), {"--password-file", dir.file("pw")});
    } else {
      args.push_back("--password-stdin");
      input = c.content;
    }
    const CliResult r = run_probe(args, input);
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the end of the output is compared, because the "key=" and "pub=" lines come first.
    const std::string tail = "password=[" + c.expected + "]\n";
    // Guards the subtraction below: with a shorter output the unsigned difference would wrap round
    // and substr would throw instead of reporting a failed check.
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << c.content;
  }
  // Without either option there is no pass phrase at all.
  EXPECT_EQ(run_probe({"--key", kKey32, "--pub", kX32 + kY32}).out.find("password"),
            std::string::npos);
}

// The command line is wrong twice over, with a --key that is not hex and the required --pub left
// out, and help must still end in status 0 with no error text.
TEST(CliParameters, HelpWinsOverBadValues) {
  const CliResult r = run_probe({"--key", "zz", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--key"), std::string::npos);
  EXPECT_NE(r.out.find("HEX|@PATH"), std::string::npos);
  EXPECT_NE(r.out.find("--password-stdin"), std::string::npos);
  EXPECT_EQ(r.err, "");
}

// ---------------------------------------------------------------------------
// The real command tree

TEST(CliConventions, BadInputIsExitTwoWithOneLineNamingTheProblem) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> needles;
  };
  // The temporary directory stays empty, so each file named in it is missing. Where "x" is given
  // together with --text, the message must name both options: the conflict is reported, not the
  // missing file.
  const std::vector<Case> cases = {
      {{"hash", "--hex", "0g"}, "", {"--hex", "'g'"}},
      {{"hash", "--hex", "abc"}, "", {"--hex", "odd"}},
      {{"hash", "--hex", "61 62"}, "", {"--hex", "a space"}},
      {{"hash", "--text", "a", "--hex", "00"}, "", {"--text", "--hex"}},
      {{"hash", "--file", dir.file("x"), "--text", "a"}, "", {"--file", "--text"}},
      {{"hex", "encode", "--hex", "00", "--file", "-"}, "", {"--hex", "--file"}},
      {{"hash", "--text", "a", "--text", "b"}, "", {"--text"}},
      {{"hash", "--file", dir.file("missing")}, "", {"--file", "missing", "No such file"}},
      {{"hash", "--file", dir.path().string()}, "", {"--file", "Is a directory"}},
      {{"base64", "encode", "--file", dir.file("missing")}, "", {"--file", "cannot read"}},
      {{"hash", "--frobnicate"}, "", {"--frobnicate"}},
      {{"hash", "--alg", "md5"}, "", {"--alg", "md5"}},
      {{"hash", "--text"}, "", {"--text"}},
      {{"hash", "--out"}, "", {"--out"}},
      {{"frobnicate"}, "", {"frobnicate"}},
      {{}, "", {"no command"}},
      {{"hex"}, "", {"encode", "decode"}},
      {{"base64", "frobnicate"}, "", {"frobnicate"}},
      {{"hex", "decode", "--text", "6g"}, "", {"--text", "'g'"}},
      {{"hex", "decode"}, "616", {"standard input", "odd"}},
      {{"base64", "decode", "--text", "TW*u"}, "", {"--text", "Base64"}},
      {{"hash", "--text", "a", "--out", dir.file("no/such/folder/f")}, "", {"--out", "folder"}},
      {{"hash", "--text", "a", "--out", ""}, "", {"--out", "empty"}},
  };
  for (const Case& c : cases) {
    const CliResult r = run_cli(c.args, c.input);
    for (const std::string& needle : c.needles) {
      // The row with no arguments has no args[0] to print, hence the check for an empty list in
      // the message.
      EXPECT_TRUE(is_usage_error(r, needle))
          << (c.args.empty() ? std::string("(no args)") : c.args[0]) << " " << c.args.size();
    }
  }
  // Nothing was created by the failures above.
  EXPECT_TRUE(dir.entries().empty());
}

TEST(CliConventions, HelpAndVersion) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> mentions;
  };
  const std::vector<Case> cases = {
      {{"--help"}, {"hash", "hex", "base64", "Exit status", "@PATH"}},
      {{"-h"}, {"hash", "hex", "base64"}},
      {{"hash", "--help"}, {"--alg", "zy512", "--text", "--hex", "--file", "--out"}},
      {{"hex", "--help"}, {"encode", "decode"}},
      {{"hex", "decode", "--help"}, {"--text", "--file", "--out", "line ends"}},
      {{"base64", "encode", "--help"}, {"--text", "--hex", "--file", "--out"}},
      {{"base64", "decode", "--help"}, {"line ends", "refused"}},
      // Keys are shown as files.
      {{"--help"}, {"--key @alice.key", "keygen --out alice.key", "--password-file"}},
      {{"sign", "--help"}, {"--key @alice.key", "--pub @alice.pub", "--password-stdin"}},
      {{"keyx", "--help"}, {"--temp-key @alice.key", "--peer-pub @alice.pub", "--password-file"}},
      {{"keygen", "--help"}, {"--out alice.key", "--pub-out alice.pub", "0600"}},
      {{"export", "--help"}, {"--data @alice.key"}},
  };
  // The words count, not where the help text was wrapped.
  const auto words = [](const std::string& text) {
    // Reading with >> splits on any run of white space, and the words are joined again with single
    // spaces. "--key" at the end of one line and "@alice.key" indented on the next become "--key
    // @alice.key", which a two-word needle can find.
    std::istringstream in(text);
    std::string joined;
    for (std::string w; in >> w;) joined += (joined.empty() ? "" : " ") + w;
    return joined;
  };
  for (const Case& c : cases) {
    const CliResult r = run_cli(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.err, "");
    const std::string text = words(r.out);
    for (const std::string& m : c.mentions) {
      EXPECT_NE(text.find(m), std::string::npos) << c.args[0] << " help lacks " << m;
    }
  }
  const CliResult v = run_cli({"--version"});
  EXPECT_EQ(v.status, 0);
  // rfind with position 0 can match only at the start, so this is a test for the prefix "lumetra
  // ".
  EXPECT_EQ(v.out.rfind("lumetra ", 0), 0u) << v.out;
  // Asks for some digit rather than a certain number, so a new release does not break the test.
  EXPECT_NE(v.out.find_first_of("0123456789"), std::string::npos);
}

TEST(CliConventions, DataSourcesAgree) {
  TempDir dir;
  write_file(dir.path() / "abc", "abc");
  // All six rows must hash the same three bytes. The third shows that standard input is left out
  // once a source option is given, the last two that "--file -" and no option at all both read it.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"hash", "--text", "abc"}, ""},
      {{"hash", "--hex", "616263"}, ""},
      {{"hash", "--hex", "616263"}, "ignored standard input"},
      {{"hash", "--file", dir.file("abc")}, ""},
      {{"hash", "--file", "-"}, "abc"},
      {{"hash"}, "abc"},
  };
  for (const auto& [args, input] : cases) {
    const CliResult r = run_cli(args, input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kAbcSm3 + "\n") << args.back();
  }
}

TEST(CliOutput, OutWritesRawBytesAndReplacesOnlyOnSuccess) {
  TempDir dir;
  const std::string target = dir.file("digest.bin");
  CliResult r = run_cli({"hash", "--text", "abc", "--out", target});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string written = read_file(target);
  // 32 raw bytes, not the 64 hex digits and newline that go to standard output without --out.
  ASSERT_EQ(written.size(), 32u);
  EXPECT_EQ(to_hex(as_bytes(written)), kAbcSm3);
  // The target is the only entry, so no temporary file was left beside it.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"digest.bin"});

  // An existing file is replaced by a successful run ...
  r = run_cli({"hex", "decode", "--text", "00FF0D0A", "--out", target});
  EXPECT_EQ(r.status, 0) << r.err;
  // The explicit length is needed because the first byte is NUL: built from the bare literal, the
  // string would be empty. The 0D 0A at the end must arrive untranslated.
  EXPECT_EQ(read_file(target), std::string("\x00\xFF\r\n", 4));
  // ... and left as it was by a failing one.
  r = run_cli({"base64", "decode", "--text", "TW=u", "--out", target});
  EXPECT_TRUE(is_usage_error(r, "--text"));
  EXPECT_EQ(read_file(target), std::string("\x00\xFF\r\n", 4));
  r = run_cli({"hex", "encode", "--file", dir.file("missing"), "--out", target});
  EXPECT_TRUE(is_usage_error(r, "--file"));
  EXPECT_EQ(read_file(target), std::string("\x00\xFF\r\n", 4));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"digest.bin"});

  // "--out -" puts the raw bytes on standard output.
  r = run_cli({"hash", "--text", "abc", "--out", "-"});
  EXPECT_EQ(r.status, 0);
  // The comparison covers the whole output, so an added newline would show up as an extra "0A".
  EXPECT_EQ(to_hex(as_bytes(r.out)), kAbcSm3);
}

TEST(CliOutput, FileModeFollowsUmaskOrIsOwnerOnly) {
  TempDir dir;
  // With this mask an ordinary new file gets 0666 & ~027 = 0640, while the owner-only file must be
  // 0600. The mask belongs to the whole process, so it is put back before the first ASSERT, which
  // could leave the test early.
  const mode_t old_mask = ::umask(027);
  const CliResult r = run_cli({"hex", "encode", "--text", "x", "--out", dir.file("normal")});
  write_file_atomically(dir.file("private"), as_bytes("k"), FileMode::OwnerOnly, "--out");
  ::umask(old_mask);
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("normal").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(::stat(dir.file("private").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // 'x' is byte 0x78. The file gets the two digits without the newline that standard output would
  // get.
  EXPECT_EQ(read_file(dir.file("normal")), "78");
}

// --out to what a user may point it at: each target stays what it was.
TEST(CliOutput, OutKeepsTheKindAndModeOfItsTarget) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string from_fifo;
  // Opening a FIFO for writing blocks until someone opens it for reading, so the reader needs a
  // thread of its own or run_cli would never return.
  std::thread reader([&] { from_fifo = read_file(fifo); });
  CliResult r = run_cli({"hex", "decode", "--text", "414243", "--out", fifo});
  // from_fifo belongs to the reader thread until this join; only afterwards may it be read here.
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(from_fifo, "ABC");

  struct stat st {};
  const std::string device = dir.file("null");
  // Character device 1, 3 is the null device on Linux. Creating one takes privileges an ordinary
  // user lacks, so this part is skipped when mknod fails.
  if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
    r = run_cli({"hash", "--text", "abc", "--out", device});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(::lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }

  write_file(dir.file("real"), "old");
  ASSERT_EQ(::chmod(dir.file("real").c_str(), 0600), 0);
  // The link text is relative and resolves against the directory holding the link, so it leads to
  // the "real" file just written.
  ASSERT_EQ(::symlink("real", dir.file("link").c_str()), 0);
  r = run_cli({"hex", "decode", "--text", "414243", "--out", dir.file("link")});
  EXPECT_EQ(r.status, 0) << r.err;
  // lstat looks at the link itself. With stat, a link replaced by a regular file would go
  // unnoticed.
  ASSERT_EQ(::lstat(dir.file("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(dir.file("real")), "ABC");
  // stat shows that the file behind the link kept its 0600 instead of getting the mode of a newly
  // created file.
  ASSERT_EQ(::stat(dir.file("real").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  write_file(dir.file("readonly"), "keep");
  // Renaming a new file over this one would need write permission on the directory only, so the
  // refusal depends on the target's own mode being taken into account.
  ASSERT_EQ(::chmod(dir.file("readonly").c_str(), 0444), 0);
  r = run_cli({"hex", "decode", "--text", "414243", "--out", dir.file("readonly")});
  EXPECT_TRUE(is_usage_error(r, "--out"));
  EXPECT_EQ(read_file(dir.file("readonly")), "keep");

  // Nothing was created beside the targets.
  std::vector<std::string> entries = dir.entries();
  // Directory entries come in no fixed order, so they are sorted before the comparison.
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> expected{"fifo", "link", "readonly", "real"};
  // The device exists only if mknod succeeded. Position 2 lies between "link" and "readonly",
  // which keeps the expected list sorted.
  if (std::filesystem::exists(device)) expected.insert(expected.begin() + 2, "null");
  EXPECT_EQ(entries, expected);
}

TEST(CliOutput, WriteFailuresAreReportedAndLeaveNothingBehind) {
  TempDir dir;
  // The target is a directory: refused before anything is written.
  std::filesystem::create_directory(dir.path() / "sub");
  CliResult r = run_cli({"hash", "--text", "abc", "--out", dir.file("sub")});
  EXPECT_TRUE(is_error(r, kExitUsage, "--out"));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"sub"});

  // A write that hits the file size limit fails with EFBIG.
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // The default action of SIGXFSZ ends the process. With the signal ignored, the write fails with
  // an error that the command can report.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // 200 characters encode to 400 hex digits, well past 100 bytes. Only the soft limit is lowered,
  // so it can be raised again without privileges.
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  r = run_cli({"hex", "encode", "--text", std::string(200, 'a'), "--out", dir.file("big")});
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  // Limit and handler apply to the whole process, so both are restored before the checks below can
  // write anything or fail.
  std::signal(SIGXFSZ, old_handler);
  // Despite its name, this status also stands for a failed operation; a target that cannot be used
  // at all, like the directory above, gives kExitUsage.
  EXPECT_TRUE(is_error(r, kExitNegative, "--out"));
  EXPECT_NE(r.err.find("writing"), std::string::npos) << r.err;
  // Neither a partly written "big" nor a temporary file may remain.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"sub"});

  // Standard output that cannot be written.
  std::vector<const char*> argv{"lumetra", "hash", "--text", "abc"};
  std::istringstream in;
  // A stream without a buffer is in the bad state from the start, so whatever is written to it
  // fails.
  std::ostream broken(nullptr);
  std::ostringstream err;
  // lumetra_main takes its streams as parameters, which allows the broken one to stand in for
  // standard output while err still collects the message.
  EXPECT_EQ(lumetra_main(static_cast<int>(argv.size()), argv.data(), in, broken, err),
            kExitNegative);
  EXPECT_NE(err.str().find("standard output"), std::string::npos) << err.str();
}

TEST(CliOutput, NamedResultsAreNameEqualsHexLines) {
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  Io io{in, out, err};
  const Bytes a = {0x01, 0xAB};
  // An empty value still gets its line, with nothing after the equals sign.
  const Bytes b = {};
  print_named(io, {{"private", a}, {"public", b}});
  EXPECT_EQ(out.str(), "private=01AB\npublic=\n");
}

// ---------------------------------------------------------------------------
// The real binary

TEST(CliBinary, EndToEnd) {
  TempDir dir;
  CliResult r = run_exe({"hash", "--text", "abc"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kAbcSm3 + "\n");
  EXPECT_EQ(r.err, "");

  // Binary standard input, NUL and 0xFF bytes included.
  r = run_exe({"hex", "encode"}, std::string("\x00\xFF\n", 3));
  EXPECT_EQ(r.status, 0);
  // The newline is data like any other byte and is encoded as 0A; the one at the end of the output
  // is added by the command.
  EXPECT_EQ(r.out, "00FF0A\n");

  r = run_exe({"hex", "decode", "--text", "00ff", "--out", dir.file("raw")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir.file("raw")), std::string("\x00\xFF", 2));

  r = run_exe({"base64", "decode"}, "TWFu\n");
  EXPECT_EQ(r.status, 0);
  // The line end after the Base64 text is ignored on input, and none is added to the decoded
  // bytes.
  EXPECT_EQ(r.out, "Man");

  // These three repeat kinds of bad input already covered in-process, to show that the binary
  // passes on the same status and message.
  EXPECT_TRUE(is_usage_error(run_exe({"hash", "--hex", "6162z3"}), "--hex"));
  EXPECT_TRUE(is_usage_error(run_exe({"hash", "--nope"}), "--nope"));
  EXPECT_TRUE(is_usage_error(run_exe({"hash", "--file", dir.file("missing")}), "--file"));

  r = run_exe({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("hash"), std::string::npos);
  r = run_exe({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("lumetra ", 0), 0u);
}

}  // namespace
}  // namespace lumetra::cli::test
