// The key-file reader through the library's API: every form the command line
// reads (files written by this library and by the openssl program, raw bytes
// and hex text) on both curves, plain and encrypted, the pass-phrase
// callback, the refusals, and PEM blocks with other text around them.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Lumetra/curve.h"
#include "Lumetra/keyfile.h"
#include "Lumetra/pem.h"
#include "lib/test_support.h"

namespace {

using namespace lumetra_test;
namespace fs = std::filesystem;
namespace kf = lumetra::keyfile;
namespace pem = lumetra::pem;

constexpr const char* kPhrase = "correct horse battery";

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const Bytes& data) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A pass-phrase callback that counts its calls.
struct Asker {
  const std::string* phrase = nullptr;
  int calls = 0;
  kf::PassPhrase callback() {
    return [this]() -> const std::string* {
      ++calls;
      return phrase;
    };
  }
};

// d and 04 || x || y of a private key file, as OpenSSL itself reads it.
struct OpensslKey {
  Bytes d, point;
};

OpensslKey openssl_read_private(const Bytes& pem, const char* phrase) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  Pkey key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char*>(phrase)));
  BIO_free(bio);
  OpensslKey out;
  if (!key) {
    ADD_FAILURE() << "OpenSSL cannot read the key";
    return out;
  }
  BIGNUM* d = nullptr;
  EXPECT_EQ(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d), 1);
  out.d = bn_bytes(d, 32);
  BN_clear_free(d);
  std::size_t n = 0;
  EXPECT_EQ(EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &n), 1);
  out.point.resize(n);
  EXPECT_EQ(
      EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, out.point.data(), n, &n),
      1);
  return out;
}

// One file and what reading it gives.
struct Form {
  std::string what;
  const lumetra::Curve* curve;
  std::string file;
  bool private_key;
  bool encrypted;
  kf::Form form;
  kf::Parameters parameters;
  Bytes expected;  // d, or x || y
};

class KeyFileRead : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char name[] = "/tmp/lumetra-keyfile-read-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = new fs::path(name);
    if (sh("openssl version >/dev/null 2>&1") != 0) {
      skip_ = "the openssl program is not available";
      return;
    }
    write_bytes(*dir_ / "pw", bytes_of(std::string(kPhrase) + "\n"));
    CurveScope scope;
    for (const lumetra::Curve* c : lumetra::Curve::all()) make_forms(*c);
    make_named_sm2_forms();
  }

  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(*dir_, ignored);
    delete dir_;
    forms_.clear();
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    scope_ = std::make_unique<CurveScope>();
  }

  static int sh(const std::string& command) {
    const std::string line = "cd '" + dir_->string() + "' && " + command;
    return std::system(line.c_str());
  }

  static void openssl(const std::string& args) {
    EXPECT_EQ(sh("openssl " + args + " 2>/dev/null"), 0) << args;
  }

  static Bytes file(const std::string& name) { return read_bytes(*dir_ / name); }

  static Bytes encode(const lumetra::Curve& c, const Bytes& data, int type, int encoding,
                      const char* pass) {
    std::size_t length = 0;
    EXPECT_EQ(c.encode_key_file(data.data(), static_cast<int>(data.size()), type, encoding, pass,
                                nullptr, &length),
              RC_OK);
    Bytes out(length);
    EXPECT_EQ(c.encode_key_file(data.data(), static_cast<int>(data.size()), type, encoding, pass,
                                out.data(), &length),
              RC_OK);
    out.resize(length);
    return out;
  }

  static void add(const std::string& what, const lumetra::Curve& c, const std::string& name,
                  bool private_key, bool encrypted, kf::Form form, kf::Parameters parameters,
                  const Bytes& expected) {
    forms_.push_back({what, &c, name, private_key, encrypted, form, parameters, expected});
  }

  static void make_forms(const lumetra::Curve& c) {
    const std::string n(c.name());
    const KeyPair pair = random_key(c);
    const Bytes xy = pair.xy();
    using F = kf::Form;
    const kf::Parameters ex = kf::Parameters::Explicit;
    // This library's own files: explicit parameters.
    write_bytes(*dir_ / (n + ".key"), encode(c, pair.d, 0, 1, ""));
    add("our SEC 1 PEM", c, n + ".key", true, false, F::Pem, ex, pair.d);
    write_bytes(*dir_ / (n + ".der"), encode(c, pair.d, 0, 0, ""));
    add("our SEC 1 DER", c, n + ".der", true, false, F::Der, ex, pair.d);
    write_bytes(*dir_ / (n + "-locked.key"), encode(c, pair.d, 0, 1, kPhrase));
    add("our encrypted SEC 1 PEM", c, n + "-locked.key", true, true, F::Pem, ex, pair.d);
    write_bytes(*dir_ / (n + ".pub"), encode(c, xy, 1, 1, ""));
    add("our PUBLIC KEY PEM", c, n + ".pub", false, false, F::Pem, ex, xy);
    write_bytes(*dir_ / (n + "-pub.der"), encode(c, xy, 1, 0, ""));
    add("our PUBLIC KEY DER", c, n + "-pub.der", false, false, F::Der, ex, xy);

    // The same key converted by the openssl program.
    const std::string key = n + ".key";
    openssl("ec -in " + key + " -des3 -passout file:pw -out " + n + "-ossl-locked.key");
    add("openssl ec -des3", c, n + "-ossl-locked.key", true, true, F::Pem, ex, pair.d);
    openssl("pkcs8 -topk8 -nocrypt -in " + key + " -out " + n + "-p8.key");
    add("openssl pkcs8 PEM", c, n + "-p8.key", true, false, F::Pem, ex, pair.d);
    openssl("pkcs8 -topk8 -nocrypt -in " + key + " -outform DER -out " + n + "-p8.der");
    add("openssl pkcs8 DER", c, n + "-p8.der", true, false, F::Der, ex, pair.d);
    openssl("pkcs8 -topk8 -in " + key + " -passout file:pw -out " + n + "-p8e.key");
    add("openssl pkcs8 encrypted PEM", c, n + "-p8e.key", true, true, F::Pem, ex, pair.d);
    openssl("pkcs8 -topk8 -in " + key + " -passout file:pw -outform DER -out " + n + "-p8e.der");
    add("openssl pkcs8 encrypted DER", c, n + "-p8e.der", true, true, F::Der, ex, pair.d);
    openssl("ec -in " + key + " -pubout -conv_form compressed -out " + n + "-compressed.pub");
    add("openssl compressed PUBLIC KEY", c, n + "-compressed.pub", false, false, F::Pem, ex, xy);

    // Raw bytes and hex text.
    write_bytes(*dir_ / (n + "-raw.key"), pair.d);
    add("raw d", c, n + "-raw.key", true, false, F::Raw, kf::Parameters::None, pair.d);
    const std::string hex = to_hex(pair.d);
    write_bytes(*dir_ / (n + "-hex.key"),
                bytes_of("  " + hex.substr(0, 10) + "\n" + hex.substr(10) + " \r\n"));
    add("hex text of d", c, n + "-hex.key", true, false, F::HexText, kf::Parameters::None, pair.d);
    write_bytes(*dir_ / (n + "-raw.pub"), xy);
    add("raw x || y", c, n + "-raw.pub", false, false, F::Raw, kf::Parameters::None, xy);
    write_bytes(*dir_ / (n + "-raw04.pub"), pair.point());
    add("raw 04 || x || y", c, n + "-raw04.pub", false, false, F::Raw, kf::Parameters::None, xy);
    write_bytes(*dir_ / (n + "-hex.pub"), bytes_of("\t" + to_hex(pair.point()) + "\n"));
    add("hex text of 04 || x || y", c, n + "-hex.pub", false, false, F::HexText,
        kf::Parameters::None, xy);
  }

  // The openssl program's own SM2 keys: the named curve.
  static void make_named_sm2_forms() {
    const lumetra::Curve& c = lumetra::Curve::sm2();
    using F = kf::Form;
    const kf::Parameters named = kf::Parameters::Named;
    openssl("genpkey -algorithm SM2 -out named.key");
    const OpensslKey k = openssl_read_private(file("named.key"), nullptr);
    const Bytes xy(k.point.begin() + 1, k.point.end());
    add("openssl genpkey SM2", c, "named.key", true, false, F::Pem, named, k.d);
    openssl("pkey -in named.key -outform DER -out named.der");
    add("openssl genpkey SM2 DER", c, "named.der", true, false, F::Der, named, k.d);
    openssl("pkcs8 -topk8 -in named.key -passout file:pw -out named-p8e.key");
    add("openssl SM2 encrypted pkcs8", c, "named-p8e.key", true, true, F::Pem, named, k.d);
    openssl("ec -in named.key -out named-sec1.key");
    add("openssl SM2 PRIVATE KEY", c, "named-sec1.key", true, false, F::Pem, named, k.d);
    openssl("ec -in named.key -des3 -passout file:pw -out named-sec1e.key");
    add("openssl encrypted SM2 PRIVATE KEY", c, "named-sec1e.key", true, true, F::Pem, named, k.d);
    openssl("pkey -in named.key -pubout -out named.pub");
    add("openssl SM2 PUBLIC KEY", c, "named.pub", false, false, F::Pem, named, xy);
    named_xy_ = new Bytes(xy);
    named_d_ = new Bytes(k.d);
  }

  static kf::Result read(const Form& f, const std::string* phrase, Asker* asker = nullptr) {
    Asker local;
    Asker& a = asker != nullptr ? *asker : local;
    a.phrase = phrase;
    const Bytes data = file(f.file);
    return f.private_key ? kf::read_private_key(data.data(), data.size(), *f.curve, a.callback())
                         : kf::read_public_key(data.data(), data.size(), *f.curve);
  }

  static fs::path* dir_;
  static std::string skip_;
  static std::vector<Form> forms_;
  static Bytes* named_xy_;
  static Bytes* named_d_;
  std::unique_ptr<CurveScope> scope_;
};

fs::path* KeyFileRead::dir_ = nullptr;
std::string KeyFileRead::skip_;
std::vector<Form> KeyFileRead::forms_;
Bytes* KeyFileRead::named_xy_ = nullptr;
Bytes* KeyFileRead::named_d_ = nullptr;

// Every form gives the key it holds, on its curve, and says how it was
// given; the pass phrase is asked for exactly when the file is encrypted.
TEST_F(KeyFileRead, EveryFormGivesItsKey) {
  const std::string phrase = kPhrase;
  ASSERT_FALSE(forms_.empty());
  for (const Form& f : forms_) {
    SCOPED_TRACE(f.what + " (" + std::string(f.curve->name()) + ", " + f.file + ")");
    Asker asker;
    const kf::Result r = read(f, &phrase, &asker);
    ASSERT_TRUE(r.ok()) << r.error.text;
    EXPECT_EQ(r.key.curve, f.curve);
    EXPECT_EQ(to_hex(r.key.bytes), to_hex(f.expected));
    EXPECT_EQ(r.key.form, f.form);
    EXPECT_EQ(r.key.parameters, f.parameters);
    EXPECT_EQ(r.key.encrypted, f.encrypted);
    EXPECT_EQ(asker.calls, f.encrypted ? 1 : 0);
  }
}

// An encrypted file without a pass phrase, or with a wrong one, is refused
// as such; the key is not given out.
TEST_F(KeyFileRead, EncryptedFilesNeedTheRightPassPhrase) {
  const std::string wrong = "not the phrase";
  int encrypted = 0;
  for (const Form& f : forms_) {
    if (!f.encrypted) continue;
    ++encrypted;
    SCOPED_TRACE(f.what + " (" + std::string(f.curve->name()) + ")");
    const kf::Result none = read(f, nullptr);
    EXPECT_EQ(none.error.problem, kf::Problem::NeedPassPhrase);
    EXPECT_EQ(none.error.text, " is encrypted: give its pass phrase");
    EXPECT_TRUE(none.key.bytes.empty());
    const kf::Result bad = read(f, &wrong);
    EXPECT_EQ(bad.error.problem, kf::Problem::WrongPassPhrase);
    EXPECT_EQ(bad.error.text, " cannot be decrypted: wrong pass phrase, or a damaged file");
    EXPECT_TRUE(bad.key.bytes.empty());
    // An empty callback is no pass phrase either.
    const Bytes data = file(f.file);
    EXPECT_EQ(
        kf::read_private_key(data.data(), data.size(), *f.curve, kf::PassPhrase()).error.problem,
        kf::Problem::NeedPassPhrase);
  }
  EXPECT_GT(encrypted, 0);
}

// What a file holds instead of the key wanted, named in the refusal.
TEST_F(KeyFileRead, RefusalsSayWhatTheFileHolds) {
  openssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out p256.key");
  openssl("pkey -in p256.key -pubout -out p256.pub");
  openssl("genpkey -algorithm ED25519 -out ed25519.key");
  openssl("req -x509 -new -key named.key -sm3 -subj /CN=reader -days 2 -out cert.pem");
  openssl("x509 -in cert.pem -outform DER -out cert.der");
  openssl("req -new -key named.key -sm3 -subj /CN=reader -out req.pem");
  const Bytes pem = file("sm2.key");
  write_bytes(*dir_ / "cut.key", Bytes(pem.begin(), pem.begin() + pem.size() / 2));
  write_bytes(*dir_ / "odd.key", bytes_of(std::string(63, 'a') + "\n"));
  write_bytes(
      *dir_ / "label.key",
      bytes_of("-----BEGIN RSA PRIVATE KEY-----\nMAMCAQU=\n-----END RSA PRIVATE KEY-----\n"));
  write_bytes(*dir_ / "short.key", Bytes(31, 0x11));
  write_bytes(*dir_ / "zero.key", Bytes(32, 0));
  write_bytes(*dir_ / "not04.pub", concat({Bytes{0x05}, Bytes(64, 0x22)}));
  // A DER key whose length has a leading zero octet (BER, not DER), and one
  // of a version SEC 1 does not have.
  const Bytes sec1 = file("sm2.der");
  ASSERT_EQ(sec1[0], 0x30);
  ASSERT_TRUE(sec1[1] == 0x81 || sec1[1] == 0x82);
  Bytes ber = sec1;
  ber[1] = static_cast<std::uint8_t>(ber[1] + 1);
  ber.insert(ber.begin() + 2, 0x00);
  write_bytes(*dir_ / "ber.der", ber);
  Bytes v2 = sec1;
  const std::size_t version = 2 + (sec1[1] & 0x7F);
  ASSERT_EQ(
      Bytes(v2.begin() + static_cast<long>(version), v2.begin() + static_cast<long>(version) + 3),
      (Bytes{0x02, 0x01, 0x01}));
  v2[version + 2] = 0x02;
  write_bytes(*dir_ / "v2.der", v2);
  const lumetra::Curve& sm2 = lumetra::Curve::sm2();
  const lumetra::Curve& ecc512 = lumetra::Curve::ecc512();
  struct Case {
    std::string file;
    bool private_key;
    const lumetra::Curve* curve;
    kf::Problem problem;
    std::string text;  // empty: not checked word for word
  };
  const std::vector<Case> cases = {
      {"ecc512.key", true, &sm2, kf::Problem::OtherCurve,
       " holds an ecc512 key but the curve is sm2"},
      {"named.key", true, &ecc512, kf::Problem::OtherCurve,
       " holds an sm2 key but the curve is ecc512"},
      {"named.pub", false, &ecc512, kf::Problem::OtherCurve, ""},
      {"cert.pem", true, &sm2, kf::Problem::Certificate, " holds a certificate, not a private key"},
      {"cert.der", false, &sm2, kf::Problem::Certificate, " holds a certificate, not a public key"},
      {"req.pem", false, &sm2, kf::Problem::Request,
       " holds a certificate request, not a public key"},
      {"sm2.pub", true, &sm2, kf::Problem::PublicKey, " holds a public key, not a private key"},
      {"sm2-p8.der", false, &sm2, kf::Problem::PrivateKey,
       " holds a private key; give the public key"},
      {"p256.key", true, &sm2, kf::Problem::UnknownCurve,
       " holds a key on the curve prime256v1, neither sm2 nor ecc512"},
      {"p256.pub", false, &sm2, kf::Problem::UnknownCurve, ""},
      {"ed25519.key", true, &sm2, kf::Problem::NotEllipticCurve,
       " holds an ED25519 key, not an elliptic-curve key"},
      {"cut.key", true, &sm2, kf::Problem::BadPem,
       " looks like PEM but holds no readable key block (cut short?)"},
      {"odd.key", true, &sm2, kf::Problem::OddHexDigits,
       ": odd number of hex digits (63), cut short?"},
      {"label.key", true, &sm2, kf::Problem::UnknownLabel,
       " holds a PEM block labelled 'RSA PRIVATE KEY', not a key file lumetra reads"},
      {"short.key", true, &sm2, kf::Problem::WrongLength,
       " is not a sm2 private key: it holds 31 bytes, not 32 raw bytes, their hex text or a key "
       "file"},
      {"sm2-raw.key", false, &sm2, kf::Problem::WrongLength, ""},
      {"zero.key", true, &sm2, kf::Problem::OutOfRange, ""},
      {"not04.pub", false, &sm2, kf::Problem::Missing04,
       ": a 65-byte public key must start with 04"},
      {"ber.der", true, &sm2, kf::Problem::NotDer, ""},
      {"v2.der", true, &sm2, kf::Problem::WrongVersion,
       " holds an EC PRIVATE KEY version 2; lumetra reads version 1 only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Asker asker;
    const Bytes data = file(c.file);
    ASSERT_FALSE(data.empty());
    const kf::Result r =
        c.private_key ? kf::read_private_key(data.data(), data.size(), *c.curve, asker.callback())
                      : kf::read_public_key(data.data(), data.size(), *c.curve);
    EXPECT_EQ(r.error.problem, c.problem) << r.error.text;
    if (!c.text.empty()) {
      EXPECT_EQ(r.error.text, c.text);
    }
    EXPECT_TRUE(r.key.bytes.empty());
    EXPECT_EQ(asker.calls, 0);
    if (c.problem == kf::Problem::OtherCurve) {
      EXPECT_NE(r.error.curve, nullptr);
      EXPECT_NE(r.error.curve, c.curve);
    }
    if (c.problem == kf::Problem::WrongLength) {
      EXPECT_EQ(r.error.length, data.size());
    }
  }
  EXPECT_EQ(ERR_peek_error(), 0u);
}

// PEM blocks with other text around them, and files of several blocks: the
// block of the wanted label is the one read.
TEST_F(KeyFileRead, PemBlocksAmongOtherText) {
  const lumetra::Curve& sm2 = lumetra::Curve::sm2();
  openssl("req -x509 -new -key named.key -sm3 -subj /CN=reader -days 2 -out cert.pem");
  openssl("x509 -in cert.pem -text -out cert.txt");
  openssl("pkcs12 -export -inkey named.key -in cert.pem -passout pass:x -out named.p12");
  openssl("pkcs12 -in named.p12 -nodes -passin pass:x -out bags.txt");
  const std::string dump = text_of(file("cert.txt"));
  ASSERT_NE(dump.find("Certificate:\n"), std::string::npos);
  ASSERT_LT(dump.find("Certificate:\n"), dump.find("-----BEGIN CERTIFICATE-----"));
  const std::string bags = text_of(file("bags.txt"));
  ASSERT_LT(bags.find("Bag Attributes"), bags.find("-----BEGIN CERTIFICATE-----"));
  ASSERT_LT(bags.find("-----BEGIN CERTIFICATE-----"), bags.find("-----BEGIN PRIVATE KEY-----"));

  const std::string key = text_of(file("named.key"));
  const std::string pub = text_of(file("named.pub"));
  const std::string phrase = kPhrase;
  struct Case {
    std::string what;
    std::string text;
    bool private_key;
  };
  const std::vector<Case> cases = {
      {"a comment line before the key", "# alice's signing key\n" + key, true},
      {"text before, between and after", "key:\n" + key + "\nend of key\n", true},
      {"the key after an openssl x509 -text dump", dump + key, true},
      {"openssl pkcs12 -nodes: bag attributes, certificate, then the key", bags, true},
      {"a public key, then the private key", pub + key, true},
      {"the private key, then a public key", key + pub, false},
      {"a certificate dump, then the public key", dump + "note\n" + pub, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Asker asker;
    asker.phrase = &phrase;
    const kf::Result r =
        c.private_key ? kf::read_private_key(reinterpret_cast<const std::uint8_t*>(c.text.data()),
                                             c.text.size(), sm2, asker.callback())
                      : kf::read_public_key(reinterpret_cast<const std::uint8_t*>(c.text.data()),
                                            c.text.size(), sm2);
    ASSERT_TRUE(r.ok()) << r.error.text;
    EXPECT_EQ(r.key.form, kf::Form::Pem);
    EXPECT_EQ(to_hex(r.key.bytes), to_hex(c.private_key ? *named_d_ : *named_xy_));
  }

  // A certificate read as its public key: PEM after a dump or in the
  // pkcs12 output, and DER.
  openssl("x509 -in cert.pem -outform DER -out cert.der");
  for (const std::string name : {"cert.txt", "bags.txt", "cert.der"}) {
    SCOPED_TRACE(name);
    const Bytes data = file(name);
    const kf::Result r = kf::read_certificate_public_key(data.data(), data.size());
    ASSERT_TRUE(r.ok()) << r.error.text;
    EXPECT_EQ(r.key.curve, &sm2);
    EXPECT_EQ(r.key.structure, kf::Structure::Certificate);
    EXPECT_EQ(to_hex(r.key.bytes), to_hex(*named_xy_));
  }
  const Bytes not_cert = file("named.pub");
  EXPECT_FALSE(kf::read_certificate_public_key(not_cert.data(), not_cert.size()).ok());
}

// The PEM reader itself: labels and headers as written, the order of the
// blocks, and where reading stops.
TEST_F(KeyFileRead, PemReaderKeepsLabelsHeadersAndOrder) {
  const std::string locked = text_of(file("sm2-locked.key"));
  const std::string text = "intro\n" + text_of(file("named.pub")) + "between\n" + locked +
                           "-----BEGIN X-----\nAQID\n-----END X-----\ntrailing";
  const pem::Blocks blocks =
      pem::read_blocks(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  ASSERT_EQ(blocks.status, pem::Status::Ok);
  ASSERT_EQ(blocks.blocks.size(), 3u);
  EXPECT_EQ(blocks.blocks[0].label, "PUBLIC KEY");
  EXPECT_EQ(blocks.blocks[0].headers, "");
  EXPECT_EQ(blocks.blocks[1].label, "EC PRIVATE KEY");
  EXPECT_NE(blocks.blocks[1].headers.find("Proc-Type: 4,ENCRYPTED"), std::string::npos);
  EXPECT_NE(blocks.blocks[1].headers.find("DEK-Info: DES-EDE3-CBC,"), std::string::npos);
  EXPECT_EQ(blocks.blocks[2].body, (Bytes{1, 2, 3}));
  ASSERT_NE(pem::find(blocks, {"X", "PUBLIC KEY"}), nullptr);
  EXPECT_EQ(pem::find(blocks, {"X", "PUBLIC KEY"})->label, "PUBLIC KEY");
  EXPECT_EQ(pem::find(blocks, {"CERTIFICATE"}), nullptr);

  const std::string cut = text.substr(0, text.find("-----END EC PRIVATE KEY"));
  const pem::Blocks partial =
      pem::read_blocks(reinterpret_cast<const std::uint8_t*>(cut.data()), cut.size());
  EXPECT_EQ(partial.status, pem::Status::Damaged);
  EXPECT_EQ(partial.blocks.size(), 1u);
  const std::string none = "no blocks here\n";
  EXPECT_EQ(
      pem::read_blocks(reinterpret_cast<const std::uint8_t*>(none.data()), none.size()).status,
      pem::Status::NoBlock);
  EXPECT_EQ(ERR_peek_error(), 0u);

  struct Looks {
    std::string text;
    bool pem;
  };
  for (const Looks& l : std::vector<Looks>{{" \r\n-----BEGIN A-----\n", true},
                                           {"comment\n-----BEGIN A-----\n", true},
                                           {"x-----BEGIN A-----\n", false},
                                           {"-----BEGIN", false},
                                           {"", false}}) {
    EXPECT_EQ(
        pem::looks_like_pem(reinterpret_cast<const std::uint8_t*>(l.text.data()), l.text.size()),
        l.pem)
        << l.text;
  }
}

}  // namespace
