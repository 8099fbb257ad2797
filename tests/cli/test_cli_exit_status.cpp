// The exit status of every kind of outcome, through the real binary: bad
// input exits 2 and a failed operation 1, each with exactly one line
// "lumetra: ..." on standard error; a negative answer (a signature or
// certificate that does not verify, a point not on the curve) exits 1 with the
// answer on standard output and nothing on standard error.
//
// Malformed input of each kind on both curves, in-process, is the table of
// test_cli_bad_input.cpp; this one runs the binary, so that main() passes the
// statuses on as they are. A DER ciphertext cut short is covered with
// decryption's own tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_harness.h"

namespace lumetra::cli::test {
namespace {

CliResult run(const std::vector<std::string>& args, const std::string& input = {}) {
#ifdef LUMETRA_CLI_EXE
  return run_exe(args, input);
#else
  return run_cli(args, input);
#endif
}

// The line a command printed, without its newline.
std::string line_of(const CliResult& r) {
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out.empty() ? std::string() : r.out.substr(0, r.out.size() - 1);
}

std::string field(const std::string& out, const std::string& name) {
  const std::size_t at = out.find(name + "=");
  if (at == std::string::npos) return {};
  const std::size_t from = at + name.size() + 1;
  return out.substr(from, out.find('\n', from) - from);
}

// Keys, a request, a root certificate, a signature and a ciphertext on sm2,
// made by the command line itself.
struct Material {
  std::string d, pub, d2, pub2, req, cert, sig, cipher, e;
  std::string off;  // the public key with its last digit changed: not a point
  Material() {
    const CliResult k1 = run_cli({"keygen"});
    const CliResult k2 = run_cli({"keygen"});
    d = field(k1.out, "private");
    pub = field(k1.out, "public");
    d2 = field(k2.out, "private");
    pub2 = field(k2.out, "public");
    off = pub;
    off.back() = off.back() == '0' ? '1' : '0';
    req = line_of(run_cli({"req", "--key", d, "--pub", pub, "--cn", "t"}));
    cert = line_of(run_cli({"cert", "root", "--key", d, "--pub", pub, "--req", req}));
    e = std::string(64, 'A');
    sig = line_of(run_cli({"sign", "--key", d, "--e", e}));
    cipher = line_of(run_cli({"encrypt", "--pub", pub, "--text", "m"}));
  }
};

enum class Outcome {
  Error,   // one "lumetra: " line containing the needle, nothing on stdout
  Answer,  // the needle and a newline on stdout, nothing on stderr
};

struct Row {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  int status;
  std::string needle;
  Outcome outcome = Outcome::Error;
};

std::vector<Row> rows(const Material& m) {
  auto keyx = [&](const std::string& pub, const std::string& temp_pub, const std::string& peer,
                  const std::string& peer_temp) {
    return std::vector<std::string>{"keyx", "--role",          "initiator", "--key",
                                    m.d,    "--pub",           pub,         "--temp-key",
                                    m.d2,   "--temp-pub",      temp_pub,    "--peer-pub",
                                    peer,   "--peer-temp-pub", peer_temp};
  };
  std::string bad_sig = m.sig;
  bad_sig.back() = bad_sig.back() == '0' ? '1' : '0';
  std::string bad_cipher = m.cipher;
  bad_cipher.back() = bad_cipher.back() == '0' ? '1' : '0';
  return {
      // Public keys that are no point of the curve: bad input wherever a key is used.
      {"VerifyOffCurveKey",
       {"verify", "--pub", m.off, "--sig", m.sig, "--e", m.e},
       "",
       2,
       "--pub: not a point of the sm2 curve"},
      {"VerifyOffCurveKeyMessage",
       {"verify", "--pub", m.off, "--sig", m.sig, "--text", "m"},
       "",
       2,
       "--pub: not a point"},
      {"ZmOffCurveKey", {"zm", "--pub", m.off, "--text", "m"}, "", 2, "--pub: not a point"},
      {"ZOffCurveKey", {"z", "--pub", m.off}, "", 2, "--pub: not a point"},
      {"EncryptOffCurveKey",
       {"encrypt", "--pub", m.off, "--text", "m"},
       "",
       2,
       "--pub: not a point"},
      {"CertVerifyOffCurveKey",
       {"cert", "verify", "--pub", m.off, "--cert", m.cert},
       "",
       2,
       "--pub: not a point"},
      {"KeyxOwnOffCurve", keyx(m.off, m.pub2, m.pub2, m.pub), "", 2, "--pub: not a point"},
      {"KeyxTempOffCurve", keyx(m.pub, m.off, m.pub2, m.pub), "", 2, "--temp-pub: not a point"},
      {"KeyxPeerOffCurve", keyx(m.pub, m.pub2, m.off, m.pub), "", 2, "--peer-pub: not a point"},
      {"KeyxPeerTempOffCurve", keyx(m.pub, m.pub2, m.pub2, m.off), "", 2,
       "--peer-temp-pub: not a point"},
      // Another curve's key, malformed lengths and encodings.
      {"WrongCurveKey",
       {"encrypt", "--curve", "ecc512", "--pub", m.pub, "--text", "m"},
       "",
       2,
       "did you mean --curve sm2?"},
      {"OddHex",
       {"verify", "--pub", m.pub, "--sig", m.sig + "0", "--e", m.e},
       "",
       2,
       "--sig: odd number of hex digits"},
      {"CertTrailingByte",
       {"cert", "verify", "--pub", m.pub, "--cert", m.cert + "00"},
       "",
       2,
       "--cert: 1 byte after the certificate"},
      {"RequestTrailingBytes",
       {"cert", "root", "--key", m.d, "--pub", m.pub, "--req", m.req + "0000"},
       "",
       2,
       "--req: 2 bytes after the certificate request"},
      {"CertTruncated",
       {"cert", "verify", "--pub", m.pub, "--cert", m.cert.substr(0, 40)},
       "",
       2,
       "--cert: not a certificate"},
      {"HexDecodeBadCharacter",
       {"hex", "decode"},
       "61\n6g\n",
       2,
       "standard input: not hex: 'g' at offset 4"},
      {"Base64DecodeBadPadding",
       {"base64", "decode"},
       "TQ==TQ==",
       2,
       "standard input: not Base64: 'T' at offset 4"},
      {"ConvertSignatureTooLong",
       {"convert", "signature", "--to", "der"},
       std::string(2000, '0'),
       2,
       "standard input: more than 1024 bytes"},
      {"PrivateKeyOutOfRange", {"sign", "--key", std::string(64, '0'), "--e", m.e}, "", 2, "--key"},
      {"DaysZero",
       {"cert", "root", "--key", m.d, "--pub", m.pub, "--req", m.req, "--days", "0"},
       "",
       2,
       "--days"},
      {"SerialZero",
       {"cert", "root", "--key", m.d, "--pub", m.pub, "--req", m.req, "--serial", "00"},
       "",
       2,
       "--serial"},
      {"UnknownOption", {"hash", "--frobnicate"}, "", 2, "--frobnicate"},
      // Negative answers.
      {"VerifyWrongSignature",
       {"verify", "--pub", m.pub, "--sig", bad_sig, "--e", m.e},
       "",
       1,
       "invalid",
       Outcome::Answer},
      {"VerifyOtherKey",
       {"verify", "--pub", m.pub2, "--sig", m.sig, "--e", m.e},
       "",
       1,
       "invalid",
       Outcome::Answer},
      {"CertVerifyOtherKey",
       {"cert", "verify", "--pub", m.pub2, "--cert", m.cert},
       "",
       1,
       "invalid",
       Outcome::Answer},
      {"PointNotOnCurve",
       {"check-point", "--point", m.off},
       "",
       1,
       "not on curve",
       Outcome::Answer},
      // Failed operations.
      {"DecryptWrongC3", {"decrypt", "--key", m.d, "--hex", bad_cipher}, "", 1, "decrypt"},
      {"DecryptOtherKey", {"decrypt", "--key", m.d2, "--hex", m.cipher}, "", 1, "decrypt"},
      // Successes, for contrast.
      {"VerifyValid",
       {"verify", "--pub", m.pub, "--sig", m.sig, "--e", m.e},
       "",
       0,
       "valid",
       Outcome::Answer},
      {"PointOnCurve", {"check-point", "--point", m.pub}, "", 0, "on curve", Outcome::Answer},
  };
}

TEST(CliExitStatus, EveryOutcomeHasItsStatusAndOneLine) {
  const Material m;
  ASSERT_FALSE(m.cert.empty());
  ASSERT_FALSE(m.cipher.empty());
  for (const Row& row : rows(m)) {
    SCOPED_TRACE(row.name);
    const CliResult r = run(row.args, row.input);
    if (row.outcome == Outcome::Answer) {
      EXPECT_EQ(r.status, row.status) << r.err;
      EXPECT_EQ(r.out, row.needle + "\n");
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(is_error(r, row.status, row.needle));
    }
  }
}

}  // namespace
}  // namespace lumetra::cli::test
