// lumetra encrypt, decrypt, check-point and keyx, run in-process (and a few
// runs of the real binary): round trips on both curves, the key forms, files,
// the exit statuses of refusals, and two parties agreeing on a key.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>

#include <algorithm>
#include <map>
#include <random>

#include "Lumetra/lumetra.h"
#include "cli_harness.h"
#include "support/bytes.h"

namespace {

using lumetra::cli::test::CliResult;
using lumetra::cli::test::is_error;
using lumetra::cli::test::is_usage_error;
using lumetra::cli::test::read_file;
using lumetra::cli::test::run_cli;
using lumetra::cli::test::TempDir;
using lumetra::cli::test::write_file;

using lumetra::cli::test::hex;

// The fixed seed makes a failing run repeatable: the same n and seed give the same bytes, each one
// the low 8 bits of one generator output.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// A key pair made with OpenSSL on the registry's group, as hex: d and x || y.
struct Key {
  // d is the private scalar. xy has no 04 prefix, so a test that wants the prefixed form adds "04"
  // itself.
  std::string d, xy;
};

// Uses EXPECT, not ASSERT, because an ASSERT can only return from a void function. After a failure
// the caller therefore goes on with whatever hex the empty pair gives.
Key make_key(const lumetra::Curve& c) {
  CurveScope groups;
  const lumetra_test::KeyPair k = lumetra_test::random_key_of(c.group(), c.width());
  EXPECT_FALSE(k.empty()) << "OpenSSL cannot make a key pair";
  return {lumetra_test::to_hex(k.d), lumetra_test::to_hex(k.xy())};
}

// Strips exactly one trailing newline and checks that it was there. The checks here do not stop
// the test, so callers assert exit status 0 before passing the output in.
std::string line(const std::string& out) {
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  return out.substr(0, out.size() - 1);
}

// The parameter is a pointer into the library's own curve list, so curve() can be compared by
// address, as Refusals does to pick the other curve.
class CliPke : public ::testing::TestWithParam<const lumetra::Curve*> {
 protected:
  const lumetra::Curve& curve() const { return *GetParam(); }
  std::string name() const { return std::string(curve().name()); }
};

// The returned text becomes the suffix of the test's name. GoogleTest accepts only letters, digits
// and underscores there, and the names must differ from curve to curve.
std::string curve_param_name(const ::testing::TestParamInfo<const lumetra::Curve*>& p) {
  return std::string(p.param->name());
}

// Taking the parameters from Curve::all() means a curve added to that list is run through every
// TEST_P of this suite without a change here.
INSTANTIATE_TEST_SUITE_P(Curves, CliPke, ::testing::ValuesIn(lumetra::Curve::all()),
                         curve_param_name);

TEST_P(CliPke, EncryptDecryptRoundTrip) {
  const Key key = make_key(curve());
  // Bytes that encryption adds: the 04 mark, the two coordinates of C1 and the 32 bytes of C3.
  // With 32-byte coordinates that is 1 + 64 + 32 = 97, so "abc" becomes 100 bytes, or 200 hex
  // digits.
  const std::size_t overhead = 1 + 2 * curve().width() + 32;
  struct Input {
    const char* name;
    std::vector<std::string> args;
    std::string stdinData;
    std::string message;
  };
  const std::string bin = random_bytes(300, 1);
  // Each row hands the message over by another route, and message is what decryption must return.
  // For --hex the argument is the encoded form while message stays raw. With no option, and with
  // "--file -", the bytes come from standard input.
  const std::vector<Input> inputs = {
      {"--text", {"--text", "abc"}, "", "abc"},
      {"--hex", {"--hex", hex(bin)}, "", bin},
      {"stdin", {}, bin, bin},
      {"--file -", {"--file", "-"}, bin.substr(0, 17), bin.substr(0, 17)},
  };
  for (const std::string& pub : {key.xy, "04" + key.xy}) {
    for (const Input& in : inputs) {
      // The bare form has 4 hex digits for each byte of width, so its length divides by 4, and the
      // prefix adds 2. With 32-byte coordinates, 128 % 4 is 0 and 130 % 4 is 2, which selects the
      // "04-form" label.
      SCOPED_TRACE(std::string(in.name) + (pub.size() % 4 ? " 04-form" : " x||y"));
      std::vector<std::string> args = {"encrypt", "--curve", name(), "--pub", pub};
      args.insert(args.end(), in.args.begin(), in.args.end());
      const CliResult enc = run_cli(args, in.stdinData);
      ASSERT_EQ(enc.status, 0) << enc.err;
      const std::string cipher = line(enc.out);
      // Without --out the ciphertext is printed as hex, hence the factor of 2.
      EXPECT_EQ(cipher.size(), 2 * (in.message.size() + overhead));
      EXPECT_EQ(cipher.substr(0, 2), "04");
      const CliResult dec =
          run_cli({"decrypt", "--curve", name(), "--key", key.d, "--hex", cipher});
      ASSERT_EQ(dec.status, 0) << dec.err;
      // Decrypted bytes are printed as hex too, so binary messages can be compared without trouble
      // from newlines or zero bytes.
      EXPECT_EQ(line(dec.out), hex(in.message));
    }
  }
}

TEST_P(CliPke, FilesInAndOut) {
  const Key key = make_key(curve());
  TempDir dir;
  const std::string msg = random_bytes(200000, 2);
  write_file(dir.file("msg.bin"), msg);
  const CliResult enc = run_cli({"encrypt", "--curve", name(), "--pub", key.xy, "--file",
                                 dir.file("msg.bin"), "--out", dir.file("msg.enc")});
  ASSERT_EQ(enc.status, 0) << enc.err;
  // With --out the result goes to the file alone, and standard output must stay empty.
  EXPECT_EQ(enc.out, "");
  const std::string cipher = read_file(dir.file("msg.enc"));
  // The file holds raw bytes, so the size is not doubled as it is for printed hex.
  EXPECT_EQ(cipher.size(), msg.size() + 1 + 2 * curve().width() + 32);
  // Skipping C1 (65 bytes when the width is 32) lands on the start of C2. Its first 64 bytes must
  // differ from the message's, which shows that the text was not copied through.
  EXPECT_NE(cipher.substr(1 + 2 * curve().width(), 64), msg.substr(0, 64));
  const CliResult dec = run_cli({"decrypt", "--curve", name(), "--key", "@" + dir.file("d"),
                                 "--file", dir.file("msg.enc"), "--out", dir.file("msg.dec")},
                                "");
  // The key file does not exist yet: a usage error naming --key, nothing written.
  EXPECT_TRUE(is_usage_error(dec, "--key"));
  // Raw key bytes in a file via @PATH.
  std::string dRaw;
  // Turns each pair of hex digits into one raw byte: "1f" gives 31. The key file thus holds half
  // as many bytes as key.d has digits.
  for (std::size_t i = 0; i < key.d.size(); i += 2) {
    dRaw += static_cast<char>(std::stoi(key.d.substr(i, 2), nullptr, 16));
  }
  // Writes to the very path that was refused a moment ago, so only the presence of the file
  // separates the failing run from the one that follows.
  write_file(dir.file("d"), dRaw);
  const CliResult dec2 = run_cli({"decrypt", "--curve", name(), "--key", "@" + dir.file("d"),
                                  "--file", dir.file("msg.enc"), "--out", dir.file("msg.dec")});
  ASSERT_EQ(dec2.status, 0) << dec2.err;
  EXPECT_EQ(read_file(dir.file("msg.dec")), msg);
}

// Decryption streams, and nothing of the plaintext is released before C3
// matched: a changed byte anywhere leaves no --out file (and no temporary
// file), an existing --out file as it was, and nothing on standard output.
// Standard input of unknown length streams as well.
TEST_P(CliPke, NoPlaintextBeforeTheCheck) {
  const Key key = make_key(curve());
  TempDir dir;
  const std::string msg = random_bytes(300000, 5);  // several stream chunks
  write_file(dir.file("msg"), msg);
  // No --file is given, so the message arrives through standard input, while the ciphertext goes
  // to a file.
  ASSERT_EQ(
      run_cli({"encrypt", "--curve", name(), "--pub", key.xy, "--out", dir.file("c")}, msg).status,
      0);
  const std::string cipher = read_file(dir.file("c"));
  // Ties the library's own cipher_overhead() to what the command writes.
  ASSERT_EQ(cipher.size(), msg.size() + curve().cipher_overhead());
  // Through standard input, whole and as raw bytes on standard output.
  const CliResult plain =
      run_cli({"decrypt", "--curve", name(), "--key", key.d, "--out", "-"}, cipher);
  ASSERT_EQ(plain.status, 0) << plain.err;
  // "--out -" gives raw bytes with no newline added, so the output is compared directly, without
  // line() or hex().
  EXPECT_EQ(plain.out, msg);

  // Length of C1, and so the offset of the first byte of C2.
  const std::size_t c1 = 1 + 2 * curve().width();
  // The offsets fall on the second byte of C2, a point deep inside it, its last byte, and the last
  // byte of C3. With 32-byte coordinates the file has 300097 bytes and the offsets are 66, 70065,
  // 300064 and 300096. C3 takes up the last 32 bytes, so size - 33 is still in C2.
  for (std::size_t at : {c1 + 1, c1 + 70000, cipher.size() - 33, cipher.size() - 1}) {
    SCOPED_TRACE(at);
    std::string bad = cipher;
    // Flipping one bit always changes the byte, whatever its value, and keeps the length the same.
    bad[at] = static_cast<char>(bad[at] ^ 0x01);
    write_file(dir.file("bad"), bad);
    // Written afresh for each offset, so every pass starts from known contents.
    write_file(dir.file("keep"), "old contents");
    // The three kinds of target are a path that does not exist yet, a file that does, and standard
    // output.
    for (const std::string& out : {dir.file("new"), dir.file("keep"), std::string("-")}) {
      const CliResult r = run_cli(
          {"decrypt", "--curve", name(), "--key", key.d, "--file", dir.file("bad"), "--out", out});
      EXPECT_TRUE(is_error(r, 1, "decryption failed")) << r.err;
      EXPECT_EQ(r.out, "");
    }
    // Printing as hex, the default without --out, must hold the plaintext back in the same way.
    // The variable hides the helper hex() for the rest of this block.
    const CliResult hex =
        run_cli({"decrypt", "--curve", name(), "--key", key.d, "--file", dir.file("bad")});
    EXPECT_EQ(hex.out, "");
    EXPECT_EQ(read_file(dir.file("keep")), "old contents");
    // The full listing catches both a "new" file and a leftover temporary one under any name. It
    // is sorted so that the order of the listing does not matter.
    std::vector<std::string> entries = dir.entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"bad", "c", "keep", "msg"}));
  }
}

TEST_P(CliPke, Refusals) {
  const Key key = make_key(curve());
  // A second, unrelated pair on the same curve: its private key is well formed but does not belong
  // to the ciphertext.
  const Key other = make_key(curve());
  const std::string c = name();
  const CliResult enc = run_cli({"encrypt", "--curve", c, "--pub", key.xy, "--text", "secret"});
  ASSERT_EQ(enc.status, 0);
  const std::string cipher = line(enc.out);

  // Decryption that fails is exit 1; malformed input is exit 2.
  EXPECT_TRUE(is_error(run_cli({"decrypt", "--curve", c, "--key", other.d, "--hex", cipher}), 1,
                       "decryption failed"));
  std::string tampered = cipher;
  // Picks a digit that is sure to differ and is still valid hex. The input therefore parses, and
  // the failure comes from the check of C3, with exit status 1.
  tampered[tampered.size() - 1] = tampered.back() == '0' ? '1' : '0';
  EXPECT_TRUE(is_error(run_cli({"decrypt", "--curve", c, "--key", key.d, "--hex", tampered}), 1,
                       "decryption failed"));
  // Keeps only as many bytes as the overhead, which leaves no room for a message: 194 digits with
  // 32-byte coordinates. Such an input is refused as malformed before any decryption result, so
  // the status is 2.
  const std::string overheadOnly = cipher.substr(0, 2 * (1 + 2 * curve().width() + 32));
  EXPECT_TRUE(is_usage_error(
      run_cli({"decrypt", "--curve", c, "--key", key.d, "--hex", overheadOnly}), "--hex"));
  // Dropping two digits makes the key one byte short of the curve's width.
  EXPECT_TRUE(is_usage_error(
      run_cli({"decrypt", "--curve", c, "--key", key.d.substr(2), "--hex", cipher}), "--key"));
  EXPECT_TRUE(
      is_usage_error(run_cli({"encrypt", "--curve", c, "--pub", key.xy, "--text", ""}), "empty"));
  // One byte short of x || y, so the length alone rules it out.
  EXPECT_TRUE(is_usage_error(
      run_cli({"encrypt", "--curve", c, "--pub", key.xy.substr(2), "--text", "x"}), "--pub"));
  std::string offCurve = key.xy;
  // For a given x only y and p - y lie on the curve, so changing the last digit of y moves a
  // random point off it, but for a negligible chance. Length and digits stay valid, which leaves
  // the curve check to refuse it.
  offCurve.back() = offCurve.back() == '0' ? '1' : '0';
  EXPECT_TRUE(is_usage_error(run_cli({"encrypt", "--curve", c, "--pub", offCurve, "--text", "x"}),
                             "--pub"));
  // "zz" replaces two digits, so the length is right and the refusal must come from the
  // characters.
  EXPECT_TRUE(is_usage_error(
      run_cli({"encrypt", "--curve", c, "--pub", "zz" + key.xy.substr(2), "--text", "x"}),
      "--pub"));
  // A ciphertext of the other curve does not decrypt.
  const lumetra::Curve& o =
      &curve() == &lumetra::Curve::sm2() ? lumetra::Curve::ecc512() : lumetra::Curve::sm2();
  const Key otherCurveKey = make_key(o);
  // The message is 400 hex digits, or 200 bytes, so that the foreign ciphertext is long enough on
  // either curve. From sm2 it has 297 bytes, above the 161 that ecc512 needs for overhead with
  // 64-byte coordinates. A short one would be refused as malformed with status 2, not fail to
  // decrypt with status 1.
  const CliResult foreign = run_cli({"encrypt", "--curve", std::string(o.name()), "--pub",
                                     otherCurveKey.xy, "--hex", std::string(400, 'A')});
  ASSERT_EQ(foreign.status, 0);
  EXPECT_TRUE(
      is_error(run_cli({"decrypt", "--curve", c, "--key", key.d, "--hex", line(foreign.out)}), 1,
               "decryption failed"));
}

TEST_P(CliPke, CheckPoint) {
  const Key key = make_key(curve());
  const std::string c = name();
  const std::size_t w2 = 2 * curve().width();  // hex digits of one coordinate
  const std::string y = key.xy.substr(w2);
  // The last hex digit alone decides the parity of y: a final "b" is 11, so y is odd. The 06 and
  // 07 forms carry this parity in their prefix, 06 for even and 07 for odd.
  const bool yOdd = std::stoi(y.substr(y.size() - 1), nullptr, 16) % 2 == 1;
  std::string flipped = key.xy;
  flipped.back() = flipped.back() == '0' ? '1' : '0';
  struct Case {
    std::string point;
    int status;
  };
  // Status 1 covers points that can be read but are not accepted: a prefix with the wrong parity,
  // the compressed mark 02 in front of two full coordinates, and a y that is off the curve.
  const std::vector<Case> cases = {
      {key.xy, 0},
      {"04" + key.xy, 0},
      {std::string(yOdd ? "07" : "06") + key.xy, 0},
      {std::string(yOdd ? "06" : "07") + key.xy, 1},
      {"02" + key.xy, 1},
      {flipped, 1},
      {"04" + flipped, 1},
  };
  for (const Case& k : cases) {
    const CliResult r = run_cli({"check-point", "--curve", c, "--point", k.point});
    EXPECT_EQ(r.status, k.status) << k.point << " " << r.err;
    // The verdict goes to standard output in both cases, since "not on curve" is an answer and not
    // a usage error.
    EXPECT_EQ(r.out, k.status == 0 ? "on curve\n" : "not on curve\n") << k.point;
  }
  // Input that cannot be read as a point at all, through its length here and its characters below,
  // is a usage error and gets no verdict.
  EXPECT_TRUE(is_usage_error(run_cli({"check-point", "--curve", c, "--point", key.xy.substr(2)}),
                             "--point"));
  EXPECT_TRUE(is_usage_error(run_cli({"check-point", "--curve", c, "--point", "xyz"}), "--point"));
}

// Splits "name=value" lines at the first '=', so a value may contain another one. Lines without
// '=' are skipped, and a repeated name keeps its last value.
std::map<std::string, std::string> named(const std::string& out) {
  std::map<std::string, std::string> m;
  std::size_t pos = 0;
  while (pos < out.size()) {
    const std::size_t end = out.find('\n', pos);
    const std::string l = out.substr(pos, end - pos);
    const std::size_t eq = l.find('=');
    if (eq != std::string::npos) m[l.substr(0, eq)] = l.substr(eq + 1);
    // For a last line without a newline, end is npos and end + 1 would wrap round to 0 and start
    // the loop over. Moving to the end of the text stops it.
    pos = end == std::string::npos ? out.size() : end + 1;
  }
  return m;
}

// One party's long-term and temporary key pairs. id is already in hex, and an empty id means that
// no identity option is passed.
struct Side {
  Key stat, temp;
  std::string id;
};

// Builds the command as one party would run it: both halves of its own keys, but only the public
// halves of the peer's. Calling it again with self and peer exchanged gives the other party's run.
CliResult keyx(const lumetra::Curve& c, const std::string& role, const Side& self, const Side& peer,
               std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {
      "keyx",       "--curve",    std::string(c.name()), "--role",
      role,         "--key",      self.stat.d,           "--pub",
      self.stat.xy, "--temp-key", self.temp.d,           "--temp-pub",
      self.temp.xy, "--peer-pub", peer.stat.xy,          "--peer-temp-pub",
      peer.temp.xy};
  // Leaving the option out, instead of passing an empty value, selects the default identity.
  if (!self.id.empty()) {
    args.insert(args.end(), {"--id-hex", self.id});
  }
  if (!peer.id.empty()) {
    args.insert(args.end(), {"--peer-id-hex", peer.id});
  }
  args.insert(args.end(), extra.begin(), extra.end());
  return run_cli(args);
}

TEST_P(CliPke, KeyAgreementBetweenTwoParties) {
  const Side a{make_key(curve()), make_key(curve()), hex("alice@example")};
  const Side b{make_key(curve()), make_key(curve()), hex("bob@example")};
  const CliResult ra = keyx(curve(), "initiator", a, b);
  // Both the role and the order of the parties are exchanged, which is what makes this the same
  // exchange seen from the other end.
  const CliResult rb = keyx(curve(), "responder", b, a);
  ASSERT_EQ(ra.status, 0) << ra.err;
  ASSERT_EQ(rb.status, 0) << rb.err;
  const auto ma = named(ra.out), mb = named(rb.out);
  // Exactly three lines in the fixed order.
  EXPECT_EQ(ra.out.substr(0, 4), "key=");
  // The leading newline in the search text makes sure that the name starts a line.
  EXPECT_NE(ra.out.find("\nconfirm02="), std::string::npos);
  EXPECT_LT(ra.out.find("\nconfirm02="), ra.out.find("\nconfirm03="));
  EXPECT_EQ(ma.size(), 3u);
  // 32 hex digits are a 16-byte key, the length given when --key-length is absent. The
  // confirmation values have 32 bytes, hence 64 digits.
  EXPECT_EQ(ma.at("key").size(), 32u);
  EXPECT_EQ(ma.at("confirm02").size(), 64u);
  // Comparing the whole maps checks the key and both confirmation values at once.
  EXPECT_EQ(ma, mb);

  // 04 || x || y forms give the same; a swapped role does not.
  Side a04 = a;
  a04.stat.xy = "04" + a.stat.xy;
  a04.temp.xy = "04" + a.temp.xy;
  Side b04 = b;
  b04.stat.xy = "04" + b.stat.xy;
  b04.temp.xy = "04" + b.temp.xy;
  EXPECT_EQ(named(keyx(curve(), "initiator", a04, b04).out), ma);
  // Keys and identities are those of the first run and only the role differs, so a changed key
  // shows that the role enters the derivation.
  const auto swapped = named(keyx(curve(), "responder", a, b).out);
  EXPECT_NE(swapped.at("key"), ma.at("key"));
  // Default identities on both sides agree too, with another key.
  const Side aDefault{a.stat, a.temp, ""}, bDefault{b.stat, b.temp, ""};
  const auto da = named(keyx(curve(), "initiator", aDefault, bDefault).out);
  const auto db = named(keyx(curve(), "responder", bDefault, aDefault).out);
  EXPECT_EQ(da, db);
  // The key pairs are unchanged, so the difference comes from the identities alone.
  EXPECT_NE(da.at("key"), ma.at("key"));
}

TEST_P(CliPke, KeyAgreementRefusals) {
  const Side a{make_key(curve()), make_key(curve()), ""};
  Side b{make_key(curve()), make_key(curve()), ""};
  EXPECT_TRUE(is_usage_error(keyx(curve(), "leader", a, b), "--role"));
  // Each of the peer's keys is checked as a point of the curve (bad input),
  // and the message names the one that is not.
  Side bad = b;
  bad.temp.xy.back() = bad.temp.xy.back() == '0' ? '1' : '0';
  EXPECT_TRUE(is_usage_error(keyx(curve(), "initiator", a, bad), "--peer-temp-pub: not a point"));
  Side badStatic = b;
  badStatic.stat.xy.back() = badStatic.stat.xy.back() == '0' ? '1' : '0';
  const CliResult staticOff = keyx(curve(), "initiator", a, badStatic);
  EXPECT_TRUE(is_usage_error(staticOff, "--peer-pub: not a point"));
  // The temporary key is good in this run, so the message must not blame it as well.
  EXPECT_EQ(staticOff.err.find("--peer-temp-pub"), std::string::npos) << staticOff.err;
  EXPECT_TRUE(
      is_usage_error(keyx(curve(), "initiator", a, b, {"--key-length", ""}), "--key-length"));
  Side shortKey = a;
  shortKey.stat.d = shortKey.stat.d.substr(2);
  EXPECT_TRUE(is_usage_error(keyx(curve(), "initiator", shortKey, b), "--key"));
  EXPECT_TRUE(
      is_usage_error(keyx(curve(), "initiator", a, b, {"--key-length", "0"}), "--key-length"));
  // One more than 2048, the longest length that KeyLengthOnEachCurve uses with success.
  EXPECT_TRUE(
      is_usage_error(keyx(curve(), "initiator", a, b, {"--key-length", "2049"}), "--key-length"));
}

TEST(CliKeyx, KeyLengthOnEachCurve) {
  const lumetra::Curve& sm2 = lumetra::Curve::sm2();
  const lumetra::Curve& ecc = lumetra::Curve::ecc512();
  const Side a{make_key(sm2), make_key(sm2), ""}, b{make_key(sm2), make_key(sm2), ""};
  EXPECT_EQ(keyx(sm2, "initiator", a, b, {"--key-length", "16"}).status, 0);
  // The accepted lengths depend on the curve: sm2 refuses 20 bytes, while the loop below expects
  // ecc512 to take them.
  EXPECT_TRUE(is_usage_error(keyx(sm2, "initiator", a, b, {"--key-length", "20"}), "--key-length"));

  const Side ea{make_key(ecc), make_key(ecc), ""}, eb{make_key(ecc), make_key(ecc), ""};
  // 1 and 2048 sit next to the refused 0 and 2049, 20 is the length that sm2 has just refused, and
  // 33 is an odd length between them.
  for (int len : {1, 20, 33, 2048}) {
    const CliResult ra = keyx(ecc, "initiator", ea, eb, {"--key-length", std::to_string(len)});
    const CliResult rb = keyx(ecc, "responder", eb, ea, {"--key-length", std::to_string(len)});
    ASSERT_EQ(ra.status, 0) << ra.err;
    // Two hex digits for each key byte, so 33 bytes give 66 digits.
    EXPECT_EQ(named(ra.out).at("key").size(), 2u * static_cast<std::size_t>(len));
    EXPECT_EQ(named(ra.out), named(rb.out));
  }
}

#ifdef LUMETRA_CLI_EXE
TEST(CliPkeExe, EncryptThenDecryptThroughTheBinary) {
  using lumetra::cli::test::run_exe;
  const Key key = make_key(lumetra::Curve::ecc512());
  TempDir dir;
  const std::string msg = random_bytes(5000, 3);
  write_file(dir.file("m"), msg);
  const CliResult enc = run_exe({"encrypt", "--curve", "ecc512", "--pub", key.xy, "--file",
                                 dir.file("m"), "--out", dir.file("c")});
  ASSERT_EQ(enc.status, 0) << enc.err;
  // "--file -" reads the ciphertext from standard input, here that of a separate process. With no
  // --out the plaintext comes back as hex and a newline.
  const CliResult dec = run_exe({"decrypt", "--curve", "ecc512", "--key", key.d, "--file", "-"},
                                read_file(dir.file("c")));
  ASSERT_EQ(dec.status, 0) << dec.err;
  EXPECT_EQ(dec.out, hex(msg) + "\n");
  // The first 64 digits make a 32-byte key, the right length for sm2. The run thus gets past the
  // key's length check and ends with status 1 at decryption, not with the usage status 2.
  const CliResult bad =
      run_exe({"decrypt", "--curve", "sm2", "--key", key.d.substr(0, 64), "--file", dir.file("c")});
  EXPECT_EQ(bad.status, 1);
}
#endif

}  // namespace
