// The objects lumetra show is tested on, made once per test suite in a
// throwaway folder: certificates and requests of both curves made by lumetra
// (a root, a second root, a user under the first, a root altered after
// signing, a request as hex text), key files in every form (keygen's, an
// encrypted one, OpenSSL's SEC 1, PKCS #8 plain and encrypted, DER and PEM,
// public keys, a compressed point), and OpenSSL's own SM2 objects signed with
// and without the identity, a request with names in several string types and
// requested extensions.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "lib/test_support.h"

namespace lumetra::cli::test {

using lumetra_test::Bytes;
using lumetra_test::to_hex;

class ShowCorpus : public ::testing::Test {
 protected:
  // make_corpus makes the objects in a new folder, when |tools| (a shell
  // command) finds the programs it needs; otherwise every test is skipped
  // with |missing| as the reason.
  static void make_corpus(const std::string& tools, const std::string& missing) {
    dir_ = new TempDir;
    write_file(dir_->path() / "pw", "a pass phrase\n");
    write_file(dir_->path() / "wrong-pw", "not the pass phrase\n");
    if (shell(*dir_, tools) != 0) {
      skip_reason_ = missing;
      return;
    }
    for (const char* c : {"sm2", "ecc512"}) make_objects(c);
    make_openssl_objects();
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
  }

  static std::string path(const std::string& name) { return dir_->file(name); }

  static void lumetra(const std::vector<std::string>& args) {
    const CliResult r = run_cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static void openssl(const std::string& command) {
    EXPECT_EQ(shell(*dir_, "openssl " + command), 0) << command;
  }
  static std::string public_hex(const std::string& c, const std::string& name) {
    return public_[c + "/" + name];
  }

  // A key pair (files NAME.key, NAME.pub), a request for it and, under
  // |issuer| (empty: itself), a certificate.
  static void make_pair(const std::string& c, const std::string& name) {
    const CliResult r = run_cli({"keygen", "--curve", c, "--out", path(c + "-" + name + ".key"),
                                 "--pub-out", path(c + "-" + name + ".pub")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::size_t at = r.out.find("public=");
    ASSERT_NE(at, std::string::npos);
    public_[c + "/" + name] = r.out.substr(at + 7, r.out.find('\n', at) - at - 7);
  }

  static void make_objects(const std::string& c) {
    const std::string p = c + "-";
    for (const char* name : {"ca", "other-ca", "user"}) make_pair(c, name);
    for (const char* ca : {"ca", "other-ca"}) {
      lumetra({"req", "--curve", c, "--key", "@" + path(p + ca + ".key"), "--pub",
               "@" + path(p + ca + ".pub"), "--cn", std::string("Root ") + ca, "--out",
               path(p + ca + ".req")});
      lumetra({"cert", "root", "--curve", c, "--key", "@" + path(p + ca + ".key"), "--pub",
               "@" + path(p + ca + ".pub"), "--req", "@" + path(p + ca + ".req"), "--out",
               path(p + ca + ".der")});
    }
    lumetra({"cert", "root", "--curve", c, "--key", "@" + path(p + "ca.key"), "--pub",
             "@" + path(p + "ca.pub"), "--req", "@" + path(p + "ca.req"), "--pem", "--out",
             path(p + "ca.pem")});
    lumetra({"req", "--curve", c, "--key", "@" + path(p + "user.key"), "--pub",
             "@" + path(p + "user.pub"), "--cn", "Alice", "--email", "alice@example.org", "--pem",
             "--out", path(p + "user.req")});
    lumetra({"cert", "user", "--curve", c, "--key", "@" + path(p + "ca.key"), "--pub",
             "@" + path(p + "ca.pub"), "--req", "@" + path(p + "user.req"), "--root-cert",
             "@" + path(p + "ca.der"), "--usage", "sign", "--out", path(p + "user.der")});
    // The root with its names changed after signing: still self-issued, no
    // longer signed.
    std::string tampered = read_file(dir_->path() / (p + "ca.der"));
    for (std::size_t at = tampered.find("Root ca"); at != std::string::npos;
         at = tampered.find("Root ca", at)) {
      tampered[at + 6] = 'x';
    }
    write_file(dir_->path() / (p + "ca-tampered.der"), tampered);
    // The request as hex text.
    const std::string req = read_file(dir_->path() / (p + "ca.req"));
    write_file(dir_->path() / (p + "ca.req.hex"), to_hex(Bytes(req.begin(), req.end())) + "\n");

    // Key files: keygen's, encrypted keygen's, and OpenSSL's conversions.
    lumetra(
        {"keygen", "--curve", c, "--out", path(p + "locked.key"), "--password-file", path("pw")});
    const std::string key = p + "user.key";
    openssl("ec -in " + key + " -outform DER -out " + p + "sec1.der");
    openssl("ec -in " + key + " -des3 -passout file:pw -out " + p + "sec1-locked.key");
    openssl("pkcs8 -topk8 -nocrypt -in " + key + " -out " + p + "pkcs8.key");
    openssl("pkcs8 -topk8 -nocrypt -in " + key + " -outform DER -out " + p + "pkcs8.der");
    openssl("pkcs8 -topk8 -in " + key + " -passout file:pw -out " + p + "pkcs8-locked.key");
    openssl("pkcs8 -topk8 -in " + key + " -passout file:pw -outform DER -out " + p +
            "pkcs8-locked.der");
    openssl("pkey -in " + key + " -pubout -outform DER -out " + p + "pub.der");
    openssl("ec -in " + key + " -pubout -conv_form compressed -out " + p + "compressed.pub");
  }

  static void make_openssl_objects() {
    openssl("genpkey -algorithm SM2 -out o.key");
    openssl("pkey -in o.key -pubout -outform DER -out o.pub.der");
    const std::string spki = read_file(dir_->path() / "o.pub.der");
    public_["sm2/o"] = to_hex(Bytes(spki.end() - 64, spki.end()));
    openssl(
        "req -new -x509 -key o.key -sm3 -subj /CN=with-id -sigopt distid:1234567812345678 "
        "-days 30 -out o-id.crt");
    openssl("req -new -x509 -key o.key -sm3 -subj /CN=no-id -days 30 -out o-default.crt");
    openssl(
        "req -new -key o.key -sm3 -subj /CN=with-id -sigopt distid:1234567812345678 "
        "-out o-id.csr");
    openssl("req -new -key o.key -sm3 -subj /CN=no-id -out o-default.csr");
    openssl("pkcs8 -topk8 -in o.key -passout file:pw -out o-locked.key");
    // A request that asks for extensions, under a name in several string
    // types: PrintableString, T61String (Latin-1) and BMPString.
    write_file(dir_->path() / "names.cnf",
               "[req]\ndistinguished_name=dn\nstring_mask=default\nprompt=no\n"
               "req_extensions=ext\n[dn]\nC=CN\nO=Caf\xC3\xA9\nCN=\xE5\x90\x8D\xE5\xAD\x97\n"
               "[ext]\nsubjectAltName=DNS:example.org,email:a@example.org\n"
               "extendedKeyUsage=clientAuth\n1.2.3.4=critical,DER:0500\n");
    openssl("req -new -key o.key -sm3 -config names.cnf -utf8 -out o-names.csr");
    lumetra({"export", "--type", "private", "--encoding", "der", "--data", "@" + path("o.key"),
             "--out", path("o-export.der")});
  }

  static inline TempDir* dir_ = nullptr;
  static inline std::string skip_reason_;
  static inline std::map<std::string, std::string> public_;
};

}  // namespace lumetra::cli::test
