// lumetra req, cert root, cert user, cert verify and export, run in-process
// (and once as the real binary): the whole chain from key pair to exported
// PEM files on both curves, the input forms (hex, @DER, @PEM), pass phrases
// only from a file or standard input, and the refusals with their statuses.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Lumetra/curve.h"
#include "Lumetra/lumetra.h"
#include "cli_harness.h"
#include "support/bytes.h"

namespace {

using lumetra::cli::test::CliResult;
using lumetra::cli::test::curve_name;
using lumetra::cli::test::is_error;
using lumetra::cli::test::is_usage_error;
using lumetra::cli::test::read_file;
using lumetra::cli::test::run_cli;
using lumetra::cli::test::TempDir;
using lumetra::cli::test::write_file;

using lumetra_test::Bytes;
using lumetra_test::to_hex;

Bytes unhex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// The hex line a command printed, without its newline.
std::string line(const CliResult& r) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(r.out.empty());
  return r.out.empty() ? std::string() : r.out.substr(0, r.out.size() - 1);
}

struct Key {
  Bytes d, x, y;
  std::string D() const { return to_hex(d); }
  std::string XY() const { return to_hex(x) + to_hex(y); }
};

Key make_key(const lumetra::Curve& c) {
  CurveScope groups;
  const std::size_t w = c.width();
  Key k{Bytes(w), Bytes(w), Bytes(w)};
  std::size_t xl = w, yl = w, dl = w;
  EXPECT_EQ(c.generate_key_pair(k.x.data(), &xl, k.y.data(), &yl, k.d.data(), &dl), 0);
  return k;
}

// The suites over each curve, named by the curve.
class CliCertOnCurve : public ::testing::TestWithParam<const lumetra::Curve*> {
 protected:
  const lumetra::Curve& curve() const { return *GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Curves, CliCertOnCurve, ::testing::ValuesIn(lumetra::Curve::all()),
                         curve_name);

TEST_P(CliCertOnCurve, Chain) {
  const lumetra::Curve& c = curve();
  const std::string name(c.name());
  const Key root = make_key(c);
  const Key user = make_key(c);
  TempDir dir;

  const Bytes root_req =
      unhex(line(run_cli({"req", "--curve", name, "--key", root.D(), "--pub", root.XY(), "--cn",
                          "Root CA", "--country", "CN", "--org", "Pavrel"})));
  {
    CurveScope groups;
    EXPECT_EQ(c.verify_csr(root_req.data(), static_cast<int>(root_req.size())), RC_OK);
  }
  const Bytes root_cert = unhex(
      line(run_cli({"cert", "root", "--curve", name, "--key", root.D(), "--pub", "04" + root.XY(),
                    "--req", to_hex(root_req), "--serial", "01", "--days", "30"})));

  // The user's request as a PEM file, the root certificate as a DER file.
  const CliResult req_pem = run_cli({"req", "--curve", name, "--key", user.D(), "--pub", user.XY(),
                                     "--cn", "Alice", "--email", "alice@example.org", "--pem"});
  ASSERT_EQ(req_pem.status, 0) << req_pem.err;
  EXPECT_EQ(req_pem.out.rfind("-----BEGIN CERTIFICATE REQUEST-----\n", 0), 0u);
  write_file(dir.path() / "user.req", req_pem.out);
  write_file(dir.path() / "root.der", std::string(root_cert.begin(), root_cert.end()));

  for (const char* usage : {"sign", "encrypt"}) {
    SCOPED_TRACE(usage);
    const std::string out = dir.file(std::string("user-") + usage + ".pem");
    const CliResult user_cert =
        run_cli({"cert", "user", "--curve", name, "--key", root.D(), "--pub", root.XY(), "--req",
                 "@" + dir.file("user.req"), "--root-cert", "@" + dir.file("root.der"), "--usage",
                 usage, "--pem", "--out", out});
    ASSERT_EQ(user_cert.status, 0) << user_cert.err;
    EXPECT_TRUE(user_cert.out.empty());
    EXPECT_EQ(read_file(out).rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);

    const CliResult valid =
        run_cli({"cert", "verify", "--curve", name, "--pub", root.XY(), "--cert", "@" + out});
    EXPECT_EQ(valid.status, 0) << valid.err;
    EXPECT_EQ(valid.out, "valid\n");
    const CliResult invalid =
        run_cli({"cert", "verify", "--curve", name, "--pub", user.XY(), "--cert", "@" + out});
    EXPECT_EQ(invalid.status, 1);
    EXPECT_EQ(invalid.out, "invalid\n");
  }
  EXPECT_EQ(
      run_cli({"cert", "verify", "--curve", name, "--pub", root.XY(), "--cert", to_hex(root_cert)})
          .out,
      "valid\n");
}

TEST(CliCert, RefusalsNameTheirOption) {
  const lumetra::Curve& c = lumetra::Curve::sm2();
  const Key root = make_key(c);
  const Key other = make_key(c);
  const std::string req = line(run_cli({"req", "--key", root.D(), "--pub", root.XY()}));
  const std::string unsigned_req =
      line(run_cli({"req", "--unsigned", "--pub", other.XY(), "--cn", "x"}));
  const std::string root_cert =
      line(run_cli({"cert", "root", "--key", root.D(), "--pub", root.XY(), "--req", req}));

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* needle;
  };
  const Case cases[] = {
      {{"req", "--pub", root.XY()}, 2, "--key"},
      {{"req", "--key", other.D(), "--pub", root.XY()}, 2, "--key"},
      {{"req", "--key", root.D(), "--pub", root.XY(), "--cn", std::string(65, 'a')}, 2, "--cn"},
      {{"req", "--key", root.D(), "--pub", root.XY(), "--country", "CHN"}, 2, "--country"},
      {{"req", "--key", root.D(), "--pub", root.XY(), "--email", "j\xC3\xBC@example.org"},
       2,
       "--email"},
      {{"req", "--key", root.D(), "--pub", root.XY(), "--cn", std::string(128, 'a')}, 2, "--cn"},
      {{"req", "--key", root.D().substr(2), "--pub", root.XY()}, 2, "--key"},
      {{"cert", "root", "--key", root.D(), "--pub", root.XY(), "--req", "3003"}, 2, "--req"},
      {{"cert", "root", "--key", root.D(), "--pub", root.XY(), "--req", "zz"}, 2, "--req"},
      {{"cert", "root", "--key", root.D(), "--pub", other.XY(), "--req", req}, 2, "--pub"},
      {{"cert", "root", "--key", other.D(), "--pub", root.XY(), "--req", req}, 2, "--key"},
      {{"cert", "root", "--key", root.D(), "--pub", root.XY(), "--req", req, "--serial",
        std::string(42, '1')},
       2,
       "--serial"},
      {{"cert", "user", "--key", root.D(), "--pub", root.XY(), "--req", unsigned_req, "--root-cert",
        root_cert},
       2,
       "--req"},
      {{"cert", "user", "--key", root.D(), "--pub", other.XY(), "--req", req, "--root-cert",
        root_cert},
       2,
       "--pub"},
      {{"cert", "user", "--key", root.D(), "--pub", root.XY(), "--req", req, "--root-cert",
        root_cert, "--usage", "both"},
       2,
       "--usage"},
      {{"cert", "user", "--key", root.D(), "--pub", root.XY(), "--req", req, "--root-cert", req},
       2,
       "--root-cert"},
      {{"cert", "verify", "--pub", root.XY(), "--cert", req}, 2, "--cert"},
      {{"cert", "root", "--key", root.D(), "--pub", root.XY(), "--req", req, "--days", "3000000"},
       1,
       "--days"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args[0] + " " + k.args[1] + " ... " + k.needle);
    EXPECT_TRUE(is_error(run_cli(k.args), k.status, k.needle));
  }
}

// A signed request on |c| for |key| that asks for a subjectAltName.
Bytes request_with_alt_name(const lumetra::Curve& c, const Key& key) {
  CurveScope groups;
  CertSubjectInfo subject{};
  const std::string cn = "Alt Name";
  std::copy(cn.begin(), cn.end(), subject.commonName);
  subject.commonNameLength = static_cast<int>(cn.size());
  Bytes csr(4096);
  int len = static_cast<int>(csr.size());
  EXPECT_EQ(c.create_csr(&subject, key.x.data(), key.y.data(), csr.data(), &len), 0);
  const unsigned char* p = csr.data();
  X509_REQ* req = d2i_X509_REQ(nullptr, &p, len);
  EXPECT_NE(req, nullptr);
  STACK_OF(X509_EXTENSION)* exts = sk_X509_EXTENSION_new_null();
  sk_X509_EXTENSION_push(
      exts, X509V3_EXT_nconf_nid(nullptr, nullptr, NID_subject_alt_name, "DNS:alt.example"));
  EXPECT_EQ(X509_REQ_add_extensions(req, exts), 1);
  sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free);
  const Bytes with_ext = lumetra_test::der_of(req, i2d_X509_REQ);
  const int n = static_cast<int>(with_ext.size());
  X509_REQ_free(req);
  Bytes signed_req(4096);
  int signed_len = static_cast<int>(signed_req.size());
  EXPECT_EQ(c.sign_csr(signed_req.data(), &signed_len, with_ext.data(), n, key.d.data(),
                       static_cast<int>(key.d.size())),
            RC_OK);
  signed_req.resize(static_cast<std::size_t>(signed_len));
  return signed_req;
}

// The NIDs of a certificate's extensions, in order.
std::vector<int> extension_nids(const Bytes& der) {
  const unsigned char* p = der.data();
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  std::vector<int> nids;
  if (cert == nullptr) {
    ADD_FAILURE() << "not a certificate";
    return nids;
  }
  for (int i = 0; i < X509_get_ext_count(cert); ++i) {
    nids.push_back(OBJ_obj2nid(X509_EXTENSION_get_object(X509_get_ext(cert, i))));
  }
  X509_free(cert);
  return nids;
}

// --copy-extensions all (the default) copies what the request asks for;
// none leaves only the four extensions the issuer sets. Both certificates
// verify under the root.
TEST_P(CliCertOnCurve, CopyExtensionsAllOrNone) {
  const lumetra::Curve& c = curve();
  const std::string name(c.name());
  const Key root = make_key(c);
  const Key user = make_key(c);
  const std::string req = to_hex(request_with_alt_name(c, user));
  const std::string root_req =
      line(run_cli({"req", "--curve", name, "--key", root.D(), "--pub", root.XY()}));
  const std::string root_cert = line(run_cli(
      {"cert", "root", "--curve", name, "--key", root.D(), "--pub", root.XY(), "--req", root_req}));
  const std::vector<int> issuers = {NID_basic_constraints, NID_subject_key_identifier,
                                    NID_authority_key_identifier, NID_key_usage};
  struct Case {
    std::vector<std::string> extra;
    std::vector<int> nids;
  };
  std::vector<int> with_alt_name = {NID_subject_alt_name};
  with_alt_name.insert(with_alt_name.end(), issuers.begin(), issuers.end());
  const Case cases[] = {{{}, with_alt_name},
                        {{"--copy-extensions", "all"}, with_alt_name},
                        {{"--copy-extensions", "none"}, issuers}};
  for (const Case& k : cases) {
    std::vector<std::string> args = {"cert",  "user",    "--curve", name, "--key",       root.D(),
                                     "--pub", root.XY(), "--req",   req,  "--root-cert", root_cert};
    args.insert(args.end(), k.extra.begin(), k.extra.end());
    const Bytes cert = unhex(line(run_cli(args)));
    EXPECT_EQ(extension_nids(cert), k.nids);
    CurveScope groups;
    EXPECT_EQ(
        c.verify_cert(cert.data(), static_cast<int>(cert.size()), root.x.data(), root.y.data()),
        RC_OK);
  }
}

// The help of cert user names the option and the extensions the issuer sets.
TEST(CliCert, CopyExtensionsInTheHelp) {
  const CliResult help = run_cli({"cert", "user", "--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"--copy-extensions", "basicConstraints", "keyUsage",
                           "subjectKeyIdentifier", "authorityKeyIdentifier"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
}

// OpenSSL's own command line accepts our SM2 user certificates of both
// usages under RFC 5280's strict rules, with the identity the certificates
// are signed with.
TEST(CliCert, OpenSslStrictVerifyAcceptsUserCertificates) {
  if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl command";
  const lumetra::Curve& c = lumetra::Curve::sm2();
  const Key root = make_key(c);
  const Key user = make_key(c);
  TempDir dir;
  const std::string root_req =
      line(run_cli({"req", "--key", root.D(), "--pub", root.XY(), "--cn", "Strict Root"}));
  ASSERT_EQ(run_cli({"cert", "root", "--key", root.D(), "--pub", root.XY(), "--req", root_req,
                     "--pem", "--out", dir.file("root.pem")})
                .status,
            0);
  const std::string user_req =
      line(run_cli({"req", "--key", user.D(), "--pub", user.XY(), "--cn", "Strict User"}));
  for (const char* usage : {"sign", "encrypt"}) {
    SCOPED_TRACE(usage);
    const std::string pem = dir.file(std::string("user-") + usage + ".pem");
    ASSERT_EQ(run_cli({"cert", "user", "--key", root.D(), "--pub", root.XY(), "--req", user_req,
                       "--root-cert", "@" + dir.file("root.pem"), "--usage", usage, "--pem",
                       "--out", pem})
                  .status,
              0);
    const std::string log = dir.file("verify.log");
    const std::string command = "openssl verify -x509_strict -CAfile " +
                                lumetra::cli::test::shell_quote(dir.file("root.pem")) +
                                " -vfyopt distid:1234567812345678 " +
                                lumetra::cli::test::shell_quote(pem) + " >" +
                                lumetra::cli::test::shell_quote(log) + " 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << read_file(log);
    EXPECT_NE(read_file(log).find(": OK"), std::string::npos) << read_file(log);
  }
}

// Requests made by OpenSSL: with the identity they are issued; signed the
// way OpenSSL 3.0 signs by default, with the empty identity, they are
// refused with a message that says so.
TEST(CliCert, OpenSslRequestsWithAndWithoutTheIdentity) {
  if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl command";
  using lumetra::cli::test::shell_quote;
  const lumetra::Curve& c = lumetra::Curve::sm2();
  const Key root = make_key(c);
  TempDir dir;
  const std::string root_req =
      line(run_cli({"req", "--key", root.D(), "--pub", root.XY(), "--cn", "Root"}));
  ASSERT_EQ(run_cli({"cert", "root", "--key", root.D(), "--pub", root.XY(), "--req", root_req,
                     "--out", dir.file("root.der")})
                .status,
            0);
  const std::string key = shell_quote(dir.file("k.pem"));
  ASSERT_EQ(std::system(("openssl genpkey -algorithm SM2 -out " + key + " 2>/dev/null").c_str()),
            0);
  struct Case {
    const char* name;
    const char* sigopt;
    bool issued;
  };
  for (const Case& k : {Case{"with-id.csr", " -sigopt distid:1234567812345678", true},
                        Case{"default.csr", "", false}}) {
    SCOPED_TRACE(k.name);
    const std::string csr = dir.file(k.name);
    ASSERT_EQ(std::system(("openssl req -new -key " + key + " -sm3 -subj /CN=ossl" + k.sigopt +
                           " -out " + shell_quote(csr) + " 2>/dev/null")
                              .c_str()),
              0);
    const CliResult r =
        run_cli({"cert", "user", "--key", root.D(), "--pub", root.XY(), "--req", "@" + csr,
                 "--root-cert", "@" + dir.file("root.der"), "--usage", "sign"});
    if (k.issued) {
      EXPECT_EQ(r.status, 0) << r.err;
    } else {
      EXPECT_TRUE(is_usage_error(r,
                                 "--req: the request's signature does not verify: it was "
                                 "signed with the empty identity"));
    }
  }
}

TEST(CliExport, FilesAndPassPhrases) {
  const Key key = make_key(lumetra::Curve::sm2());
  TempDir dir;
  write_file(dir.path() / "pass", "open sesame\n");

  // An encrypted PEM private key, owner-only; OpenSSL needs the pass phrase.
  const std::string secret = dir.file("key.pem");
  const CliResult r = run_cli({"export", "--type", "private", "--encoding", "pem", "--data",
                               key.D(), "--out", secret, "--password-file", dir.file("pass")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.empty());
  const std::string pem = read_file(secret);
  EXPECT_EQ(pem.rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----\n", 0), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const char* pass : {"open sesame", "open sesame\n"}) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char*>(pass));
    EXPECT_EQ(pkey != nullptr, std::string(pass) == "open sesame") << "line end is not part of it";
    EVP_PKEY_free(pkey);
    BIO_free(bio);
  }

  // The same from standard input; without a pass phrase the PEM is plain.
  const std::string from_stdin = dir.file("stdin.pem");
  ASSERT_EQ(run_cli({"export", "--type", "private", "--encoding", "pem", "--data", key.D(), "--out",
                     from_stdin, "--password-stdin"},
                    "open sesame\n")
                .status,
            0);
  EXPECT_NE(read_file(from_stdin).find("ENCRYPTED"), std::string::npos);
  const std::string plain = dir.file("plain.pem");
  ASSERT_EQ(run_cli({"export", "--type", "private", "--encoding", "pem", "--data", key.D(), "--out",
                     plain})
                .status,
            0);
  EXPECT_EQ(read_file(plain).find("ENCRYPTED"), std::string::npos);

  // A certificate given as PEM exports to its DER, byte for byte.
  const std::string req = line(run_cli({"req", "--key", key.D(), "--pub", key.XY()}));
  const CliResult cert_pem =
      run_cli({"cert", "root", "--key", key.D(), "--pub", key.XY(), "--req", req, "--pem"});
  ASSERT_EQ(cert_pem.status, 0) << cert_pem.err;
  write_file(dir.path() / "cert.pem", cert_pem.out);
  const std::string der = dir.file("cert.der");
  ASSERT_EQ(run_cli({"export", "--type", "cert", "--encoding", "der", "--data",
                     "@" + dir.file("cert.pem"), "--out", der})
                .status,
            0);
  BIO* bio = BIO_new_mem_buf(cert_pem.out.data(), static_cast<int>(cert_pem.out.size()));
  X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  ASSERT_NE(x, nullptr);
  const Bytes expected = lumetra_test::der_of(x, i2d_X509);
  EXPECT_EQ(read_file(der), std::string(expected.begin(), expected.end()));
  X509_free(x);
  BIO_free(bio);

  // The public key as a PUBLIC KEY PEM, from the 04 || x || y form.
  const std::string pub = dir.file("pub.pem");
  ASSERT_EQ(run_cli({"export", "--type", "public", "--encoding", "pem", "--data", "04" + key.XY(),
                     "--out", pub})
                .status,
            0);
  EXPECT_EQ(read_file(pub).rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
}

TEST(CliExport, Refusals) {
  const Key key = make_key(lumetra::Curve::sm2());
  TempDir dir;
  write_file(dir.path() / "pass", "pw\n");
  write_file(dir.path() / "empty", "\n");
  write_file(dir.path() / "existing", "keep");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* needle;
  };
  const std::string out = dir.file("existing");
  const Case cases[] = {
      {{"--password", "pw"}, 2, "--password"},
      {{"--type", "secret"}, 2, "--type"},
      {{"--encoding", "base64"}, 2, "--encoding"},
      {{"--data", key.D() + "00"}, 2, "--data"},
      {{"--encoding", "der", "--password-file", dir.file("pass")}, 2, "--password-file"},
      {{"--password-file", dir.file("empty")}, 2, "--password-file"},
      {{"--password-file", dir.file("missing")}, 2, "--password-file"},
      {{"--out", dir.file("no/such/folder/key.pem")}, 2, "--out"},
  };
  for (const Case& c : cases) {
    // A valid private key export, with one change per case.
    std::vector<std::string> args = {"export", "--type", "private", "--encoding", "pem",
                                     "--data", key.D(),  "--out",   out};
    for (std::size_t i = 0; i < c.args.size(); i += 2) {
      auto at = std::find(args.begin(), args.end(), c.args[i]);
      if (at != args.end() && i + 1 < c.args.size()) {
        *(at + 1) = c.args[i + 1];
      } else {
        args.push_back(c.args[i]);
        if (i + 1 < c.args.size()) args.push_back(c.args[i + 1]);
      }
    }
    SCOPED_TRACE(c.needle);
    EXPECT_TRUE(is_error(run_cli(args), c.status, c.needle));
    EXPECT_EQ(read_file(out), "keep");
  }
}

#ifdef LUMETRA_CLI_EXE
TEST(CliCert, RealBinaryIssuesAndExports) {
  const Key key = make_key(lumetra::Curve::sm2());
  TempDir dir;
  const CliResult req = lumetra::cli::test::run_exe(
      {"req", "--key", key.D(), "--pub", key.XY(), "--cn", "CA", "--out", dir.file("ca.req")});
  ASSERT_EQ(req.status, 0) << req.err;
  const CliResult root =
      lumetra::cli::test::run_exe({"cert", "root", "--key", key.D(), "--pub", key.XY(), "--req",
                                   "@" + dir.file("ca.req"), "--out", dir.file("ca.der")});
  ASSERT_EQ(root.status, 0) << root.err;
  const CliResult exported =
      lumetra::cli::test::run_exe({"export", "--type", "private", "--encoding", "pem", "--data",
                                   key.D(), "--out", dir.file("ca.key"), "--password-stdin"},
                                  "pass phrase\n");
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(read_file(dir.file("ca.key")).rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----\n", 0), 0u);
  const CliResult check = lumetra::cli::test::run_exe(
      {"cert", "verify", "--pub", key.XY(), "--cert", "@" + dir.file("ca.der")});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out, "valid\n");
}
#endif

// --days and --serial keep to what a certificate may carry (RFC 5280,
// 4.1.2.2): a validity of at least a day, a positive serial number whose
// INTEGER takes at most 20 octets. Both issuing commands, one table.
TEST(CliCert, DaysAndSerialWithinTheCertificateRules) {
  const lumetra::Curve& c = lumetra::Curve::sm2();
  const Key root = make_key(c);
  const std::string req = line(run_cli({"req", "--key", root.D(), "--pub", root.XY()}));
  const std::string root_cert =
      line(run_cli({"cert", "root", "--key", root.D(), "--pub", root.XY(), "--req", req}));
  const std::string twenty_top(40, 'F');  // 20 bytes, top bit set: 21 octets
  struct Case {
    std::vector<std::string> extra;
    std::string needle;
  };
  const std::vector<Case> refused = {
      {{"--days", "0"}, "--days: the validity must be at least 1 day, got 0"},
      {{"--days", "-1"}, "--days: the validity must be at least 1 day, got -1"},
      {{"--serial", "00"}, "--serial: the serial number must be positive"},
      {{"--serial", "0000"}, "--serial: the serial number must be positive"},
      {{"--serial", ""}, "--serial: the serial number must be positive"},
      {{"--serial", "01" + std::string(40, '0')}, "the INTEGER would be 21 octets"},
      {{"--serial", twenty_top}, "with the top bit set, which take a 00 octet in front"},
      {{"--serial", "00" + twenty_top}, "the INTEGER would be 21 octets"},
  };
  for (const char* kind : {"root", "user"}) {
    std::vector<std::string> base = {"cert",  kind,      "--key", root.D(),
                                     "--pub", root.XY(), "--req", req};
    if (std::string(kind) == "user") base.insert(base.end(), {"--root-cert", root_cert});
    for (const Case& k : refused) {
      std::vector<std::string> args = base;
      args.insert(args.end(), k.extra.begin(), k.extra.end());
      SCOPED_TRACE(std::string(kind) + " " + k.extra[0] + " '" + k.extra[1] + "'");
      EXPECT_TRUE(is_usage_error(run_cli(args), k.needle));
    }
  }
}

// The serial number the certificate's INTEGER carries is the number given:
// leading zero bytes dropped, 20 bytes when the top bit is clear (as another
// tool reads it).
TEST(CliCert, SerialNumbersAsAnotherToolReadsThem) {
  const lumetra::Curve& c = lumetra::Curve::sm2();
  const Key root = make_key(c);
  const std::string req = line(run_cli({"req", "--key", root.D(), "--pub", root.XY()}));
  const std::string max20 = "7F" + std::string(38, 'F');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0001", "01"}, {"01", "01"}, {"000080", "80"}, {"00" + max20, max20}, {max20, max20}};
  TempDir dir;
  for (const auto& [given, expected] : cases) {
    SCOPED_TRACE(given);
    const std::string cert = dir.file("cert.pem");
    const CliResult r = run_cli({"cert", "root", "--key", root.D(), "--pub", root.XY(), "--req",
                                 req, "--serial", given, "--days", "1", "--pem", "--out", cert});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string out = dir.file("serial.txt");
    ASSERT_EQ(
        std::system(("openssl x509 -noout -serial -in '" + cert + "' >'" + out + "'").c_str()), 0);
    EXPECT_EQ(read_file(out), "serial=" + expected + "\n");
  }
}

}  // namespace
