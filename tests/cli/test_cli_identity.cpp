// Identities as people type them (--id TEXT, --id-hex, --empty-id) on every
// command that takes one, checked against OpenSSL; keys that carry their
// public half; certificates where a public key is asked; --issuer; verify's
// word on the identity a failing signature verifies with; help that fits 80
// columns and answers for other tools' single-dash options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Lumetra/signed_object.h"
#include "cli_harness.h"
#include "cli_help.h"

namespace {

using lumetra::cli::test::CliResult;
using lumetra::cli::test::hex;
using lumetra::cli::test::is_error;
using lumetra::cli::test::is_usage_error;
using lumetra::cli::test::read_file;
using lumetra::cli::test::run_cli;
using lumetra::cli::test::shell_quote;
using lumetra::cli::test::TempDir;
using lumetra::cli::test::write_file;

std::string line(const CliResult& r) {
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out.substr(0, r.out.find('\n'));
}

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One identity in each of the forms a user may give it, with the same
// identity in OpenSSL's terms (a -pkeyopt / -sigopt value; empty: no
// identity option, OpenSSL's empty identity).
struct Form {
  const char* name;
  std::vector<std::string> ours;  // "{dir}" stands for the test's folder
  std::string openssl;
};

const std::vector<Form>& forms() {
  static const std::vector<Form> table = {
      {"default", {}, "distid:1234567812345678"},
      {"text", {"--id", "ALICE"}, "distid:ALICE"},
      // Text that is also valid hex is the text: the four bytes "1234".
      {"text that looks like hex", {"--id", "1234"}, "distid:1234"},
      {"UTF-8 text", {"--id", "Zo\xC3\xAB"}, "hexdistid:5A6FC3AB"},
      {"hex", {"--id-hex", "414C494345"}, "distid:ALICE"},
      {"hex file", {"--id-hex", "@{dir}/id.bin"}, "hexdistid:0001424F42"},
      {"empty", {"--empty-id"}, ""},
  };
  return table;
}

// An SM2 key pair made by OpenSSL, a message and the identity file of the
// "hex file" form, in a fresh folder.
class CliIdentity : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sh("openssl version") != 0) GTEST_SKIP() << "the openssl program is not available";
    ASSERT_EQ(sh("openssl genpkey -algorithm SM2 -out k.pem && "
                 "openssl pkey -in k.pem -pubout -out pub.pem"),
              0);
    write_file(dir_.path() / "m.txt", "a message both tools sign");
    write_file(dir_.path() / "id.bin", std::string("\x00\x01"
                                                   "BOB",
                                                   5));
  }

  int sh(const std::string& command) const { return lumetra::cli::test::shell(dir_, command); }
  std::string at(const std::string& name) const { return "@" + dir_.file(name); }
  std::string file(const std::string& name) const { return dir_.file(name); }

  std::vector<std::string> ours(const Form& form) const {
    std::vector<std::string> args;
    for (std::string a : form.ours) {
      const std::size_t p = a.find("{dir}");
      if (p != std::string::npos) a.replace(p, 5, dir_.path().string());
      args.push_back(a);
    }
    return args;
  }

  static std::string opt(const std::string& flag, const Form& form) {
    return form.openssl.empty() ? std::string() : " " + flag + " " + shell_quote(form.openssl);
  }

  // OpenSSL's verdict on the DER signature |sig| over the file |in| with the
  // identity of |form| (0: it verifies).
  int openssl_verifies(const std::string& in, const std::string& sig, const Form& form,
                       const std::string& pub = "pub.pem") const {
    return sh("openssl pkeyutl -verify -rawin -digest sm3 -pubin -inkey " + pub + " -in " + in +
              " -sigfile " + sig + opt("-pkeyopt", form));
  }

  // Writes the to-be-signed part and the signature value of the request or
  // certificate in |name| (DER) to NAME.tbs and NAME.sig.
  void split(const std::string& name) const {
    const std::string der = read_file(dir_.path() / name);
    const std::optional<lumetra::signed_object::Parts> parts = lumetra::signed_object::split(
        reinterpret_cast<const std::uint8_t*>(der.data()), der.size());
    ASSERT_TRUE(parts) << name;
    write_file(dir_.path() / (name + ".tbs"),
               std::string(parts->to_be_signed.begin(), parts->to_be_signed.end()));
    write_file(dir_.path() / (name + ".sig"),
               std::string(parts->signature.begin(), parts->signature.end()));
  }

  TempDir dir_;
};

// sign, verify, zm and z with each form against OpenSSL: our signatures
// verify there with the same identity (and not with another), OpenSSL's
// verify here, e from zm signs what OpenSSL checks, and z is the Z inside zm.
TEST_F(CliIdentity, SignVerifyZmAndZAgreeWithOpenSsl) {
  const Form wrong{"wrong", {}, "distid:WRONG"};
  for (const Form& form : forms()) {
    SCOPED_TRACE(form.name);
    const std::vector<std::string> id = ours(form);

    const CliResult s = run_cli(plus(
        {"sign", "--key", at("k.pem"), "--file", file("m.txt"), "--der", "--out", file("ours.sig")},
        id));
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(openssl_verifies("m.txt", "ours.sig", form), 0);
    EXPECT_NE(openssl_verifies("m.txt", "ours.sig", wrong), 0);

    ASSERT_EQ(sh("openssl pkeyutl -sign -rawin -digest sm3 -inkey k.pem -in m.txt -out theirs.sig" +
                 opt("-pkeyopt", form)),
              0);
    const CliResult v = run_cli(
        plus({"verify", "--pub", at("pub.pem"), "--sig", at("theirs.sig"), "--file", file("m.txt")},
             id));
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(v.out, "valid\n");

    const std::string e =
        line(run_cli(plus({"zm", "--pub", at("pub.pem"), "--file", file("m.txt")}, id)));
    ASSERT_EQ(
        run_cli({"sign", "--key", at("k.pem"), "--e", e, "--der", "--out", file("e.sig")}).status,
        0);
    EXPECT_EQ(openssl_verifies("m.txt", "e.sig", form), 0);

    const std::string z = line(run_cli(plus({"z", "--pub", at("pub.pem")}, id)));
    EXPECT_EQ(line(run_cli({"hash", "--hex", z + hex(read_file(dir_.path() / "m.txt"))})), e);
  }
}

// req, cert root and cert user sign with the identity given: OpenSSL checks
// each signature over its to-be-signed bytes; cert verify and show check them
// with the same form; a certificate OpenSSL signed with the identity verifies.
TEST_F(CliIdentity, RequestsAndCertificatesSignAndCheckWithIt) {
  ASSERT_EQ(run_cli({"keygen", "--out", file("user.key"), "--pub-out", file("user.pub")}).status,
            0);
  for (const Form& form : forms()) {
    SCOPED_TRACE(form.name);
    const std::vector<std::string> id = ours(form);
    const CliResult req =
        run_cli(plus({"req", "--key", at("k.pem"), "--cn", "root", "--out", file("root.req")}, id));
    ASSERT_EQ(req.status, 0) << req.err;
    split("root.req");
    EXPECT_EQ(openssl_verifies("root.req.tbs", "root.req.sig", form), 0);

    const CliResult shown = run_cli(plus({"show", file("root.req")}, id));
    ASSERT_EQ(shown.status, 0) << shown.err;
    const std::string verdict = form.ours.empty()              ? "verifies with the identity 1234"
                                : form.ours[0] == "--empty-id" ? "verifies only with the empty"
                                                               : "verifies with the identity given";
    EXPECT_NE(shown.out.find("signature: " + verdict), std::string::npos) << shown.out;

    const CliResult root = run_cli(plus(
        {"cert", "root", "--key", at("k.pem"), "--req", at("root.req"), "--out", file("root.der")},
        id));
    ASSERT_EQ(root.status, 0) << root.err;
    split("root.der");
    EXPECT_EQ(openssl_verifies("root.der.tbs", "root.der.sig", form), 0);
    EXPECT_EQ(
        run_cli(plus({"cert", "verify", "--issuer", at("root.der"), "--cert", at("root.der")}, id))
            .out,
        "valid\n");

    ASSERT_EQ(
        run_cli({"req", "--key", at("user.key"), "--cn", "user", "--out", file("user.req")}).status,
        0);
    const CliResult user =
        run_cli(plus({"cert", "user", "--key", at("k.pem"), "--issuer", at("root.der"), "--req",
                      at("user.req"), "--out", file("user.der")},
                     id));
    ASSERT_EQ(user.status, 0) << user.err;
    split("user.der");
    EXPECT_EQ(openssl_verifies("user.der.tbs", "user.der.sig", form), 0);

    ASSERT_EQ(sh("openssl req -x509 -new -key k.pem -subj /CN=o -days 2 -out o.pem" +
                 opt("-sigopt", form)),
              0);
    const CliResult theirs =
        run_cli(plus({"cert", "verify", "--issuer", at("o.pem"), "--cert", at("o.pem")}, id));
    EXPECT_EQ(theirs.out, "valid\n") << theirs.err;
  }
}

// Both sides of the key agreement get the same key when each names the
// other's identity, in whatever form; a different identity changes it. The
// static and temporary public keys come from the key files.
TEST_F(CliIdentity, KeyAgreementTakesEveryFormOnBothSides) {
  for (const char* name : {"a", "a-temp", "b", "b-temp"}) {
    ASSERT_EQ(run_cli({"keygen", "--out", file(std::string(name) + ".key"), "--pub-out",
                       file(std::string(name) + ".pub")})
                  .status,
              0);
  }
  const auto run = [&](const char* role, const char* self, const char* peer,
                       const std::vector<std::string>& ids) {
    const std::string s(self), p(peer);
    CliResult r = run_cli(
        plus({"keyx", "--role", role, "--key", at(s + ".key"), "--temp-key", at(s + "-temp.key"),
              "--peer-pub", at(p + ".pub"), "--peer-temp-pub", at(p + "-temp.pub")},
             ids));
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  struct Case {
    const char* name;
    std::vector<std::string> a_own;   // the initiator's identity, as it gives it
    std::vector<std::string> b_peer;  // the same identity, as the responder names it
    bool agree;
  };
  const std::string idfile = at("id.bin");
  const std::vector<Case> cases = {
      {"default both", {}, {}, true},
      {"default named", {}, {"--peer-id", "1234567812345678"}, true},
      {"text and hex", {"--id", "ALICE"}, {"--peer-id-hex", "414C494345"}, true},
      {"hex file and hex", {"--id-hex", idfile}, {"--peer-id-hex", "0001424F42"}, true},
      {"empty", {"--empty-id"}, {"--peer-empty-id"}, true},
      {"empty is not the default", {"--empty-id"}, {}, false},
      {"text is not its hex", {"--id", "1234"}, {"--peer-id-hex", "1234"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The responder's own identity is ALICE as hex; the initiator names it as text.
    const std::string a = run("initiator", "a", "b", plus(c.a_own, {"--peer-id", "ALICE"}));
    const std::string b = run("responder", "b", "a", plus(c.b_peer, {"--id-hex", "414C494345"}));
    const auto key = [](const std::string& out) { return out.substr(0, out.find('\n')); };
    ASSERT_EQ(key(a).rfind("key=", 0), 0u) << a;
    EXPECT_EQ(key(a) == key(b), c.agree) << a << b;
  }
}

// Two options of one identity group name both; an empty text or hex
// identity is refused and points to --empty-id.
TEST_F(CliIdentity, OneFormPerIdentity) {
  const std::string pub = at("pub.pem"), key = at("k.pem");
  const std::vector<std::vector<std::string>> commands = {
      {"z", "--pub", pub},
      {"zm", "--pub", pub, "--text", "m"},
      {"sign", "--key", key, "--text", "m"},
      {"verify", "--pub", pub, "--sig", "00", "--text", "m"},
      {"req", "--key", key},
      {"cert", "root", "--key", key, "--req", "00"},
      {"cert", "user", "--key", key, "--req", "00", "--issuer", "00"},
      {"cert", "verify", "--issuer", pub, "--cert", "00"},
      {"show", "--hex", "00"},
      {"keyx", "--role", "initiator", "--key", key, "--temp-key", key, "--peer-pub", pub,
       "--peer-temp-pub", pub},
  };
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> pairs = {
      {{"--id", "A", "--id-hex", "41"}, {"--id", "--id-hex"}},
      {{"--id", "A", "--empty-id"}, {"--id", "--empty-id"}},
      {{"--empty-id", "--id-hex", "41"}, {"--id-hex", "--empty-id"}},
  };
  for (const std::vector<std::string>& command : commands) {
    for (const auto& [options, names] : pairs) {
      SCOPED_TRACE(command[0] + " " + options[0]);
      const CliResult r = run_cli(plus(command, options));
      for (const std::string& name : names) EXPECT_TRUE(is_usage_error(r, name));
    }
    SCOPED_TRACE(command[0]);
    EXPECT_TRUE(is_usage_error(run_cli(plus(command, {"--id", ""})), "--empty-id"));
    EXPECT_TRUE(is_usage_error(run_cli(plus(command, {"--id-hex", ""})), "--id-hex"));
  }
  const std::vector<std::string> keyx = commands.back();
  EXPECT_TRUE(
      is_usage_error(run_cli(plus(keyx, {"--peer-id", "B", "--peer-empty-id"})), "--peer-id"));
  EXPECT_TRUE(is_usage_error(run_cli(plus(keyx, {"--peer-id-hex", "42", "--peer-empty-id"})),
                             "--peer-empty-id"));
}

// --id takes text even when it is valid hex: its bytes are the characters.
TEST_F(CliIdentity, TextThatLooksLikeHexIsText) {
  const std::string pub = at("pub.pem");
  const std::string as_text = line(run_cli({"z", "--pub", pub, "--id", "1234"}));
  EXPECT_EQ(as_text, line(run_cli({"z", "--pub", pub, "--id-hex", "31323334"})));
  EXPECT_NE(as_text, line(run_cli({"z", "--pub", pub, "--id-hex", "1234"})));
}

// --pub may be left out wherever --key holds a private key in any form: the
// public key is the key's own ([d]G). OpenSSL checks the signatures made so;
// a --pub given must still be the key's.
TEST_F(CliIdentity, PublicKeyComesFromEveryPrivateKeyForm) {
  ASSERT_EQ(sh("openssl ec -in k.pem -out sec1.pem && openssl ec -in k.pem -outform DER -out "
               "sec1.der && openssl pkcs8 -topk8 -in k.pem -passout pass:secret -out locked.pem "
               "&& openssl ec -in k.pem -no_public -outform DER -out bare.der"),
            0);
  write_file(dir_.path() / "pw", "secret\n");
  // d as OpenSSL prints it: the hex lines between "priv:" and "pub:".
  ASSERT_EQ(sh("openssl pkey -in k.pem -text -noout > k.txt"), 0);
  std::string d_hex;
  {
    std::istringstream text(read_file(dir_.path() / "k.txt"));
    bool in_priv = false;
    for (std::string l; std::getline(text, l);) {
      if (l.rfind("priv:", 0) == 0) {
        in_priv = true;
      } else if (l.rfind("pub:", 0) == 0) {
        break;
      } else if (in_priv) {
        for (char ch : l) {
          if (std::isxdigit(static_cast<unsigned char>(ch))) {
            d_hex += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
          }
        }
      }
    }
  }
  while (d_hex.size() > 64 && d_hex.compare(0, 2, "00") == 0) d_hex.erase(0, 2);
  d_hex.insert(0, 64 - std::min<std::size_t>(64, d_hex.size()), '0');
  ASSERT_EQ(d_hex.size(), 64u) << d_hex;
  write_file(dir_.path() / "d.bin", lumetra::cli::test::unhex(d_hex));
  write_file(dir_.path() / "d.txt", d_hex + "\n");

  struct Case {
    const char* name;
    std::vector<std::string> key;
  };
  const std::vector<Case> cases = {
      {"PKCS #8 PEM", {"--key", at("k.pem")}},
      {"SEC 1 PEM", {"--key", at("sec1.pem")}},
      {"SEC 1 DER", {"--key", at("sec1.der")}},
      {"SEC 1 without its public key", {"--key", at("bare.der")}},
      {"encrypted PKCS #8", {"--key", at("locked.pem"), "--password-file", file("pw")}},
      {"raw bytes", {"--key", at("d.bin")}},
      {"hex text file", {"--key", at("d.txt")}},
      {"hex", {"--key", d_hex}},
  };
  const Form standard = forms().front();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliResult s = run_cli(
        plus({"sign", "--file", file("m.txt"), "--der", "--out", file("nopub.sig")}, c.key));
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(openssl_verifies("m.txt", "nopub.sig", standard), 0);

    const CliResult req = run_cli(plus({"req", "--cn", "x", "--out", file("nopub.req")}, c.key));
    ASSERT_EQ(req.status, 0) << req.err;
    EXPECT_EQ(sh("openssl req -inform DER -in nopub.req -pubkey -noout | cmp - pub.pem"), 0);

    const CliResult root = run_cli(
        plus({"cert", "root", "--req", at("nopub.req"), "--out", file("nopub.der")}, c.key));
    ASSERT_EQ(root.status, 0) << root.err;
    EXPECT_EQ(run_cli({"cert", "verify", "--issuer", at("pub.pem"), "--cert", at("nopub.der")}).out,
              "valid\n");
  }
  ASSERT_EQ(run_cli({"keygen", "--out", file("other.key"), "--pub-out", file("other.pub")}).status,
            0);
  // A SEC 1 file whose public key (its last 65 bytes) is another key's is
  // refused, not signed with.
  ASSERT_EQ(sh("openssl genpkey -algorithm SM2 | openssl ec -outform DER -out b.der"), 0);
  const std::string a = read_file(dir_.path() / "sec1.der"), b = read_file(dir_.path() / "b.der");
  ASSERT_EQ(a.size(), b.size());
  write_file(dir_.path() / "mixed.der", a.substr(0, a.size() - 65) + b.substr(b.size() - 65));
  std::filesystem::permissions(dir_.path() / "mixed.der", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_write);
  EXPECT_TRUE(is_usage_error(run_cli({"sign", "--key", at("mixed.der"), "--text", "m"}),
                             "holds a public key that is not the one of its private key"));
  for (const std::vector<std::string>& command : {std::vector<std::string>{"sign", "--text", "m"},
                                                  {"req"},
                                                  {"cert", "root", "--req", at("nopub.req")}}) {
    EXPECT_TRUE(
        is_usage_error(run_cli(plus(command, {"--key", at("k.pem"), "--pub", at("other.pub")})),
                       "--pub: not the public key of --key"))
        << command[0];
  }
}

// On the other curve too, the key file gives its public key.
TEST_F(CliIdentity, Ecc512KeyFilesGiveTheirPublicKey) {
  ASSERT_EQ(
      run_cli({"keygen", "--curve", "ecc512", "--out", file("e.key"), "--pub-out", file("e.pub")})
          .status,
      0);
  const std::string sig = line(
      run_cli({"sign", "--curve", "ecc512", "--key", at("e.key"), "--id", "CAROL", "--text", "m"}));
  EXPECT_EQ(run_cli({"verify", "--curve", "ecc512", "--pub", at("e.pub"), "--id-hex", "4341524F4C",
                     "--sig", sig, "--text", "m"})
                .out,
            "valid\n");
}

// A certificate, PEM or DER, in a file or as hex, gives its subject's key
// wherever a public key is asked, on both curves.
TEST_F(CliIdentity, CertificatesStandForTheirKey) {
  ASSERT_EQ(sh("openssl req -x509 -new -key k.pem -subj /CN=o -days 2 -out o.pem && "
               "openssl x509 -in o.pem -outform DER -out o.der"),
            0);
  const std::string z = line(run_cli({"z", "--pub", at("pub.pem")}));
  for (const std::string& cert :
       {at("o.pem"), at("o.der"), hex(read_file(dir_.path() / "o.der"))}) {
    SCOPED_TRACE(cert.substr(0, 40));
    EXPECT_EQ(line(run_cli({"z", "--pub", cert})), z);
  }
  const std::string sig = line(run_cli({"sign", "--key", at("k.pem"), "--text", "m"}));
  EXPECT_EQ(run_cli({"verify", "--pub", at("o.pem"), "--sig", sig, "--text", "m"}).out, "valid\n");
  const std::string c = line(run_cli({"encrypt", "--pub", at("o.der"), "--text", "secret"}));
  EXPECT_EQ(line(run_cli({"decrypt", "--key", at("k.pem"), "--hex", c})), hex("secret"));

  ASSERT_EQ(
      run_cli({"keygen", "--curve", "ecc512", "--out", file("e.key"), "--pub-out", file("e.pub")})
          .status,
      0);
  ASSERT_EQ(run_cli({"req", "--curve", "ecc512", "--key", at("e.key"), "--cn", "e", "--out",
                     file("e.req")})
                .status,
            0);
  ASSERT_EQ(run_cli({"cert", "root", "--curve", "ecc512", "--key", at("e.key"), "--req",
                     at("e.req"), "--pem", "--out", file("e.pem")})
                .status,
            0);
  EXPECT_EQ(line(run_cli({"z", "--curve", "ecc512", "--pub", at("e.pem")})),
            line(run_cli({"z", "--curve", "ecc512", "--pub", at("e.pub")})));
}

// cert verify takes the issuer's certificate or key with --issuer (--pub
// still works); cert user takes the issuer's certificate with --issuer
// (--root-cert still works) and refuses a key there.
TEST_F(CliIdentity, IssuerIsACertificateOrAKey) {
  ASSERT_EQ(run_cli({"req", "--key", at("k.pem"), "--cn", "ca", "--out", file("ca.req")}).status,
            0);
  ASSERT_EQ(run_cli({"cert", "root", "--key", at("k.pem"), "--req", at("ca.req"), "--pem", "--out",
                     file("ca.pem")})
                .status,
            0);
  ASSERT_EQ(run_cli({"keygen", "--out", file("u.key"), "--pub-out", file("u.pub")}).status, 0);
  ASSERT_EQ(run_cli({"req", "--key", at("u.key"), "--cn", "u", "--out", file("u.req")}).status, 0);
  for (const char* option : {"--issuer", "--root-cert"}) {
    const CliResult r = run_cli({"cert", "user", "--key", at("k.pem"), option, at("ca.pem"),
                                 "--req", at("u.req"), "--out", file("u.der")});
    ASSERT_EQ(r.status, 0) << option << r.err;
  }
  struct Case {
    std::vector<std::string> issuer;
    const char* answer;
  };
  const std::vector<Case> cases = {
      {{"--issuer", at("ca.pem")}, "valid\n"},
      {{"--issuer", at("pub.pem")}, "valid\n"},
      {{"--pub", at("pub.pem")}, "valid\n"},
      {{"--issuer", at("u.pub")}, "invalid\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.issuer[0] + " " + c.issuer[1]);
    const CliResult r = run_cli(plus({"cert", "verify", "--cert", at("u.der")}, c.issuer));
    EXPECT_EQ(r.out, c.answer) << r.err;
    EXPECT_EQ(r.status, std::string(c.answer) == "valid\n" ? 0 : 1);
  }
  EXPECT_TRUE(is_usage_error(run_cli({"cert", "user", "--key", at("k.pem"), "--issuer",
                                      at("pub.pem"), "--req", at("u.req")}),
                             "--issuer: a key, not a certificate"));
  EXPECT_TRUE(
      is_usage_error(run_cli({"cert", "user", "--key", at("k.pem"), "--issuer", at("ca.pem"),
                              "--root-cert", at("ca.pem"), "--req", at("u.req")}),
                     "--root-cert"));
  EXPECT_TRUE(is_usage_error(run_cli({"cert", "verify", "--issuer", at("ca.pem"), "--pub",
                                      at("pub.pem"), "--cert", at("u.der")}),
                             "--issuer"));
  EXPECT_TRUE(
      is_usage_error(run_cli({"cert", "verify", "--cert", at("u.der")}), "--issuer: required"));
}

// A byte option given a file's name without its '@' says which it may mean;
// a value that names no file gets no such hint.
TEST_F(CliIdentity, FileNameWithoutAtSignGetsAHint) {
  struct Case {
    std::vector<std::string> args;
    std::string hint;  // empty: none
  };
  const std::string key = file("k.pem"), pub = file("pub.pem");
  const std::vector<Case> cases = {
      {{"sign", "--key", key, "--text", "m"},
       "--key: not hex: '/' at offset 0 (did you mean @" + key + "?)"},
      {{"verify", "--pub", pub, "--sig", "00", "--text", "m"}, "(did you mean @" + pub + "?)"},
      {{"cert", "verify", "--issuer", pub, "--cert", "00"}, "(did you mean @" + pub + "?)"},
      {{"z", "--pub", at("pub.pem"), "--id-hex", file("id.bin")},
       "--id-hex: not hex: '/' at offset 0 (did you mean @" + file("id.bin") + "?)"},
      {{"sign", "--key", file("nothing.pem"), "--text", "m"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const CliResult r = run_cli(c.args);
    EXPECT_TRUE(is_usage_error(r, c.hint.empty() ? "not hex" : c.hint));
    if (c.hint.empty()) {
      EXPECT_EQ(r.err.find("did you mean"), std::string::npos) << r.err;
    }
  }
}

// verify's answer stays "invalid" (exit 1, alone on standard output) when
// the signature verifies only with another identity; one line on standard
// error says which and the option that selects it. A signature that fails
// with every identity, or one that verifies, gets no such line.
TEST_F(CliIdentity, VerifySaysWhichIdentityAFailingSignatureVerifiesWith) {
  ASSERT_EQ(sh("openssl pkeyutl -sign -rawin -digest sm3 -inkey k.pem -in m.txt -out empty.sig"),
            0);
  ASSERT_EQ(
      run_cli({"sign", "--key", at("k.pem"), "--file", file("m.txt"), "--out", file("default.sig")})
          .status,
      0);
  ASSERT_EQ(run_cli({"sign", "--key", at("k.pem"), "--id", "ALICE", "--file", file("m.txt"),
                     "--out", file("alice.sig")})
                .status,
            0);
  const std::string empty_line =
      "lumetra: the signature verifies with the empty identity "
      "(--empty-id)\n";
  const std::string default_line =
      "lumetra: the signature verifies with the default identity \"1234567812345678\" "
      "(--id 1234567812345678, or no identity option)\n";
  struct Case {
    const char* sig;
    std::vector<std::string> identity;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"empty.sig", {}, 1, empty_line},
      {"empty.sig", {"--id", "BOB"}, 1, empty_line},
      {"empty.sig", {"--empty-id"}, 0, ""},
      {"default.sig", {"--empty-id"}, 1, default_line},
      {"default.sig", {"--id-hex", "424F42"}, 1, default_line},
      {"default.sig", {"--id", "1234567812345678"}, 0, ""},
      {"alice.sig", {}, 1, ""},
      {"alice.sig", {"--empty-id"}, 1, ""},
      {"alice.sig", {"--id", "ALICE"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sig) + (c.identity.empty() ? "" : " " + c.identity[0]));
    const std::vector<std::string> args =
        plus({"verify", "--pub", at("pub.pem"), "--sig", at(c.sig), "--file", file("m.txt")},
             c.identity);
    for (const CliResult& r : {run_cli(args), lumetra::cli::test::run_exe(args)}) {
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.out, c.status == 0 ? "valid\n" : "invalid\n");
      EXPECT_EQ(r.err, c.err);
    }
  }
  // The message from standard input, read once: the same answers.
  const std::string message = read_file(dir_.path() / "m.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("stdin ") + c.sig + (c.identity.empty() ? "" : " " + c.identity[0]));
    const CliResult r =
        run_cli(plus({"verify", "--pub", at("pub.pem"), "--sig", at(c.sig)}, c.identity), message);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.status == 0 ? "valid\n" : "invalid\n");
    EXPECT_EQ(r.err, c.err);
  }
  // cert verify says the same of a certificate OpenSSL signed without an identity.
  ASSERT_EQ(sh("openssl req -x509 -new -key k.pem -subj /CN=o -days 2 -out o.pem"), 0);
  const CliResult cert =
      run_cli({"cert", "verify", "--issuer", at("o.pem"), "--cert", at("o.pem")});
  EXPECT_EQ(cert.status, 1);
  EXPECT_EQ(cert.out, "invalid\n");
  EXPECT_EQ(cert.err, empty_line);
}

// ---------------------------------------------------------------------------
// Help for people

// The commands listed under "Subcommands:" of a help text.
std::vector<std::string> subcommands(const std::string& help) {
  std::vector<std::string> names;
  std::istringstream lines(help);
  bool in_list = false;
  for (std::string l; std::getline(lines, l);) {
    if (l == "Subcommands:") {
      in_list = true;
    } else if (l.empty()) {
      in_list = false;
    } else if (in_list && l.rfind("  ", 0) == 0 && l[2] != ' ') {
      names.push_back(l.substr(2, l.find(' ', 2) - 2));
    }
  }
  return names;
}

// Every help text, of the top, of each command and of each command of a
// group, fits 80 columns.
TEST(CliHelpWidth, EveryHelpLineFitsEightyColumns) {
  std::vector<std::vector<std::string>> paths = {{}};
  for (const std::string& command : subcommands(run_cli({"--help"}).out)) {
    paths.push_back({command});
    for (const std::string& sub : subcommands(run_cli({command, "--help"}).out)) {
      paths.push_back({command, sub});
    }
  }
  ASSERT_GT(paths.size(), 20u);
  for (std::vector<std::string> path : paths) {
    path.push_back("--help");
    const CliResult r = run_cli(path);
    ASSERT_EQ(r.status, 0) << path.front();
    std::istringstream lines(r.out);
    for (std::string l; std::getline(lines, l);) {
      EXPECT_LE(l.size(), 80u) << path.front() << ": " << l;
    }
  }
}

// The wrapping itself: an option's description continues under its column,
// prose is refilled as a paragraph, lines that fit stay, a word wider than
// the line is not cut.
TEST(CliHelpWidth, WrapKeepsColumnsAndWords) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"  --key FILE  one two three four\n", "  --key FILE  one two three\n              four\n"},
      {"short\nfits\n", "short\nfits\n"},
      {"aaa bbb ccc ddd eee fff ggg hhh\niii\n", "aaa bbb ccc ddd eee fff ggg\nhhh iii\n"},
      {"Options:\n  -x  y\n", "Options:\n  -x  y\n"},
      {"  --k  abcdefghijklmnopqrstuvwxyz z\n", "  --k  abcdefghijklmnopqrstuvwxyz\n       z\n"},
      {"  --a-long-option-name VALUE Excludes: --b --c\n",
       "  --a-long-option-name VALUE\n      Excludes: --b --c\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lumetra::cli::wrap_help(c.in, 30), c.out) << c.in;
  }
}

// OpenSSL's spelling of an option is answered with the option that does its
// work in that command; where the command has none, with the usual message.
TEST(CliSingleDash, OtherToolsOptionsAreAnsweredWithOurs) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"sign", "-in", "m.txt"}, "unknown option '-in'; use --file PATH (or --hex / --text)"},
      {{"hash", "-in", "m.txt"}, "unknown option '-in'; use --file PATH (or --hex / --text)"},
      {{"sign", "-inkey", "k.pem"}, "unknown option '-inkey'; use --key @FILE (or --pub)"},
      {{"sign", "-key", "k.pem"}, "unknown option '-key'; use --key @FILE"},
      {{"encrypt", "-out", "c.bin"}, "unknown option '-out'; use --out PATH"},
      {{"verify", "-pubin"}, "unknown option '-pubin'; use --pub @FILE"},
      {{"verify", "-signature", "s"}, "unknown option '-signature'; use --sig @FILE"},
      {{"keygen", "-pubout"}, "unknown option '-pubout'; use --pub-out PATH"},
      {{"sign", "-sigopt", "distid:ALICE"},
       "unknown option '-sigopt'; use --id TEXT (or --id-hex / --empty-id)"},
      {{"cert", "user", "-CA", "ca.pem"}, "unknown option '-CA'; use --issuer @CERT"},
      {{"z", "-in", "m.txt"}, "-in: unknown option for 'lumetra z'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const CliResult r = run_cli(c.args);
    EXPECT_TRUE(is_usage_error(r, c.err));
    EXPECT_EQ(r.err.rfind("lumetra: " + c.err, 0), 0u) << r.err;
  }
}

}  // namespace
