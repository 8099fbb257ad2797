// Keys given to the command line as files, on both curves: every key-file
// form, made by keygen --out, by export and by OpenSSL's own tools, signs a
// message that verifies (OpenSSL checks the SM2 signatures); public key files
// of every form; refusals (wrong pass phrase, wrong curve, cut files,
// certificates given as keys) as one line naming the option; the warning for
// private key files others can read; the 1 MiB bound on parameter files;
// standard input used for one purpose; no key repeated in an error message;
// core dumps off while a key is held; the README's flows with key files only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Lumetra/curve.h"
#include "cli_harness.h"
#include "lib/test_support.h"

namespace lumetra::cli::test {
namespace {

namespace fs = std::filesystem;
using lumetra_test::Bytes;
using lumetra_test::from_hex;
using lumetra_test::to_hex;

const char kPassPhrase[] = "correct horse battery";

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::size_t width_of(const std::string& curve) { return curve == "sm2" ? 32 : 64; }

// "name=HEX" lines printed by keygen, as a map.
std::map<std::string, std::string> named_lines(const std::string& out) {
  std::map<std::string, std::string> values;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

void make_owner_only(const TempDir& dir) {
  for (const auto& e : fs::directory_iterator(dir.path())) {
    if (e.is_regular_file()) {
      fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write);
    }
  }
}

// One key file and the public key of its pair (hex x || y), as OpenSSL or the
// key generator reports it, independently of the reader under test.
struct KeyFile {
  std::string label;
  std::string curve;
  std::string file;
  bool private_key;
  bool encrypted;
  std::string xy;
};

// Every key file form, made once for the suite in one folder.
class CliKeyFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    if (shell(*dir_, "openssl version") != 0) {
      skip_reason_ = "the openssl program is not available";
      return;
    }
    write_file(dir_->path() / "pw", std::string(kPassPhrase) + "\n");
    write_file(dir_->path() / "msg", "a message to sign\n");
    for (const char* curve : {"sm2", "ecc512"}) make_forms(curve);
    make_sm2_forms();
    make_owner_only(*dir_);
  }

  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
    files_.clear();
  }

  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
  }

  static std::string path(const std::string& name) { return dir_->file(name); }

  // x || y of a private key file's pair, from OpenSSL's "pkey -pubout".
  static std::string openssl_public(const std::string& file, std::size_t w, bool encrypted) {
    const std::string out = file + ".pubout.der";
    EXPECT_EQ(shell(*dir_, "openssl pkey -in " + file + (encrypted ? " -passin file:pw" : "") +
                               " -pubout -outform DER -out " + out),
              0)
        << file;
    const std::string der = read_file(dir_->path() / out);
    if (der.size() < 2 * w + 1 || der[der.size() - 2 * w - 1] != 0x04) {
      ADD_FAILURE() << "no uncompressed point at the end of " << out;
      return {};
    }
    return to_hex(Bytes(der.end() - static_cast<long>(2 * w), der.end()));
  }

  static void add(const std::string& label, const std::string& curve, const std::string& file,
                  bool private_key, bool encrypted, const std::string& xy) {
    files_.push_back({label, curve, file, private_key, encrypted, xy});
  }

  static void openssl(const std::string& command) {
    EXPECT_EQ(shell(*dir_, "openssl " + command), 0) << command;
  }

  static void make_forms(const std::string& c) {
    const std::size_t w = width_of(c);
    // keygen --out and --pub-out; the printed public key is the file's.
    const std::string key = c + "-keygen.key";
    CliResult r =
        run_cli({"keygen", "--curve", c, "--out", path(key), "--pub-out", path(c + "-keygen.pub")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string xy = openssl_public(key, w, false);
    EXPECT_EQ(named_lines(r.out)["public"], xy);
    add("keygen --out: EC PRIVATE KEY PEM, explicit parameters", c, key, true, false, xy);
    add("keygen --pub-out: PUBLIC KEY PEM, explicit parameters", c, c + "-keygen.pub", false, false,
        xy);

    const std::string locked = c + "-keygen-locked.key";
    r = run_cli({"keygen", "--curve", c, "--out", path(locked), "--password-file", path("pw")});
    ASSERT_EQ(r.status, 0) << r.err;
    add("keygen --out --password-file: ENCRYPTED PRIVATE KEY, AES-256-CBC by default", c, locked,
        true, true, openssl_public(locked, w, true));
    r = run_cli({"keygen", "--curve", c, "--out", "-", "--cipher", "aes-256-cbc", "--password-file",
                 path("pw")});
    ASSERT_EQ(r.status, 0) << r.err;
    write_file(dir_->path() / (c + "-keygen-aes.key"), r.out);
    add("keygen --out - --cipher aes-256-cbc: ENCRYPTED PRIVATE KEY on standard output", c,
        c + "-keygen-aes.key", true, true, openssl_public(c + "-keygen-aes.key", w, true));

    // The same key converted by OpenSSL.
    openssl("ec -in " + key + " -outform DER -out " + c + "-sec1.der");
    add("openssl ec: SEC 1 DER", c, c + "-sec1.der", true, false, xy);
    openssl("ec -in " + key + " -des3 -passout file:pw -out " + c + "-sec1-locked.key");
    add("openssl ec -des3: encrypted SEC 1 PEM", c, c + "-sec1-locked.key", true, true, xy);
    openssl("pkcs8 -topk8 -nocrypt -in " + key + " -out " + c + "-pkcs8.key");
    add("openssl pkcs8: PRIVATE KEY PEM", c, c + "-pkcs8.key", true, false, xy);
    openssl("pkcs8 -topk8 -nocrypt -in " + key + " -outform DER -out " + c + "-pkcs8.der");
    add("openssl pkcs8: PRIVATE KEY DER", c, c + "-pkcs8.der", true, false, xy);
    openssl("pkcs8 -topk8 -in " + key + " -passout file:pw -out " + c + "-pkcs8-locked.key");
    add("openssl pkcs8: ENCRYPTED PRIVATE KEY PEM", c, c + "-pkcs8-locked.key", true, true, xy);
    openssl("pkcs8 -topk8 -in " + key + " -passout file:pw -outform DER -out " + c +
            "-pkcs8-locked.der");
    add("openssl pkcs8: ENCRYPTED PRIVATE KEY DER", c, c + "-pkcs8-locked.der", true, true, xy);
    openssl("pkey -in " + key + " -pubout -outform DER -out " + c + "-pub.der");
    add("openssl pkey -pubout: PUBLIC KEY DER", c, c + "-pub.der", false, false, xy);
    openssl("ec -in " + key + " -pubout -conv_form compressed -out " + c + "-compressed.pub");
    add("openssl ec -conv_form compressed: PUBLIC KEY PEM", c, c + "-compressed.pub", false, false,
        xy);

    // Raw bytes and hex text of a printed key pair.
    r = run_cli({"keygen", "--curve", c});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto pair = named_lines(r.out);
    const std::string d = pair.at("private"), q = pair.at("public");
    const Bytes d_bytes = from_hex(d), q_bytes = from_hex("04" + q);
    write_file(dir_->path() / (c + "-raw.key"), std::string(d_bytes.begin(), d_bytes.end()));
    add("raw bytes", c, c + "-raw.key", true, false, q);
    std::string text = "  " + lower(d.substr(0, 10)) + "\n" + d.substr(10, 20) + " \t" +
                       lower(d.substr(30)) + "\r\n";
    write_file(dir_->path() / (c + "-hex.key"), text);
    add("hex text, mixed case, white space and line ends", c, c + "-hex.key", true, false, q);
    write_file(dir_->path() / (c + "-raw.pub"), std::string(q_bytes.begin(), q_bytes.end()));
    add("raw bytes 04 || x || y", c, c + "-raw.pub", false, false, q);
    write_file(dir_->path() / (c + "-hex.pub"), lower(q) + "\n");
    add("hex text", c, c + "-hex.pub", false, false, q);
  }

  static void make_sm2_forms() {
    // export writes SM2 key files from a key given as a file.
    std::string q;
    for (const KeyFile& f : files_) {
      if (f.file == "sm2-hex.key") q = f.xy;
    }
    // type, encoding, file, pass phrase file, cipher
    const std::vector<std::vector<std::string>> exports = {
        {"private", "pem", "sm2-export.key", "", ""},
        {"private", "der", "sm2-export.der", "", ""},
        {"private", "pem", "sm2-export-locked.key", "pw", ""},
        {"private", "der", "sm2-export-aes.der", "pw", "aes-256-cbc"},
        {"public", "pem", "sm2-export.pub", "", ""},
        {"public", "der", "sm2-export-pub.der", "", ""},
    };
    for (const auto& e : exports) {
      std::vector<std::string> args = {
          "export",
          "--type",
          e[0],
          "--encoding",
          e[1],
          "--data",
          "@" + path(e[0] == "private" ? "sm2-hex.key" : "sm2-hex.pub"),
          "--out",
          path(e[2])};
      if (!e[3].empty()) args.insert(args.end(), {"--password-file", path(e[3])});
      if (!e[4].empty()) args.insert(args.end(), {"--cipher", e[4]});
      const CliResult r = run_cli(args);
      ASSERT_EQ(r.status, 0) << r.err;
      add("export --type " + e[0] + " --encoding " + e[1] + (e[3].empty() ? "" : " (encrypted)") +
              (e[4].empty() ? "" : " --cipher " + e[4]),
          "sm2", e[2], e[0] == "private", !e[3].empty(), q);
    }

    // OpenSSL's SM2 keys: the named curve.
    openssl("genpkey -algorithm SM2 -out sm2-genpkey.key");
    const std::string named = openssl_public("sm2-genpkey.key", 32, false);
    add("openssl genpkey -algorithm SM2: PRIVATE KEY PEM, named curve", "sm2", "sm2-genpkey.key",
        true, false, named);
    openssl("pkey -in sm2-genpkey.key -outform DER -out sm2-genpkey.der");
    add("openssl pkey: PRIVATE KEY DER, named curve", "sm2", "sm2-genpkey.der", true, false, named);
    openssl("pkcs8 -topk8 -in sm2-genpkey.key -passout file:pw -out sm2-genpkey-locked.key");
    add("openssl pkcs8 -topk8: ENCRYPTED PRIVATE KEY, named curve", "sm2", "sm2-genpkey-locked.key",
        true, true, named);
    openssl("ec -in sm2-genpkey.key -out sm2-genpkey-sec1.key");
    add("openssl ec: SM2 PRIVATE KEY PEM", "sm2", "sm2-genpkey-sec1.key", true, false, named);
    openssl("ec -in sm2-genpkey.key -des3 -passout file:pw -out sm2-genpkey-sec1-locked.key");
    add("openssl ec -des3: encrypted SM2 PRIVATE KEY PEM", "sm2", "sm2-genpkey-sec1-locked.key",
        true, true, named);
    openssl("pkey -in sm2-genpkey.key -pubout -out sm2-genpkey.pub");
    add("openssl pkey -pubout: PUBLIC KEY PEM, named curve", "sm2", "sm2-genpkey.pub", false, false,
        named);

    // export reads an OpenSSL key file and writes ours.
    const CliResult r = run_cli({"export", "--type", "private", "--encoding", "pem", "--data",
                                 "@" + path("sm2-genpkey-locked.key"), "--password-file",
                                 path("pw"), "--out", path("sm2-reexport.key")});
    ASSERT_EQ(r.status, 0) << r.err;
    add("export of an OpenSSL ENCRYPTED PRIVATE KEY (pass phrase kept)", "sm2", "sm2-reexport.key",
        true, true, named);
  }

  static TempDir* dir_;
  static std::string skip_reason_;
  static std::vector<KeyFile> files_;
};

TempDir* CliKeyFiles::dir_ = nullptr;
std::string CliKeyFiles::skip_reason_;
std::vector<KeyFile> CliKeyFiles::files_;

// Each private key form signs the message; the signature verifies under the
// pair's public key, and OpenSSL verifies the SM2 ones.
TEST_F(CliKeyFiles, EveryPrivateKeyFormSigns) {
  for (const KeyFile& f : files_) {
    if (!f.private_key) continue;
    SCOPED_TRACE(f.curve + ": " + f.label + " (" + f.file + ")");
    ASSERT_FALSE(f.xy.empty());
    std::vector<std::string> args = {
        "sign",   "--curve",   f.curve, "--key", "@" + path(f.file), "--pub", f.xy,
        "--file", path("msg"), "--der", "--out", path("sig.der")};
    if (f.encrypted) args.insert(args.end(), {"--password-file", path("pw")});
    const CliResult s = run_cli(args);
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.err, "");
    const CliResult v = run_cli({"verify", "--curve", f.curve, "--pub", f.xy, "--der", "--sig",
                                 "@" + path("sig.der"), "--file", path("msg")});
    EXPECT_EQ(v.out, "valid\n") << v.err;
    if (f.curve == "sm2") {
      // OpenSSL's SM2 verification, under a public key file made from x || y.
      const CliResult p = run_cli({"export", "--type", "public", "--encoding", "pem", "--data",
                                   f.xy, "--out", path("check.pub"), "--force"});
      ASSERT_EQ(p.status, 0) << p.err;
      EXPECT_EQ(shell(*dir_,
                      "openssl pkeyutl -verify -pubin -inkey check.pub -rawin -digest sm3 "
                      "-pkeyopt distid:1234567812345678 -in msg -sigfile sig.der"),
                0);
    }
  }
  // OpenSSL's verdict means something: the last signature verifies over its
  // message and fails over a changed one.
  write_file(dir_->path() / "msg2", "a message to sign!\n");
  ASSERT_EQ(shell(*dir_,
                  "openssl pkeyutl -verify -pubin -inkey check.pub -rawin -digest sm3 "
                  "-pkeyopt distid:1234567812345678 -in msg -sigfile sig.der"),
            0);
  EXPECT_NE(shell(*dir_,
                  "openssl pkeyutl -verify -pubin -inkey check.pub -rawin -digest sm3 "
                  "-pkeyopt distid:1234567812345678 -in msg2 -sigfile sig.der"),
            0);
}

// Each public key form gives the same key as x || y in hex: Z over it agrees.
TEST_F(CliKeyFiles, EveryPublicKeyFormReadsTheSameKey) {
  for (const KeyFile& f : files_) {
    if (f.private_key) continue;
    SCOPED_TRACE(f.curve + ": " + f.label + " (" + f.file + ")");
    const CliResult from_hex_key = run_cli({"z", "--curve", f.curve, "--pub", f.xy});
    const CliResult from_file = run_cli({"z", "--curve", f.curve, "--pub", "@" + path(f.file)});
    ASSERT_EQ(from_hex_key.status, 0) << from_hex_key.err;
    EXPECT_EQ(from_file.status, 0) << from_file.err;
    EXPECT_EQ(from_file.out, from_hex_key.out);
  }
}

// Standard input gives a key as a file does.
TEST_F(CliKeyFiles, KeysFromStandardInput) {
  for (const char* file : {"sm2-genpkey.key", "ecc512-pkcs8.der", "sm2-hex.key"}) {
    SCOPED_TRACE(file);
    const KeyFile& f = *std::find_if(files_.begin(), files_.end(),
                                     [&](const KeyFile& k) { return k.file == file; });
    const CliResult s =
        run_cli({"sign", "--curve", f.curve, "--key", "@-", "--pub", f.xy, "--text", "from stdin"},
                read_file(dir_->path() / f.file));
    ASSERT_EQ(s.status, 0) << s.err;
    const CliResult v = run_cli({"verify", "--curve", f.curve, "--pub", "@-", "--sig",
                                 s.out.substr(0, s.out.size() - 1), "--text", "from stdin"},
                                f.xy + "\n");
    EXPECT_EQ(v.out, "valid\n") << v.err;
  }
}

// Key files that cannot serve: exit 2, one line naming the option and the problem.
TEST_F(CliKeyFiles, RefusedKeyFilesNameTheOption) {
  const std::string sm2_xy = std::find_if(files_.begin(), files_.end(), [](const KeyFile& k) {
                               return k.file == "sm2-keygen.pub";
                             })->xy;
  // A certificate (PEM and DER), a key on another curve, another algorithm's
  // key, cut and damaged files, a pass phrase that is wrong.
  ASSERT_EQ(run_cli({"req", "--key", "@" + path("sm2-keygen.key"), "--pub", sm2_xy, "--cn", "x",
                     "--out", path("x.req")})
                .status,
            0);
  ASSERT_EQ(run_cli({"cert", "root", "--key", "@" + path("sm2-keygen.key"), "--pub", sm2_xy,
                     "--req", "@" + path("x.req"), "--out", path("cert.der")})
                .status,
            0);
  ASSERT_EQ(run_cli({"cert", "root", "--key", "@" + path("sm2-keygen.key"), "--pub", sm2_xy,
                     "--req", "@" + path("x.req"), "--pem", "--out", path("cert.pem")})
                .status,
            0);
  ASSERT_EQ(shell(*dir_,
                  "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 "
                  "-out p256.key && openssl pkey -in p256.key -pubout -out p256.pub"),
            0);
  ASSERT_EQ(shell(*dir_, "openssl genpkey -algorithm ED25519 -out ed25519.key"), 0);
  const std::string pem = read_file(dir_->path() / "sm2-keygen.key");
  write_file(dir_->path() / "cut.key", pem.substr(0, pem.size() / 2));
  const std::string der = read_file(dir_->path() / "sm2-pkcs8.der");
  write_file(dir_->path() / "cut.der", der.substr(0, der.size() - 7));
  std::string damaged = pem;
  damaged[damaged.find('\n') + 5] = '!';
  write_file(dir_->path() / "damaged.key", damaged);
  write_file(dir_->path() / "odd.key", std::string(63, 'a') + "\n");
  write_file(dir_->path() / "label.key",
             "-----BEGIN RSA PRIVATE KEY-----\nMAMCAQU=\n"
             "-----END RSA PRIVATE KEY-----\n");
  write_file(dir_->path() / "wrong-pw", "not the pass phrase\n");
  write_file(dir_->path() / "long-pw", std::string(1024, 'p') + "\n");
  make_owner_only(*dir_);

  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> needles;
    std::string input = {};
  };
  const std::string e(64, 'A');
  auto key = [&](const std::string& curve, const std::string& file) {
    return std::vector<std::string>{"sign", "--curve", curve, "--key", "@" + path(file), "--e", e};
  };
  auto plus = [](std::vector<std::string> a, std::vector<std::string> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<Case> cases = {
      {plus(key("sm2", "sm2-keygen-locked.key"), {"--password-file", path("wrong-pw")}),
       {"--key", "wrong pass phrase"}},
      {plus(key("ecc512", "ecc512-pkcs8-locked.key"), {"--password-file", path("wrong-pw")}),
       {"--key", "wrong pass phrase"}},
      {plus(key("sm2", "sm2-sec1-locked.key"), {"--password-stdin"}),
       {"--key", "wrong pass phrase"},
       "not it\n"},
      {key("sm2", "sm2-genpkey-locked.key"), {"--key", "encrypted", "--password-file"}},
      {key("ecc512", "ecc512-keygen-locked.key"), {"--key", "encrypted"}},
      {plus(key("sm2", "sm2-keygen-locked.key"), {"--password-file", path("long-pw")}),
       {"--password-file", "1024"}},
      {plus(key("sm2", "sm2-keygen-locked.key"), {"--password-stdin"}),
       {"--password-stdin", "1024"},
       std::string(3000, 'p') + "\n"},
      {key("sm2", "ecc512-keygen.key"), {"--key", "ecc512", "sm2"}},
      {key("ecc512", "sm2-genpkey.key"), {"--key", "sm2", "ecc512"}},
      {key("ecc512", "sm2-export.der"), {"--key", "sm2", "ecc512"}},
      {{"verify", "--curve", "ecc512", "--pub", "@" + path("sm2-genpkey.pub"), "--sig", e, "--e",
        e},
       {"--pub", "sm2", "ecc512"}},
      {{"export", "--type", "private", "--encoding", "pem", "--data",
        "@" + path("ecc512-keygen.key"), "--out", path("never.key")},
       {"--data", "ecc512", "sm2"}},
      {key("sm2", "cut.key"), {"--key", "cut.key"}},
      {key("sm2", "cut.der"), {"--key", "cut.der"}},
      {key("sm2", "damaged.key"), {"--key", "damaged.key"}},
      {key("sm2", "cert.pem"), {"--key", "certificate"}},
      {key("sm2", "cert.der"), {"--key", "certificate"}},
      // A certificate gives its key, which must be on the command's curve.
      {{"z", "--curve", "ecc512", "--pub", "@" + path("cert.der")},
       {"--pub", "certificate", "--curve sm2"}},
      {{"z", "--pub", "@" + path("x.req")}, {"--pub", "request"}},
      {key("sm2", "sm2-keygen.pub"), {"--key", "public key"}},
      {{"encrypt", "--pub", "@" + path("sm2-keygen.key"), "--text", "m"}, {"--pub", "private key"}},
      {key("sm2", "p256.key"), {"--key", "prime256v1", "neither sm2 nor ecc512"}},
      {{"z", "--pub", "@" + path("p256.pub")}, {"--pub", "neither sm2 nor ecc512"}},
      {key("sm2", "ed25519.key"), {"--key", "not an elliptic-curve key"}},
      {key("sm2", "odd.key"), {"--key", "odd number of hex digits"}},
      {key("sm2", "label.key"), {"--key", "RSA PRIVATE KEY"}},
      {{"keyx", "--role", "initiator", "--key", "@" + path("sm2-keygen.key"), "--pub", sm2_xy,
        "--temp-key", "@" + path("ecc512-raw.key"), "--temp-pub", sm2_xy, "--peer-pub", sm2_xy,
        "--peer-temp-pub", sm2_xy},
       {"--temp-key", "64 bytes"}},
      {{"decrypt", "--key", "@" + path("sm2-pkcs8-locked.der"), "--hex", std::string(300, 'A')},
       {"--key", "encrypted"}},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    const CliResult r = run_cli(c.args, c.input);
    for (const std::string& needle : c.needles) EXPECT_TRUE(is_usage_error(r, needle));
  }
  EXPECT_FALSE(fs::exists(dir_->path() / "never.key"));
}

// A private key file that others may read or change works, with one warning
// line that says which; an owner-only one, and any public key file, get none.
TEST_F(CliKeyFiles, PrivateKeyFilesOthersMayReadOrChangeGetAWarning) {
  const KeyFile& f = *std::find_if(files_.begin(), files_.end(),
                                   [](const KeyFile& k) { return k.file == "sm2-keygen.key"; });
  struct Case {
    unsigned mode;
    const char* warning;  // what follows "is "; null: no warning
  };
  const Case cases[] = {
      {0600, nullptr},
      {0400, nullptr},
      {0620, "writable by others (mode 0620)"},
      {0602, "writable by others (mode 0602)"},
      {0640, "readable by others (mode 0640)"},
      {0604, "readable by others (mode 0604)"},
      {0644, "readable by others (mode 0644)"},
      {0666, "readable and writable by others (mode 0666)"},
  };
  const std::string start = "lumetra: warning: --key: '" + path(f.file) + "' is ";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.mode);
    ASSERT_EQ(::chmod(path(f.file).c_str(), c.mode), 0);
    const CliResult r = run_cli({"sign", "--key", "@" + path(f.file), "--e", std::string(64, 'B')});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.size(), 129u);
    if (c.warning != nullptr) {
      EXPECT_EQ(r.err, start + c.warning + "; make it owner-only with chmod 600\n");
    } else {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(r.key_warning, "");
  }
  ASSERT_EQ(::chmod(path(f.file).c_str(), 0600), 0);
  ASSERT_EQ(::chmod(path("sm2-keygen.pub").c_str(), 0666), 0);
  const CliResult r = run_cli({"z", "--pub", "@" + path("sm2-keygen.pub")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(::chmod(path("sm2-keygen.pub").c_str(), 0644), 0);
}

// An owner-only key file in a folder that others can change can be replaced
// by them: one warning line. A sticky folder (as /tmp) protects the caller's
// own file; the folder reached through a link counts as well as the one
// named.
TEST(CliKeyWarnings, KeyFilesInFoldersOthersCanChangeGetAWarning) {
  TempDir dir;
  const CliResult kg = run_cli({"keygen", "--out", dir.file("k.key")});
  ASSERT_EQ(kg.status, 0) << kg.err;
  const std::string key = read_file(dir.path() / "k.key");
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    unsigned folder_mode;
    bool foreign_file;    // the file belongs to uid 65534 (root only)
    bool foreign_folder;  // the folder belongs to uid 65534 (root only)
    const char* warning;  // a part of the warning; null: no warning
  };
  const Case cases[] = {
      {"owner-only", 0700, false, false, nullptr},
      {"readable", 0755, false, false, nullptr},
      {"group-writable", 0775, false, false, "in a folder others can write"},
      {"world-writable", 0777, false, false, "in a folder others can write"},
      {"sticky-own-file", 01777, false, false, nullptr},
      {"sticky-group-writable", 01770, false, false, nullptr},
      {"sticky-other-users-file", 01777, true, false, "owned by uid 65534, who can replace it"},
      {"other-users-folder", 0755, false, true, "in a folder that belongs to uid 65534"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if ((c.foreign_file || c.foreign_folder) && !root) continue;
    const fs::path folder = dir.path() / c.name;
    fs::create_directory(folder);
    write_file(folder / "k.key", key);
    ASSERT_EQ(::chmod((folder / "k.key").c_str(), 0600), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
    if (c.foreign_file) {
      ASSERT_EQ(::chown((folder / "k.key").c_str(), 65534, 65534), 0);
    }
    if (c.foreign_folder) {
      ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    }
    const CliResult r = run_cli({"sign", "--key", "@" + (folder / "k.key").string(), "--e", "00"});
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.warning == nullptr) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(
          r.err.rfind("lumetra: warning: --key: '" + (folder / "k.key").string() + "' is ", 0), 0u)
          << r.err;
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }

  // A link in a safe folder to a key in a folder others can write, and a
  // link in such a folder to a key in a safe one: both warn, naming the
  // folder that others can write.
  const fs::path safe = dir.path() / "readable";
  const fs::path open = dir.path() / "world-writable";
  fs::create_symlink(open / "k.key", safe / "to-open.key");
  fs::create_symlink(safe / "k.key", open / "to-safe.key");
  for (const fs::path& link : {safe / "to-open.key", open / "to-safe.key"}) {
    SCOPED_TRACE(link.string());
    const CliResult r = run_cli({"sign", "--key", "@" + link.string(), "--e", "00"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("in a folder others can write ('" + open.string() + "', mode 0777)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  for (const Case& c : cases) {
    std::error_code ignored;
    fs::permissions(dir.path() / c.name, fs::perms::owner_all, fs::perm_options::add, ignored);
  }
}

// A private key typed as hex is in the process list for every user: one
// warning per run naming the first such option, whatever the command does
// next; none for a key given as @FILE.
TEST(CliKeyWarnings, AHexPrivateKeyOnTheCommandLineWarnsOncePerRun) {
  TempDir dir;
  const CliResult kg = run_cli({"keygen"});
  ASSERT_EQ(kg.status, 0) << kg.err;
  const std::map<std::string, std::string> k = named_lines(kg.out);
  const std::string d = k.at("private");
  const std::string xy = k.at("public");
  ASSERT_EQ(run_cli({"keygen", "--out", dir.file("k.key"), "--pub-out", dir.file("k.pub")}).status,
            0);
  const auto warning = [](const std::string& option) {
    return "lumetra: warning: " + option + kKeyOnCommandLine + "; keep it in a file: " + option +
           " @FILE\n";
  };
  struct Case {
    std::vector<std::string> args;
    std::string option;  // named by the warning; empty: no warning
    int status;
  };
  const std::vector<Case> cases = {
      {{"sign", "--key", d, "--e", "00"}, "--key", 0},
      {{"sign", "--key", "@" + dir.file("k.key"), "--e", "00"}, "", 0},
      // Two keys in hex, one warning.
      {{"keyx", "--role", "initiator", "--key", d, "--pub", xy, "--temp-key", d, "--temp-pub", xy,
        "--peer-pub", xy, "--peer-temp-pub", xy},
       "--key",
       0},
      {{"keyx", "--role", "initiator", "--key", "@" + dir.file("k.key"), "--pub",
        "@" + dir.file("k.pub"), "--temp-key", d, "--temp-pub", xy, "--peer-pub", xy,
        "--peer-temp-pub", xy},
       "--temp-key",
       0},
      // Run twice (in-process, then the binary) into the same file.
      {{"export", "--type", "private", "--encoding", "der", "--data", d, "--force", "--out",
        dir.file("out.der")},
       "--data",
       0},
      // The command fails after the key was taken: the warning, then the error.
      {{"decrypt", "--key", d, "--hex", "00"}, "--key", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.option);
    for (const CliResult& r : {run_cli(c.args), run_exe(c.args)}) {
      EXPECT_EQ(r.status, c.status) << r.err;
      EXPECT_EQ(r.key_warning, c.option.empty() ? std::string() : warning(c.option));
      // No second warning left behind in the rest of standard error.
      EXPECT_EQ(r.err.find(kKeyOnCommandLine), std::string::npos) << r.err;
      if (c.status == 0) {
        EXPECT_EQ(r.err, "");
      }
    }
  }
}

// ---------------------------------------------------------------------------
// keygen --out

TEST(CliKeygenFiles, WritesOwnerOnlyPemKeyFilesOnBothCurves) {
  TempDir dir;
  const mode_t old_mask = ::umask(022);
  for (const char* curve : {"sm2", "ecc512"}) {
    SCOPED_TRACE(curve);
    const std::string key = dir.file(std::string(curve) + ".key");
    const std::string pub = dir.file(std::string(curve) + ".pub");
    const CliResult r = run_cli({"keygen", "--curve", curve, "--out", key, "--pub-out", pub});
    ASSERT_EQ(r.status, 0) << r.err;
    // Only the public key is printed.
    const auto lines = named_lines(r.out);
    EXPECT_EQ(lines.size(), 1u) << r.out;
    const std::string xy = lines.count("public") ? lines.at("public") : "";
    EXPECT_EQ(xy.size(), 4 * width_of(curve));
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(pub.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(read_file(key).rfind("-----BEGIN EC PRIVATE KEY-----\n", 0), 0u);
    EXPECT_EQ(read_file(pub).rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
    // OpenSSL finds the key consistent: d and [d]G on the file's own curve.
    EXPECT_EQ(shell(dir, "openssl ec -in " + shell_quote(key) + " -check -noout"), 0);
    // The key signs; the printed public key verifies.
    const CliResult s =
        run_cli({"sign", "--curve", curve, "--key", "@" + key, "--pub", "@" + pub, "--text", "m"});
    ASSERT_EQ(s.status, 0) << s.err;
    const CliResult v = run_cli({"verify", "--curve", curve, "--pub", xy, "--sig",
                                 s.out.substr(0, s.out.size() - 1), "--text", "m"});
    EXPECT_EQ(v.out, "valid\n") << v.err;
  }
  ::umask(old_mask);

  // Encrypted with a pass phrase of the longest length a key file takes.
  write_file(dir.path() / "pw", std::string(1023, 'q') + "\r\n");
  CliResult r =
      run_cli({"keygen", "--out", dir.file("locked.key"), "--password-file", dir.file("pw")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      read_file(dir.path() / "locked.key").rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----\n", 0), 0u);
  r = run_cli({"sign", "--key", "@" + dir.file("locked.key"), "--password-file", dir.file("pw"),
               "--e", "00"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(shell(dir, "openssl ec -in locked.key -passin file:pw -check -noout"), 0);

  // "--out -": the key file on standard output, nothing else.
  r = run_cli({"keygen", "--curve", "ecc512", "--out", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("-----BEGIN EC PRIVATE KEY-----\n", 0), 0u);
  EXPECT_EQ(r.out.find("public="), std::string::npos);
}

TEST(CliKeygenFiles, Refusals) {
  TempDir dir;
  write_file(dir.path() / "empty-pw", "\n");
  write_file(dir.path() / "pw", "phrase\n");
  struct Case {
    std::vector<std::string> args;
    std::string needle;
  };
  const std::vector<Case> cases = {
      {{"keygen", "--out", dir.file("a"), "--pub-out", dir.file("a")}, "--pub-out"},
      {{"keygen", "--password-file", dir.file("pw")}, "--password-file"},
      {{"keygen", "--out", dir.file("a"), "--password-file", dir.file("empty-pw")},
       "--password-file"},
      {{"keygen", "--out", dir.file("missing/a")}, "--out"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(is_usage_error(run_cli(c.args), c.needle)) << c.needle;
  }
  std::vector<std::string> names = dir.entries();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"empty-pw", "pw"}));
}

// A pass phrase is a C string to the key-file encoders: one with a NUL byte
// would encrypt under its first part (or not at all), so it is refused
// wherever it is read, from a file or from standard input. An empty one
// cannot encrypt. Nothing is written.
TEST(CliPassPhrases, NulBytesAnywhereAndEmptyPhrasesForEncryptionAreRefused) {
  TempDir dir;
  write_file(dir.path() / "pw", "phrase\n");
  ASSERT_EQ(run_exe({"keygen", "--out", dir.file("locked.key"), "--password-file", dir.file("pw")})
                .status,
            0);
  write_file(dir.path() / "nul-pw", std::string("phr\0ase\n", 8));
  write_file(dir.path() / "leading-nul-pw", std::string("\0phrase\n", 8));
  write_file(dir.path() / "empty-pw", "\n");
  const std::string d(64, '1');
  const std::string nul_line("phr\0ase\n", 8);
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string needle;
  };
  const std::string nul = ": the pass phrase holds a NUL byte; it cannot be used";
  const std::string locked = "@" + dir.file("locked.key");
  const std::vector<Case> cases = {
      {{"keygen", "--out", dir.file("new.key"), "--password-file", dir.file("nul-pw")},
       "",
       "--password-file" + nul},
      {{"keygen", "--out", dir.file("new.key"), "--password-file", dir.file("leading-nul-pw")},
       "",
       "--password-file" + nul},
      {{"keygen", "--out", dir.file("new.key"), "--password-stdin"},
       nul_line,
       "--password-stdin" + nul},
      {{"keygen", "--out", dir.file("new.key"), "--password-stdin"},
       "\n",
       "--password-stdin: the pass phrase is empty"},
      {{"export", "--type", "private", "--encoding", "pem", "--data", d, "--out",
        dir.file("new.pem"), "--password-file", dir.file("nul-pw")},
       "",
       "--password-file" + nul},
      {{"export", "--type", "private", "--encoding", "pem", "--data", d, "--out",
        dir.file("new.pem"), "--password-stdin"},
       nul_line,
       "--password-stdin" + nul},
      {{"export", "--type", "private", "--encoding", "pem", "--data", d, "--out",
        dir.file("new.pem"), "--password-file", dir.file("empty-pw")},
       "",
       "--password-file: the pass phrase is empty"},
      // Opening an encrypted key file.
      {{"export", "--type", "private", "--encoding", "der", "--data", locked, "--out",
        dir.file("new.der"), "--password-file", dir.file("nul-pw")},
       "",
       "--password-file" + nul},
      {{"sign", "--key", locked, "--password-file", dir.file("nul-pw"), "--e", "00"},
       "",
       "--password-file" + nul},
      {{"sign", "--key", locked, "--password-stdin", "--e", "00"},
       nul_line,
       "--password-stdin" + nul},
      {{"decrypt", "--key", locked, "--password-file", dir.file("leading-nul-pw"), "--hex",
        std::string(200, 'A')},
       "",
       "--password-file" + nul},
      {{"decrypt", "--key", locked, "--password-stdin", "--hex", std::string(200, 'A')},
       nul_line,
       "--password-stdin" + nul},
      {{"show", "--password-file", dir.file("nul-pw"), dir.file("locked.key")},
       "",
       "--password-file" + nul},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args.back());
    for (const CliResult& r : {run_cli(c.args, c.input), run_exe(c.args, c.input)}) {
      EXPECT_TRUE(is_usage_error(r, c.needle));
    }
  }
  std::vector<std::string> names = dir.entries();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"empty-pw", "leading-nul-pw", "locked.key", "nul-pw", "pw"}))
      << "a file was written";
}

// Key files are read as DER only. Each form (SEC 1, PKCS #8 plain and
// encrypted, SubjectPublicKeyInfo), as DER and as PEM, is changed into
// encodings that BER or a lax reader takes: an indefinite or overlong
// length, a byte after the structure, a negative or wrong version. Each is
// refused with one line naming the option, and the unchanged file is read.
namespace ber {

// The header length and contents of the DER element at the start of |der|.
std::pair<std::size_t, std::size_t> outer(const std::string& der) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(der.at(i)); };
  if (b(1) < 0x80) return {2, b(1)};
  const std::size_t n = b(1) & 0x7F;
  std::size_t length = 0;
  for (std::size_t i = 0; i < n; ++i) length = (length << 8) | b(2 + i);
  return {2 + n, length};
}

std::string length_octets(std::size_t length, std::size_t octets) {
  std::string out(1, static_cast<char>(0x80 | octets));
  for (std::size_t i = octets; i > 0; --i)
    out += static_cast<char>((length >> (8 * (i - 1))) & 0xFF);
  return out;
}

std::string indefinite(const std::string& der) {
  const auto [header, length] = outer(der);
  return der.substr(0, 1) + "\x80" + der.substr(header, length) + std::string(2, '\0');
}

std::string overlong(const std::string& der) {
  const auto [header, length] = outer(der);
  return der.substr(0, 1) + length_octets(length, 3) + der.substr(header);
}

std::string trailing(const std::string& der) { return der + std::string(1, '\0'); }

// The version INTEGER (02 01 vv) right after the outer header set to |v|.
std::string version(const std::string& der, unsigned char v) {
  std::string out = der;
  const std::size_t at = outer(der).first;
  EXPECT_EQ(out.substr(at, 2), std::string("\x02\x01", 2));
  out[at + 2] = static_cast<char>(v);
  return out;
}

std::string pem(const std::string& der, const std::string& label) {
  std::string b64(4 * ((der.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                reinterpret_cast<const unsigned char*>(der.data()),
                                static_cast<int>(der.size()));
  b64.resize(static_cast<std::size_t>(n));
  std::string text = "-----BEGIN " + label + "-----\n";
  for (std::size_t i = 0; i < b64.size(); i += 64) text += b64.substr(i, 64) + "\n";
  return text + "-----END " + label + "-----\n";
}

// An EncryptedPrivateKeyInfo whose encrypted contents are |plain|, with the
// algorithm (salt, IV, iterations) of |sealed|.
std::string reseal(const std::string& sealed_der, const std::string& plain,
                   const std::string& phrase) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(sealed_der.data());
  X509_SIG* sig = d2i_X509_SIG(nullptr, &p, static_cast<long>(sealed_der.size()));
  EXPECT_NE(sig, nullptr);
  if (sig == nullptr) return {};
  X509_ALGOR* algorithm = nullptr;
  ASN1_OCTET_STRING* data = nullptr;
  X509_SIG_getm(sig, &algorithm, &data);
  unsigned char* out = nullptr;
  int out_length = 0;
  EXPECT_NE(
      PKCS12_pbe_crypt_ex(algorithm, phrase.data(), static_cast<int>(phrase.size()),
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size()), &out, &out_length, 1, nullptr, nullptr),
      nullptr);
  ASN1_OCTET_STRING_set(data, out, out_length);
  OPENSSL_free(out);
  unsigned char* der = nullptr;
  const int n = i2d_X509_SIG(sig, &der);
  std::string result(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  X509_SIG_free(sig);
  return result;
}

}  // namespace ber

TEST(CliKeyFilesDer, BerEncodingsAndWrongVersionsAreRefused) {
  TempDir dir;
  if (shell(dir, "openssl version") != 0) GTEST_SKIP() << "the openssl program is not available";
  write_file(dir.path() / "pw", std::string(kPassPhrase) + "\n");
  // The forms, as DER, made by lumetra and OpenSSL.
  ASSERT_EQ(run_exe({"keygen", "--out", dir.file("k.pem"), "--pub-out", dir.file("k.pub")}).status,
            0);
  ASSERT_EQ(run_exe({"export", "--type", "private", "--encoding", "der", "--data",
                     "@" + dir.file("k.pem"), "--out", dir.file("sec1.der")})
                .status,
            0);
  ASSERT_EQ(run_exe({"export", "--type", "public", "--encoding", "der", "--data",
                     "@" + dir.file("k.pub"), "--out", dir.file("spki.der")})
                .status,
            0);
  ASSERT_EQ(shell(dir,
                  "openssl genpkey -algorithm SM2 -out g.pem && "
                  "openssl pkcs8 -topk8 -nocrypt -in g.pem -outform DER -out p8.der && "
                  "openssl pkcs8 -topk8 -in g.pem -outform DER -out p8e.der -passout file:pw"),
            0);
  const std::string sec1 = read_file(dir.path() / "sec1.der");
  const std::string p8 = read_file(dir.path() / "p8.der");
  const std::string p8e = read_file(dir.path() / "p8e.der");
  const std::string spki = read_file(dir.path() / "spki.der");

  struct Form {
    const char* name;
    std::string der;
    const char* label;
    bool private_key;
    bool encrypted;
  };
  const Form good[] = {
      {"sec1", sec1, "EC PRIVATE KEY", true, false},
      {"pkcs8", p8, "PRIVATE KEY", true, false},
      {"pkcs8-encrypted", p8e, "ENCRYPTED PRIVATE KEY", true, true},
      {"spki", spki, "PUBLIC KEY", false, false},
  };
  // The decrypted contents of the encrypted form, to change and seal again.
  const std::string inner = p8;  // OpenSSL sealed this very PrivateKeyInfo
  std::vector<Form> bad;
  for (const Form& f : good) {
    bad.push_back(
        {"indefinite length", ber::indefinite(f.der), f.label, f.private_key, f.encrypted});
    bad.push_back({"overlong length", ber::overlong(f.der), f.label, f.private_key, f.encrypted});
    bad.push_back({"byte after it", ber::trailing(f.der), f.label, f.private_key, f.encrypted});
  }
  bad.push_back({"sec1 negative version", ber::version(sec1, 0xFF), "EC PRIVATE KEY", true, false});
  bad.push_back({"sec1 version 0", ber::version(sec1, 0x00), "EC PRIVATE KEY", true, false});
  bad.push_back({"sec1 version 2", ber::version(sec1, 0x02), "EC PRIVATE KEY", true, false});
  bad.push_back({"pkcs8 negative version", ber::version(p8, 0xFF), "PRIVATE KEY", true, false});
  bad.push_back({"pkcs8 version 2", ber::version(p8, 0x02), "PRIVATE KEY", true, false});
  bad.push_back({"sealed indefinite PrivateKeyInfo",
                 ber::reseal(p8e, ber::indefinite(inner), kPassPhrase), "ENCRYPTED PRIVATE KEY",
                 true, true});
  bad.push_back({"sealed overlong PrivateKeyInfo",
                 ber::reseal(p8e, ber::overlong(inner), kPassPhrase), "ENCRYPTED PRIVATE KEY", true,
                 true});
  bad.push_back({"sealed PrivateKeyInfo of version -1",
                 ber::reseal(p8e, ber::version(inner, 0xFF), kPassPhrase), "ENCRYPTED PRIVATE KEY",
                 true, true});

  const auto run = [&](const Form& f, const std::string& file) {
    std::vector<std::string> args;
    if (f.private_key) {
      args = {"sign", "--key", "@" + file, "--e", "00"};
      if (f.encrypted) args.insert(args.end(), {"--password-file", dir.file("pw")});
    } else {
      args = {"z", "--pub", "@" + file};
    }
    return run_cli(args);
  };
  for (const Form& f : good) {
    for (const bool as_pem : {false, true}) {
      SCOPED_TRACE(std::string(f.name) + (as_pem ? " as PEM" : " as DER"));
      const std::string file = dir.file(std::string("good-") + f.name + (as_pem ? ".pem" : ".der"));
      write_file(file, as_pem ? ber::pem(f.der, f.label) : f.der);
      ::chmod(file.c_str(), 0600);
      const CliResult r = run(f, file);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
    }
  }
  int n = 0;
  for (const Form& f : bad) {
    for (const bool as_pem : {false, true}) {
      SCOPED_TRACE(std::string(f.label) + ", " + f.name + (as_pem ? " as PEM" : " as DER"));
      const std::string file = dir.file("bad-" + std::to_string(n++));
      write_file(file, as_pem ? ber::pem(f.der, f.label) : f.der);
      ::chmod(file.c_str(), 0600);
      const CliResult r = run(f, file);
      EXPECT_TRUE(is_usage_error(r, f.private_key ? "--key" : "--pub"));
    }
  }
  // show refuses them too.
  const CliResult shown = run_cli({"show", dir.file("bad-0")});
  EXPECT_TRUE(is_usage_error(shown, "not DER"));
}

// ---------------------------------------------------------------------------
// Bounded parameter files

TEST(CliParameterFiles, AreReadUpTo1MiB) {
  TempDir dir;
  constexpr std::size_t kMiB = 1024 * 1024;
  write_file(dir.path() / "exact", std::string(kMiB, '\x01'));
  write_file(dir.path() / "over", std::string(kMiB + 1, '\x01'));
  make_owner_only(dir);
  // 1 MiB is read (and then is no key); one byte more is refused as too large.
  CliResult r = run_cli({"sign", "--key", "@" + dir.file("exact"), "--e", "00"});
  EXPECT_TRUE(is_usage_error(r, "1048576 bytes"));
  r = run_cli({"sign", "--key", "@" + dir.file("over"), "--e", "00"});
  EXPECT_TRUE(is_usage_error(r, "--key"));
  EXPECT_TRUE(is_usage_error(r, "more than 1 MiB"));
  r = run_cli(
      {"verify", "--pub", std::string(128, '1'), "--sig", "@" + dir.file("over"), "--e", "00"});
  EXPECT_TRUE(is_usage_error(r, "--sig"));
  EXPECT_TRUE(is_usage_error(r, "more than 1 MiB"));
  r = run_cli({"sign", "--key", "@-", "--e", "00"}, std::string(kMiB + 1, '\x01'));
  EXPECT_TRUE(is_usage_error(r, "standard input holds more than 1 MiB"));
}

// A FIFO whose writer never stops: the read ends at the bound, and the writer
// finds its reader gone.
TEST(CliParameterFiles, AnEndlessFifoFailsAtOnce) {
  TempDir dir;
  const std::string fifo = dir.file("endless");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    static char zeros[65536];
    // 64 MiB at most, so that a reader without a bound ends the test too.
    for (int i = 0; fd >= 0 && i < 1024; ++i) {
      if (::write(fd, zeros, sizeof zeros) < 0) ::_exit(3);
    }
    ::_exit(0);
  }
  const CliResult r = run_cli({"sign", "--key", "@" + fifo, "--e", "00"});
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(is_usage_error(r, "more than 1 MiB"));
  // The writer was cut off long before its 64 MiB.
  EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) ||
              (WIFEXITED(status) && WEXITSTATUS(status) == 3))
      << "writer status " << status;
}

// Standard input serves one purpose: a key, a pass phrase or the data.
TEST(CliParameterFiles, StandardInputServesOnePurpose) {
  TempDir dir;
  write_file(dir.path() / "pw", "phrase\n");
  const CliResult kg =
      run_cli({"keygen", "--out", dir.file("k.key"), "--pub-out", dir.file("k.pub")});
  ASSERT_EQ(kg.status, 0) << kg.err;
  const std::string xy = named_lines(kg.out).at("public");
  ASSERT_EQ(run_cli({"keygen", "--out", dir.file("locked.key"), "--pub-out", dir.file("locked.pub"),
                     "--password-file", dir.file("pw")})
                .status,
            0);
  const std::string key = read_file(dir.path() / "k.key");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string needle;
  };
  const std::vector<Case> cases = {
      {{"sign", "--key", "@-", "--pub", "@" + dir.file("k.pub")}, key, "already read for --key"},
      {{"sign", "--key", "@" + dir.file("locked.key"), "--password-stdin", "--pub",
        "@" + dir.file("locked.pub")},
       "phrase\nmessage",
       "already read for --password-stdin"},
      {{"sign", "--key", "@-", "--password-stdin", "--e", "00"},
       read_file(dir.path() / "locked.key"),
       "--password-stdin: standard input is already read for --key"},
      {{"verify", "--pub", "@-", "--sig", "@-", "--e", "00"}, xy, "--sig"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(is_usage_error(run_cli(c.args, c.input), c.needle)) << c.needle;
  }
  // One purpose each is fine: the pass phrase on standard input, the key in a
  // file; or the key on standard input. The real binary reads standard input
  // without a buffer of its own.
  const CliResult ok = run_cli(
      {"sign", "--key", "@" + dir.file("locked.key"), "--password-stdin", "--e", "00"}, "phrase\n");
  EXPECT_EQ(ok.status, 0) << ok.err;
#ifdef LUMETRA_CLI_EXE
  const CliResult by_exe = run_exe(
      {"sign", "--key", "@" + dir.file("locked.key"), "--password-stdin", "--e", "00"}, "phrase\n");
  EXPECT_EQ(by_exe.status, 0) << by_exe.err;
  const CliResult key_by_exe = run_exe({"sign", "--key", "@-", "--pub", xy, "--text", "m"}, key);
  ASSERT_EQ(key_by_exe.status, 0) << key_by_exe.err;
  const CliResult checked =
      run_exe({"verify", "--pub", "@" + dir.file("k.pub"), "--sig",
               key_by_exe.out.substr(0, key_by_exe.out.size() - 1), "--text", "m"});
  EXPECT_EQ(checked.out, "valid\n") << checked.err;
#endif
}

// ---------------------------------------------------------------------------
// Secrets

// A key typed on the command line in a wrong place is never repeated in the
// error message, in any case and not even in part.
TEST(CliSecrets, ErrorMessagesNeverRepeatAKey) {
  TempDir dir;
  const CliResult kg = run_cli({"keygen"});
  ASSERT_EQ(kg.status, 0);
  const std::string k = named_lines(kg.out).at("private");
  const std::string lk = lower(k);
  struct Case {
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {{"sign", "--key", k, "--e", "00", "extra" + k}},
      {{"sign", "--key", k, "--e", "00", k}},
      {{"sign", k}},
      {{"sign", "--curve", k, "--key", k, "--e", "00"}},
      {{"sign", "--key=" + k, "--kye=" + lk, "--e", "00"}},
      {{"sign", "--key", k, "--key", lk, "--e", "00"}},
      {{"decrypt", "--key", lk, "--hex", "00", "--text", k}},
      {{"keyx", "--role", k, "--key", k}},
      {{"keyx", "--role", "initiator", "--key", k, "--pub", k, "--temp-key", k, "--temp-pub", k,
        "--peer-pub", k, "--peer-temp-pub", k, "--key-length", k}},
      {{"export", "--type", k, "--encoding", "der", "--data", k, "--out", dir.file("x")}},
      {{"export", "--type", "private", "--encoding", lk, "--data", k, "--out", dir.file("x")}},
      {{"hash", "--alg", k, "--text", "a"}},
      {{"cert", "root", "--key", k, "--pub", k, "--req", "00", "--days", k}},
      {{"cert", "user", "--key", k, "--pub", k, "--req", "00", "--root-cert", "00", "--usage", k}},
      {{"req", "--key", k, "--pub", k, "--cn", "x", "--country", k}},
      {{k}},
      {{"hex", lk}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += (a.size() > 20 ? "<key>" : a) + " ";
    SCOPED_TRACE(line);
    const CliResult r = run_cli(c.args);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    const std::string err = upper(r.err);
    for (std::size_t at = 0; at + 17 <= k.size(); ++at) {
      ASSERT_EQ(err.find(k.substr(at, 17)), std::string::npos) << r.err;
    }
  }
  EXPECT_TRUE(dir.entries().empty());
  // The message still names the problem and the option; the value given
  // to the mistyped option is left out, a stray value shows as its length.
  const CliResult r = run_cli({"sign", "--key", k, "--e", "00", "--kye=" + k});
  EXPECT_TRUE(is_usage_error(r, "--kye: unknown option for 'lumetra sign'"));
  EXPECT_EQ(upper(r.err).find(k.substr(0, 17)), std::string::npos) << r.err;
#ifdef LUMETRA_CLI_EXE
  const CliResult exe = run_exe({"verify", "--pub", "00", "--sig", "00", "--e", "00", k});
  EXPECT_TRUE(is_usage_error(exe, "unexpected argument '<a 64-character value>'"));
  EXPECT_EQ(upper(exe.err).find(k), std::string::npos) << exe.err;
  // sign takes files after its options: a key there is refused beside --e
  // without being repeated.
  const CliResult files = run_exe({"sign", "--key", k, "--e", "00", k});
  EXPECT_TRUE(is_usage_error(files, "--e: "));
  EXPECT_EQ(upper(files.err).find(k), std::string::npos) << files.err;
#endif
}

// Commands that hold a private key or a pass phrase turn core dumps off: the
// process is not dumpable and its core size limit is 0, soft and hard; the
// others stay as they were. Each case runs in a child process that starts
// dumpable with a core size limit.
TEST(CliSecrets, CoreDumpsAreOffWhileAKeyIsHeld) {
  TempDir dir;
  write_file(dir.path() / "pw", "phrase\n");
  // The material is made by the binary: this process keeps its core size
  // limit for the children to start from.
  const CliResult kg =
      run_exe({"keygen", "--out", dir.file("k.key"), "--pub-out", dir.file("k.pub")});
  ASSERT_EQ(kg.status, 0) << kg.err;
  const std::string xy = named_lines(kg.out).at("public");
  const CliResult req = run_exe(
      {"req", "--key", "@" + dir.file("k.key"), "--pub", "@" + dir.file("k.pub"), "--cn", "core"});
  ASSERT_EQ(req.status, 0) << req.err;
  const std::string request = req.out.substr(0, req.out.size() - 1);
  const std::string k = "@" + dir.file("k.key");
  struct Case {
    std::vector<std::string> args;
    bool dumpable;
  };
  const std::vector<Case> cases = {
      {{"hash", "--text", "abc"}, true},
      {{"verify", "--pub", "@" + dir.file("k.pub"), "--sig", std::string(128, '1'), "--e", "00"},
       true},
      {{"export", "--type", "public", "--encoding", "pem", "--data", xy, "--out", dir.file("p")},
       true},
      {{"sign", "--key", k, "--e", "00"}, false},
      {{"sign", "--key", std::string(64, '1'), "--e", "00"}, false},
      {{"decrypt", "--key", k, "--hex", std::string(200, 'A')}, false},
      {{"keygen"}, false},
      {{"keyx", "--role", "initiator", "--key", k, "--pub", xy, "--temp-key", k, "--temp-pub", xy,
        "--peer-pub", xy, "--peer-temp-pub", xy},
       false},
      {{"req", "--key", k, "--pub", xy, "--cn", "core"}, false},
      {{"cert", "root", "--key", k, "--pub", xy, "--req", request}, false},
      {{"export", "--type", "private", "--encoding", "pem", "--data", std::string(64, '1'), "--out",
        dir.file("k.pem"), "--password-file", dir.file("pw")},
       false},
      // show holds a key file's scalar once it has parsed it, --reveal or not.
      {{"show", dir.file("k.key")}, false},
      {{"show", "--reveal", dir.file("k.key")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0]);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Exit status: bit 0 dumpable, bit 1 a core size limit left; 8 when the
      // child could not be set up. Some commands fail on purpose (verify,
      // decrypt): after the key was read.
      const struct rlimit some { 1 << 20, 1 << 20 };
      if (::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0 || ::setrlimit(RLIMIT_CORE, &some) != 0) {
        ::_exit(8);
      }
      run_cli(c.args);
      struct rlimit after {};
      ::getrlimit(RLIMIT_CORE, &after);
      const int dumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1 ? 1 : 0;
      const int limited = after.rlim_cur != 0 || after.rlim_max != 0 ? 2 : 0;
      ::_exit(dumpable | limited);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Raising a hard limit takes CAP_SYS_RESOURCE: without it, a process
    // whose earlier tests already held a key cannot start a child with one.
    if (WEXITSTATUS(status) == 8) GTEST_SKIP() << "cannot give the child a core size limit";
    EXPECT_EQ((WEXITSTATUS(status) & 1) != 0, c.dumpable);
    EXPECT_EQ((WEXITSTATUS(status) & 2) != 0, c.dumpable);
  }
}

// ---------------------------------------------------------------------------
// The README

// The README's indented blocks, in order: each block's lines with the
// continued ones (ending in a backslash) joined.
std::vector<std::vector<std::string>> readme_blocks(const std::string& readme) {
  std::vector<std::vector<std::string>> blocks;
  std::vector<std::string> block;
  std::string pending;
  std::istringstream lines(readme);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("    ", 0) == 0) {
      std::string text = line.substr(line.find_first_not_of(' '));
      if (!text.empty() && text.back() == '\\') {
        pending += text.substr(0, text.size() - 1);
        continue;
      }
      block.push_back(pending + text);
      pending.clear();
    } else if (!line.empty()) {
      if (!pending.empty()) ADD_FAILURE() << "a command continues outside its block: " << pending;
      pending.clear();
      if (!block.empty()) blocks.push_back(block);
      block.clear();
    }
  }
  if (!block.empty()) blocks.push_back(block);
  return blocks;
}

// The README's own words about what a command prints: stdout for the
// commands named here (the whole output, or its start for "name=" lines).
struct Promise {
  std::string command;  // as written, without its trailing comment
  std::string out;
  bool whole = true;
};

// Every command block of the README runs, in order, in a folder that holds
// only the input files the guide names; the first command that fails or
// does not print what the README says stops the test. No command carries a
// key in hex; the two parties of each key exchange agree.
TEST(CliReadme, EveryCommandBlockRunsAsWritten) {
  const std::string readme = read_file(fs::path(LUMETRA_TEST_DATA) / ".." / ".." / "README.md");
  ASSERT_FALSE(readme.empty());
  const std::vector<Promise> promises = {
      {"lumetra keygen --out alice.key --pub-out alice.pub", "public=", false},
      {"lumetra keygen", "private=", false},
      {"lumetra verify --pub @alice.pub --sig @msg.sig --text \"message\"", "valid\n"},
      {"lumetra cert verify --issuer @root.der --cert @alice.der", "valid\n"},
      {"lumetra cert verify --issuer @ca.pub --cert @alice.der", "valid\n"},
      {"lumetra verify --pub @alice.pub --id ALICE --sig @alice-id.sig --text \"message\"",
       "valid\n"},
      {"lumetra hex encode --text abc", "616263\n"},
      {"lumetra hex decode --text 616263", "abc"},
      {"lumetra base64 encode --text Man", "TWFu\n"},
      {"lumetra base64 decode --text TWFu", "Man"},
      {"lumetra sm4 encrypt --mode ecb --padding none --key @gbt.key --hex "
       "0123456789ABCDEFFEDCBA9876543210",
       "681EDF34D206965E86B3E94F536E4246\n"},
      {"lumetra mac --alg hmac-sm3 --key @data.key --file report.pdf --verify @report.mac",
       "valid\n"},
      {"lumetra kdf pbkdf2 --salt 73616C74 --iterations 10000 --length 16 --password-file "
       "pass.txt",
       "A15D42E6A83AC1FD136603CBE76A68AE\n"},
      {"lumetra sm4 encrypt --mode cbc --key @data.key --file report.pdf --out report.cbc",
       "iv=", false},
  };
  std::vector<bool> promise_seen(promises.size(), false);

  TempDir dir;
  Bytes report(5000);
  for (std::size_t i = 0; i < report.size(); ++i) report[i] = static_cast<std::uint8_t>(i * 7);
  write_file(dir.path() / "report.pdf", std::string(report.begin(), report.end()));
  write_file(dir.path() / "big.iso", std::string(200000, 'i'));
  write_file(dir.path() / "pass.txt", "a pass phrase\n");
  const std::string bin = fs::path(LUMETRA_CLI_EXE).parent_path().string();

  std::size_t commands = 0;
  bool ecc512_keyx = false;
  std::vector<std::map<std::string, std::string>> keyx_runs;
  for (const std::vector<std::string>& block : readme_blocks(readme)) {
    const bool runs_lumetra = std::any_of(block.begin(), block.end(), [](const std::string& l) {
      return l.rfind("lumetra ", 0) == 0 || l == "lumetra";
    });
    if (!runs_lumetra) {
      // The set-up blocks run the build scripts, not examples.
      for (const std::string& l : block) {
        EXPECT_EQ(l.rfind("scripts/", 0), 0u) << "a README block that is not run: " << l;
      }
      continue;
    }
    for (const std::string& command : block) {
      if (command.empty() || command[0] == '#') continue;
      SCOPED_TRACE(command);
      // OpenSSL commands in a block make the files its lumetra commands read.
      ASSERT_TRUE(command.rfind("lumetra ", 0) == 0 || command.rfind("openssl ", 0) == 0)
          << "a block mixes lumetra with other commands";
      ++commands;
      // No key in hex: no run of 64 or more hex digits.
      std::size_t run = 0, longest = 0;
      for (char c : command) {
        run = std::isxdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
        longest = std::max(longest, run);
      }
      ASSERT_LT(longest, 64u);
      // The command may end in a comment: the parenthesis goes on a line of its own.
      const std::string line = "cd " + shell_quote(dir.path().string()) +
                               " && (PATH=" + shell_quote(bin) + ":$PATH; " + command +
                               "\n) >stdout 2>stderr";
      const int raw = std::system(line.c_str());
      const int status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      const std::string out = read_file(dir.path() / "stdout");
      const std::string err = read_file(dir.path() / "stderr");
      ASSERT_EQ(status, 0) << err;
      ASSERT_EQ(err, "") << "a warning or error";
      std::string bare = command.substr(0, command.find("  #"));
      while (!bare.empty() && bare.back() == ' ') bare.pop_back();
      for (std::size_t i = 0; i < promises.size(); ++i) {
        if (bare != promises[i].command) continue;
        promise_seen[i] = true;
        if (promises[i].whole) {
          ASSERT_EQ(out, promises[i].out);
        } else {
          ASSERT_EQ(out.rfind(promises[i].out, 0), 0u) << out;
        }
      }
      if (command.rfind("lumetra keyx ", 0) == 0) {
        std::map<std::string, std::string> values = named_lines(out);
        // The key is --key-length bytes long (16 when not given).
        const std::size_t at = command.find("--key-length ");
        const std::size_t length =
            at == std::string::npos ? 16 : std::stoul(command.substr(at + 13));
        ASSERT_EQ(values["key"].size(), 2 * length) << out;
        ASSERT_FALSE(values["confirm02"].empty()) << out;
        ASSERT_FALSE(values["confirm03"].empty()) << out;
        if (command.find("--curve ecc512") != std::string::npos) ecc512_keyx = true;
        keyx_runs.push_back(values);
      }
    }
  }
  EXPECT_GT(commands, 20u) << "the guide's commands were not found";
  for (std::size_t i = 0; i < promises.size(); ++i) {
    EXPECT_TRUE(promise_seen[i]) << "the README no longer has: " << promises[i].command;
  }
  // Each exchange is the initiator's run followed by the responder's.
  ASSERT_EQ(keyx_runs.size() % 2, 0u);
  ASSERT_GE(keyx_runs.size(), 4u);
  EXPECT_TRUE(ecc512_keyx) << "the README has no ECC512 key exchange";
  for (std::size_t i = 0; i < keyx_runs.size(); i += 2) {
    EXPECT_EQ(keyx_runs[i]["key"], keyx_runs[i + 1]["key"]);
    EXPECT_EQ(keyx_runs[i]["confirm02"], keyx_runs[i + 1]["confirm02"]);
    EXPECT_EQ(keyx_runs[i]["confirm03"], keyx_runs[i + 1]["confirm03"]);
  }
  EXPECT_TRUE(read_file(dir.path() / "report-copy.pdf") == read_file(dir.path() / "report.pdf"))
      << "decrypt did not give back report.pdf";
  EXPECT_TRUE(read_file(dir.path() / "report-gcm.pdf") == read_file(dir.path() / "report.pdf"))
      << "sm4 decrypt did not give back report.pdf";
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("alice.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace lumetra::cli::test
