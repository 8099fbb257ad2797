// Ciphertext layouts and signature forms on the command line: encrypt and
// decrypt in every layout (C1 with and without 04, standard input and files,
// messages across the 64 KiB pieces), convert between the layouts and back,
// OpenSSL's DER ciphertexts and signatures read and ours read by OpenSSL,
// and the refusals: truncated, loose, trailing and garbage input.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Lumetra/lumetra.h"
#include "cli_harness.h"

namespace lumetra::cli::test {
namespace {

std::string message(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) % 251);
  return s;
}

// What stands after "name=" in the output.
std::string field(const std::string& out, const std::string& name) {
  const std::size_t at = out.find(name + "=");
  if (at == std::string::npos) return {};
  const std::size_t from = at + name.size() + 1;
  return out.substr(from, out.find('\n', from) - from);
}

struct Key {
  std::string d, xy;  // hex
};

Key make_key(const std::string& curve) {
  const CliResult r = run_cli({"keygen", "--curve", curve});
  EXPECT_EQ(r.status, 0) << r.err;
  return {field(r.out, "private"), field(r.out, "public")};
}

class CliLayout : public ::testing::TestWithParam<const lumetra::Curve*> {
 protected:
  const lumetra::Curve& curve() const { return *GetParam(); }
  std::string c() const { return std::string(curve().name()); }
  std::size_t w() const { return curve().width(); }

  // The raw ciphertext of |msg| in |layout| (with --bare-c1 when |bare|).
  std::string encrypt(const Key& key, const std::string& msg, const std::string& layout,
                      bool bare = false) {
    std::vector<std::string> args{"encrypt",  "--curve", c(),     "--pub", key.xy,
                                  "--layout", layout,    "--out", "-"};
    if (bare) args.push_back("--bare-c1");
    const CliResult r = run_cli(args, msg);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
};

INSTANTIATE_TEST_SUITE_P(Curves, CliLayout, ::testing::ValuesIn(lumetra::Curve::all()), curve_name);

struct LayoutCase {
  const char* layout;
  bool bare;
  const char* verbose;  // what decrypt --verbose says it read
};
const LayoutCase kLayouts[] = {
    {"c1c2c3", false, "layout c1c2c3 (C1 as 04 || x || y)"},
    {"c1c2c3", true, "layout c1c2c3 (C1 as x || y without 04)"},
    {"c1c3c2", false, "layout c1c3c2 (C1 as 04 || x || y)"},
    {"c1c3c2", true, "layout c1c3c2 (C1 as x || y without 04)"},
    {"der", false, "layout der"},
};

// Every layout round-trips: encrypted from standard input, a file or --hex,
// decrypted with --layout auto (which says what it read) and with the layout
// named, from standard input and from a file, to standard output and to a
// file; messages of one byte, one piece and across pieces.
TEST_P(CliLayout, EveryLayoutRoundTrips) {
  const Key key = make_key(c());
  TempDir dir;
  for (std::size_t n : {1u, 300u, 65536u + 70u}) {
    const std::string msg = message(n);
    write_file(dir.path() / "msg", msg);
    for (const LayoutCase& lc : kLayouts) {
      SCOPED_TRACE(std::string(lc.layout) + (lc.bare ? " bare" : "") + " n=" + std::to_string(n));
      const std::string cipher = encrypt(key, msg, lc.layout, lc.bare);
      // The same layout from a file and from --hex (read twice, not spooled).
      std::vector<std::string> fromFile{"encrypt",       "--curve",  c(),           "--pub",
                                        key.xy,          "--layout", lc.layout,     "--file",
                                        dir.file("msg"), "--out",    dir.file("ct")};
      if (lc.bare) fromFile.push_back("--bare-c1");
      ASSERT_EQ(run_cli(fromFile).status, 0);
      const bool isDer = std::string(lc.layout) == "der";
      // DER's length follows the coordinates' (minimal INTEGERs).
      if (!isDer) {
        EXPECT_EQ(read_file(dir.path() / "ct").size(), cipher.size());
      }
      if (n == 300) {
        std::vector<std::string> viaHexArgs{"encrypt",  "--curve", c(),     "--pub", key.xy,
                                            "--layout", lc.layout, "--hex", hex(msg)};
        if (lc.bare) viaHexArgs.push_back("--bare-c1");
        const CliResult viaHex = run_cli(viaHexArgs);
        ASSERT_EQ(viaHex.status, 0);
        if (!isDer) {
          EXPECT_EQ(viaHex.out.size(), 2 * cipher.size() + 1);
        }
      }
      const std::size_t raw = msg.size() + curve().cipher_overhead() - (lc.bare ? 1 : 0);
      if (!isDer) {
        EXPECT_EQ(cipher.size(), raw);
      } else {
        EXPECT_EQ(static_cast<unsigned char>(cipher[0]), 0x30);
        EXPECT_GT(cipher.size(), raw);
      }

      const CliResult autoStdin =
          run_cli({"decrypt", "--curve", c(), "--key", key.d, "--verbose", "--out", "-"}, cipher);
      ASSERT_EQ(autoStdin.status, 0) << autoStdin.err;
      EXPECT_EQ(autoStdin.out, msg);
      EXPECT_EQ(autoStdin.err, std::string("lumetra: decrypt: ") + lc.verbose + "\n");

      const CliResult named =
          run_cli({"decrypt", "--curve", c(), "--key", key.d, "--layout", lc.layout, "--file",
                   dir.file("ct"), "--out", dir.file("plain")});
      ASSERT_EQ(named.status, 0) << named.err;
      EXPECT_EQ(read_file(dir.path() / "plain"), msg);
      if (n == 300) {
        const CliResult autoHex =
            run_cli({"decrypt", "--curve", c(), "--key", key.d, "--file", dir.file("ct")});
        ASSERT_EQ(autoHex.status, 0);
        EXPECT_EQ(autoHex.out, hex(msg) + "\n");
      }
    }
  }
}

// In every layout, a changed byte anywhere (C1, C2 in its first and a later
// piece, C3) releases nothing: no --out file (nor a temporary one), an
// existing --out file as it was, nothing on standard output -- with
// --layout auto, where two readings decrypt side by side, and with the
// layout named.
TEST_P(CliLayout, NoPlaintextBeforeTheCheckInAnyLayout) {
  const Key key = make_key(c());
  const std::string msg = message(150000);  // several pieces
  TempDir dir;
  for (const LayoutCase& lc : kLayouts) {
    const std::string cipher = encrypt(key, msg, lc.layout, lc.bare);
    for (std::size_t at :
         {std::size_t{5}, cipher.size() / 2, std::size_t{200}, cipher.size() - 1}) {
      SCOPED_TRACE(std::string(lc.layout) + (lc.bare ? " bare" : "") + " at " + std::to_string(at));
      std::string bad = cipher;
      bad[at] = static_cast<char>(bad[at] ^ 0x01);
      write_file(dir.path() / "bad", bad);
      write_file(dir.path() / "keep", "old contents");
      for (const char* layout : {"auto", lc.layout}) {
        for (const std::string& out : {dir.file("new"), dir.file("keep"), std::string("-")}) {
          const CliResult r = run_cli({"decrypt", "--curve", c(), "--key", key.d, "--layout",
                                       layout, "--file", dir.file("bad"), "--out", out});
          EXPECT_NE(r.status, 0);
          EXPECT_EQ(r.out, "");
        }
      }
      EXPECT_EQ(read_file(dir.path() / "keep"), "old contents");
      std::vector<std::string> entries = dir.entries();
      std::sort(entries.begin(), entries.end());
      EXPECT_EQ(entries, (std::vector<std::string>{"bad", "keep"}));
    }
  }
}

// convert takes each layout to each other without a key; the result
// decrypts, and converting back gives the original bytes.
TEST_P(CliLayout, ConvertBetweenEveryLayout) {
  const Key key = make_key(c());
  const std::string msg = message(777);
  for (const LayoutCase& from : kLayouts) {
    const std::string original = encrypt(key, msg, from.layout, from.bare);
    for (const LayoutCase& to : kLayouts) {
      SCOPED_TRACE(std::string(from.layout) + (from.bare ? " bare" : "") + " -> " + to.layout +
                   (to.bare ? " bare" : ""));
      std::vector<std::string> args{"convert",   "ciphertext", "--curve", c(),     "--from",
                                    from.layout, "--to",       to.layout, "--out", "-"};
      if (to.bare) args.push_back("--bare-c1");
      const CliResult there = run_cli(args, original);
      ASSERT_EQ(there.status, 0) << there.err;
      const CliResult plain =
          run_cli({"decrypt", "--curve", c(), "--key", key.d, "--layout", to.layout, "--out", "-"},
                  there.out);
      ASSERT_EQ(plain.status, 0) << plain.err;
      EXPECT_EQ(plain.out, msg);

      std::vector<std::string> back{"convert", "ciphertext", "--curve",   c(),     "--from",
                                    to.layout, "--to",       from.layout, "--out", "-"};
      if (from.bare) back.push_back("--bare-c1");
      const CliResult again = run_cli(back, there.out);
      ASSERT_EQ(again.status, 0) << again.err;
      EXPECT_EQ(again.out, original);
    }
    // --from auto tells DER by its structure and asks for --from otherwise.
    const CliResult automatic = run_cli(
        {"convert", "ciphertext", "--curve", c(), "--to", "c1c2c3", "--out", "-"}, original);
    if (std::string(from.layout) == "der") {
      EXPECT_EQ(automatic.status, 0) << automatic.err;
    } else {
      EXPECT_TRUE(is_usage_error(automatic, "give --from c1c2c3 or --from c1c3c2"));
    }
  }
}

// Bad input is refused with the conventions' exit statuses: 2 for bytes that
// are no ciphertext of the layout (truncated, loose DER, bytes after it, too
// short), 1 when decryption fails (off-curve C1, a C3 that does not match). No
// plaintext is written, and no --out file appears.
TEST_P(CliLayout, Refusals) {
  const Key key = make_key(c());
  const std::string msg = message(100);
  const std::string der = encrypt(key, msg, "der");
  const std::string c1c3c2 = encrypt(key, msg, "c1c3c2");
  const std::string bare = encrypt(key, msg, "c1c2c3", true);
  // The DER with its SEQUENCE length in a longer form than needed: one more
  // length byte, a leading zero.
  ASSERT_TRUE(der[1] == '\x81' || der[1] == '\x82');
  const std::string looseDer =
      der.substr(0, 1) + static_cast<char>(der[1] + 1) + '\0' + der.substr(2);
  std::string badC3 = c1c3c2;
  badC3[curve().point_length() + 5] ^= 1;
  std::string garbage = message(300);
  garbage[0] = 0x04;

  const struct {
    const char* name;
    std::string input;
    const char* layout;
    int status;
    const char* says;
  } kCases[] = {
      {"DER cut by a byte", der.substr(0, der.size() - 1), "auto", 2, "truncated"},
      {"DER cut by a byte, named", der.substr(0, der.size() - 1), "der", 2, "truncated"},
      {"DER with a byte after it", der + "x", "auto", 2, "1 bytes after the ciphertext"},
      {"DER with a loose length", looseDer, "der", 2, "not a DER ciphertext"},
      {"DER with a loose length, auto", looseDer, "auto", 1, "decryption failed"},
      {"raw input as der", c1c3c2, "der", 2, "not a DER ciphertext"},
      {"c1c3c2 with C3 changed", badC3, "auto", 1, "decryption failed"},
      {"c1c3c2 read as c1c2c3", c1c3c2, "c1c2c3", 1, "decryption failed"},
      {"bare C1 cut to C1 and C3", bare.substr(0, 2 * w() + 32), "auto", 2, "longer than"},
      {"garbage", garbage, "auto", 1, "decryption failed"},
      {"a few bytes", "abc", "auto", 2, "longer than"},
  };
  TempDir dir;
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.name);
    const CliResult r = run_cli(
        {"decrypt", "--curve", c(), "--key", key.d, "--layout", tc.layout, "--out", dir.file("p")},
        tc.input);
    EXPECT_TRUE(is_error(r, tc.status, tc.says));
    EXPECT_TRUE(dir.entries().empty());
    // Standard output gets nothing either.
    EXPECT_TRUE(is_error(
        run_cli({"decrypt", "--curve", c(), "--key", key.d, "--layout", tc.layout}, tc.input),
        tc.status, tc.says));
  }

  // convert has no key: every refusal is bad input.
  const struct {
    const char* name;
    std::string input;
    const char* from;
    const char* says;
  } kConvert[] = {
      {"DER cut by a byte", der.substr(0, der.size() - 1), "auto", "truncated"},
      {"DER with a byte after it", der + "x", "der", "1 bytes after"},
      {"raw input as der", c1c3c2, "der", "not a DER ciphertext"},
      {"garbage", garbage, "c1c2c3", "C1 is not a point of the"},
      {"a few bytes", "abc", "c1c3c2", "not a ciphertext"},
  };
  for (const auto& tc : kConvert) {
    SCOPED_TRACE(tc.name);
    EXPECT_TRUE(is_usage_error(
        run_cli({"convert", "ciphertext", "--curve", c(), "--from", tc.from, "--to", "der"},
                tc.input),
        tc.says));
  }
  EXPECT_TRUE(is_usage_error(run_cli({"encrypt", "--curve", c(), "--pub", key.xy, "--layout", "der",
                                      "--bare-c1", "--text", "x"}),
                             "--bare-c1"));
  EXPECT_TRUE(is_usage_error(
      run_cli({"decrypt", "--curve", c(), "--key", key.d, "--layout", "c2c1c3"}, der), "--layout"));
}

// Signatures: r || s to DER and back, for halves with a leading zero byte
// (left out of the INTEGER, put back in r || s) and with the top bit set (a
// 00 before it in the INTEGER); the DER is what OpenSSL encodes for r and s.
TEST_P(CliLayout, SignatureFormsBothWays) {
  const std::size_t width = w();
  const auto half = [&](unsigned char first, unsigned char second) {
    std::string h = message(width);
    h[0] = static_cast<char>(first);
    h[1] = static_cast<char>(second);
    return h;
  };
  const struct {
    const char* name;
    std::string r, s;
  } kCases[] = {
      {"plain halves", half(0x12, 0x34), half(0x56, 0x78)},
      {"r with a leading zero byte", half(0x00, 0x9A), half(0x3C, 0x00)},
      {"s with two leading zero bytes", half(0x45, 0x01), half(0x00, 0x00)},
      {"r and s with the top bit set", half(0x80, 0x00), half(0xFF, 0xFF)},
      {"r leading zero, s top bit", half(0x00, 0x7F), half(0xC0, 0x01)},
  };
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.name);
    const std::string rs = tc.r + tc.s;
    ECDSA_SIG* sig = ECDSA_SIG_new();
    ECDSA_SIG_set0(sig,
                   BN_bin2bn(reinterpret_cast<const unsigned char*>(tc.r.data()),
                             static_cast<int>(width), nullptr),
                   BN_bin2bn(reinterpret_cast<const unsigned char*>(tc.s.data()),
                             static_cast<int>(width), nullptr));
    unsigned char* encoded = nullptr;
    const int length = i2d_ECDSA_SIG(sig, &encoded);
    const std::string openssl(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(length));
    OPENSSL_free(encoded);
    ECDSA_SIG_free(sig);

    const CliResult toDer =
        run_cli({"convert", "signature", "--curve", c(), "--to", "der", "--hex", hex(rs)});
    ASSERT_EQ(toDer.status, 0) << toDer.err;
    EXPECT_EQ(toDer.out, hex(openssl) + "\n");
    const CliResult toRaw =
        run_cli({"convert", "signature", "--curve", c(), "--to", "raw", "--out", "-"}, openssl);
    ASSERT_EQ(toRaw.status, 0) << toRaw.err;
    EXPECT_EQ(toRaw.out, rs);
    // Each form converted to itself stays as it is.
    EXPECT_EQ(
        run_cli({"convert", "signature", "--curve", c(), "--to", "raw", "--hex", hex(rs)}).out,
        hex(rs) + "\n");
    EXPECT_EQ(
        run_cli({"convert", "signature", "--curve", c(), "--to", "der", "--hex", hex(openssl)}).out,
        hex(openssl) + "\n");
  }

  // 2w bytes that are also a DER value (two 29- or 61-byte INTEGERs) are
  // refused rather than guessed; so are other lengths, negative halves and
  // loose DER.
  const std::size_t n = width - 3;
  const std::string integer =
      std::string("\x02", 1) + static_cast<char>(n) + half(0x11, 0x22).substr(0, n);
  const std::string both =
      std::string("\x30", 1) + static_cast<char>(2 * (n + 2)) + integer + integer;
  ASSERT_EQ(both.size(), 2 * width);
  const std::string negative = std::string("\x30\x06\x02\x01\x80\x02\x01\x01", 8);
  const std::string loose = std::string("\x30\x81\x06\x02\x01\x01\x02\x01\x01", 9);
  const struct {
    const char* name;
    std::string input;
    const char* says;
  } kRefused[] = {
      {"DER and raw at once", both, "read both as DER and as r || s"},
      {"one byte short of raw", message(2 * width - 1), "neither a DER signature value"},
      {"negative r", negative, "negative"},
      {"long-form length", loose, "neither a DER signature value"},
      {"empty", "", "neither"},
  };
  for (const auto& tc : kRefused) {
    SCOPED_TRACE(tc.name);
    EXPECT_TRUE(is_usage_error(
        run_cli({"convert", "signature", "--curve", c(), "--to", "raw"}, tc.input), tc.says));
  }
}

// ---------------------------------------------------------------------------
// OpenSSL's own SM2 encryption and signatures (the openssl program of the
// machine, through the shell).

int shell(const std::string& command) {
  const int raw = std::system(command.c_str());
  return (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
}

class CliOpenSsl : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(shell("openssl genpkey -algorithm SM2 -out " + shell_quote(dir.file("k.pem")) +
                    " 2>/dev/null && openssl pkey -in " + shell_quote(dir.file("k.pem")) +
                    " -pubout -out " + shell_quote(dir.file("pub.pem")) + " 2>/dev/null"),
              0);
  }
  TempDir dir;
};

// A ciphertext made by `openssl pkeyutl -encrypt` decrypts with --layout auto
// and der, converts to the raw layouts; ours in der decrypts with OpenSSL.
TEST_F(CliOpenSsl, DerCiphertextsBothWays) {
  for (std::size_t n : {1u, 100u, 70000u}) {
    SCOPED_TRACE(n);
    const std::string msg = message(n);
    write_file(dir.path() / "msg", msg);
    ASSERT_EQ(shell("openssl pkeyutl -encrypt -pubin -inkey " + shell_quote(dir.file("pub.pem")) +
                    " -in " + shell_quote(dir.file("msg")) + " -out " +
                    shell_quote(dir.file("ossl.der"))),
              0);
    const std::string theirs = read_file(dir.path() / "ossl.der");
    for (const char* layout : {"auto", "der"}) {
      const CliResult r = run_cli({"decrypt", "--key", "@" + dir.file("k.pem"), "--layout", layout,
                                   "--verbose", "--file", dir.file("ossl.der"), "--out", "-"});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, msg);
      EXPECT_EQ(r.err, "lumetra: decrypt: layout der\n");
    }
    for (const char* to : {"c1c2c3", "c1c3c2"}) {
      const CliResult raw = run_cli(
          {"convert", "ciphertext", "--to", to, "--out", "-", "--file", dir.file("ossl.der")});
      ASSERT_EQ(raw.status, 0) << raw.err;
      const CliResult r = run_cli(
          {"decrypt", "--key", "@" + dir.file("k.pem"), "--layout", to, "--out", "-"}, raw.out);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, msg);
    }

    ASSERT_EQ(run_cli({"encrypt", "--pub", "@" + dir.file("pub.pem"), "--layout", "der", "--file",
                       dir.file("msg"), "--out", dir.file("ours.der")})
                  .status,
              0);
    ASSERT_EQ(shell("openssl pkeyutl -decrypt -inkey " + shell_quote(dir.file("k.pem")) + " -in " +
                    shell_quote(dir.file("ours.der")) + " -out " + shell_quote(dir.file("back"))),
              0);
    EXPECT_EQ(read_file(dir.path() / "back"), msg);
  }
}

// A DER signature that `openssl pkeyutl -sign` makes over a digest converts
// to r || s that verifies, and back to the same DER.
TEST_F(CliOpenSsl, DerSignatureReadsBack) {
  for (int i = 0; i < 8; ++i) {
    const std::string e = message(32).replace(0, 1, 1, static_cast<char>(i));
    write_file(dir.path() / "e", e);
    ASSERT_EQ(shell("openssl pkeyutl -sign -inkey " + shell_quote(dir.file("k.pem")) + " -in " +
                    shell_quote(dir.file("e")) + " -out " + shell_quote(dir.file("sig.der"))),
              0);
    const std::string der = read_file(dir.path() / "sig.der");
    const CliResult raw =
        run_cli({"convert", "signature", "--to", "raw", "--file", dir.file("sig.der")});
    ASSERT_EQ(raw.status, 0) << raw.err;
    ASSERT_EQ(raw.out.size(), 2 * 64 + 1);
    const CliResult valid = run_cli({"verify", "--pub", "@" + dir.file("pub.pem"), "--e", hex(e),
                                     "--sig", raw.out.substr(0, 128)});
    EXPECT_EQ(valid.out, "valid\n") << valid.err;
    EXPECT_EQ(run_cli({"convert", "signature", "--to", "der", "--hex", raw.out.substr(0, 128)}).out,
              hex(der) + "\n");
    EXPECT_EQ(unhex(raw.out.substr(0, 128)).size(), 64u);
  }
}

}  // namespace
}  // namespace lumetra::cli::test
