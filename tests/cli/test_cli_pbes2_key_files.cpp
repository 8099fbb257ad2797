// Encrypted PKCS #8 key files with PBES2, PBKDF2-HMAC-SM3 and SM4-CBC, built
// by the test from their parts without the library: an SM2 key from the
// openssl program, the key derived with OpenSSL's PKCS5_PBKDF2_HMAC over its
// SM3, the PrivateKeyInfo encrypted by `openssl enc -sm4-cbc`, and the
// EncryptedPrivateKeyInfo assembled here in DER. The library and the command
// line read it and sign with it, and OpenSSL verifies the signature; a wrong
// pass phrase and damaged structures are refused with their problems; show
// gives its parameters.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Lumetra/curve.h"
#include "Lumetra/curve/registry.h"
#include "Lumetra/keyfile.h"
#include "cli/cli_harness.h"
#include "support/bytes.h"

namespace {

using lumetra::cli::test::CliResult;
using lumetra::cli::test::read_file;
using lumetra::cli::test::run_cli;
using lumetra::cli::test::shell;
using lumetra::cli::test::TempDir;
using lumetra::cli::test::write_file;
using lumetra_test::Bytes;
using lumetra_test::to_hex;
namespace kf = lumetra::keyfile;

constexpr char kPassPhrase[] = "PBES2 pass phrase";

// DER written here, independently of the library's writer.
Bytes tlv(std::uint8_t tag, const Bytes& contents) {
  Bytes out{tag};
  const std::size_t n = contents.size();
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else {
    Bytes digits;
    for (std::size_t v = n; v > 0; v >>= 8)
      digits.insert(digits.begin(), static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(0x80 | digits.size()));
    out.insert(out.end(), digits.begin(), digits.end());
  }
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes seq(std::initializer_list<Bytes> parts) { return tlv(0x30, join(parts)); }
Bytes octets(const Bytes& b) { return tlv(0x04, b); }
Bytes null_value() { return {0x05, 0x00}; }

Bytes integer(std::uint64_t v) {
  Bytes digits;
  for (; v > 0; v >>= 8) digits.insert(digits.begin(), static_cast<std::uint8_t>(v));
  if (digits.empty() || (digits[0] & 0x80) != 0) digits.insert(digits.begin(), 0);
  return tlv(0x02, digits);
}

// The DER of an OBJECT IDENTIFIER, by OpenSSL from its dotted text.
Bytes oid(const char* dotted) {
  ASN1_OBJECT* object = OBJ_txt2obj(dotted, 1);
  Bytes out;
  if (object != nullptr) {
    const int n = i2d_ASN1_OBJECT(object, nullptr);
    out.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    unsigned char* p = out.data();
    i2d_ASN1_OBJECT(object, &p);
  }
  ASN1_OBJECT_free(object);
  EXPECT_FALSE(out.empty()) << dotted;
  return out;
}

constexpr char kPbes2[] = "1.2.840.113549.1.5.13";
constexpr char kPbkdf2[] = "1.2.840.113549.1.5.12";
constexpr char kHmacSm3[] = "1.2.156.10197.1.401.2";
constexpr char kSm4Cbc[] = "1.2.156.10197.1.104.2";
constexpr char kAes256Cbc[] = "2.16.840.1.101.3.4.1.42";

// The parts of an EncryptedPrivateKeyInfo with PBES2; each field may be set
// to a damaged value by a case.
struct Parts {
  Bytes salt_element;        // OCTET STRING salt (or something else)
  Bytes iterations;          // INTEGER
  Bytes key_length;          // INTEGER, or empty: left out
  std::optional<Bytes> prf;  // the PRF AlgorithmIdentifier; nullopt: left out
  Bytes cipher;              // the cipher AlgorithmIdentifier
  Bytes ciphertext;          // the encryptedData contents
};

Bytes assemble(const Parts& p) {
  Bytes pbkdf2_params = join({p.salt_element, p.iterations, p.key_length});
  if (p.prf) pbkdf2_params = join({pbkdf2_params, *p.prf});
  const Bytes kdf = seq({oid(kPbkdf2), tlv(0x30, pbkdf2_params)});
  const Bytes algorithm = seq({oid(kPbes2), seq({kdf, p.cipher})});
  return seq({algorithm, octets(p.ciphertext)});
}

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Base64 by OpenSSL, in lines of 64 characters as PEM has them.
std::string base64_lines(const Bytes& data) {
  std::string text(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data.data(),
                                static_cast<int>(data.size()));
  text.resize(static_cast<std::size_t>(n));
  std::string lines;
  for (std::size_t at = 0; at < text.size(); at += 64) lines += text.substr(at, 64) + "\n";
  return lines;
}

class Pbes2KeyFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    if (shell(*dir_, "openssl version") != 0) {
      skip_reason_ = "the openssl program is not available";
      return;
    }
    write_file(dir_->path() / "pw", std::string(kPassPhrase) + "\n");
    write_file(dir_->path() / "wrong-pw", "not the pass phrase\n");
    // An SM2 key pair and its PrivateKeyInfo, by OpenSSL.
    if (shell(*dir_,
              "openssl genpkey -algorithm SM2 -out key.pem && "
              "openssl pkcs8 -topk8 -nocrypt -in key.pem -outform DER -out key.p8 && "
              "openssl pkey -in key.pem -pubout -out key.pub") != 0) {
      skip_reason_ = "openssl cannot make an SM2 key";
      return;
    }
    info_ = new Bytes(bytes_of(read_file(dir_->path() / "key.p8")));
    const unsigned char* p = info_->data();
    EVP_PKEY* pkey = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(info_->size()));
    BIGNUM* d = nullptr;
    unsigned char pub[65];
    std::size_t pub_length = 0;
    if (pkey == nullptr || EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_PRIV_KEY, &d) != 1 ||
        EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, pub, sizeof(pub),
                                        &pub_length) != 1 ||
        pub_length != 65) {
      skip_reason_ = "OpenSSL does not give the SM2 key's parts";
    } else {
      d_ = new Bytes(32);
      BN_bn2binpad(d, d_->data(), 32);
      xy_ = new std::string(to_hex(pub + 1, 64));
    }
    BN_clear_free(d);
    EVP_PKEY_free(pkey);

    // PBKDF2-HMAC-SM3 by OpenSSL, then SM4-CBC by the openssl program.
    salt_ = new Bytes(16);
    iv_ = new Bytes(16);
    RAND_bytes(salt_->data(), 16);
    RAND_bytes(iv_->data(), 16);
    Bytes key(16);
    if (PKCS5_PBKDF2_HMAC(kPassPhrase, static_cast<int>(sizeof(kPassPhrase) - 1), salt_->data(), 16,
                          kIterations, EVP_sm3(), 16, key.data()) != 1 ||
        shell(*dir_, "openssl enc -sm4-cbc -K " + to_hex(key) + " -iv " + to_hex(*iv_) +
                         " -in key.p8 -out key.enc") != 0) {
      skip_reason_ = "OpenSSL has no PBKDF2 over SM3 or no SM4-CBC";
      return;
    }
    ciphertext_ = new Bytes(bytes_of(read_file(dir_->path() / "key.enc")));
  }

  static void TearDownTestSuite() {
    delete dir_;
    delete info_;
    delete d_;
    delete xy_;
    delete salt_;
    delete iv_;
    delete ciphertext_;
    dir_ = nullptr;
  }

  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
  }

  static constexpr int kIterations = 2048;

  // The parts as written by a careful tool: PRF with NULL parameters, no
  // key length.
  static Parts good_parts() {
    Parts p;
    p.salt_element = octets(*salt_);
    p.iterations = integer(kIterations);
    p.prf = seq({oid(kHmacSm3), null_value()});
    p.cipher = seq({oid(kSm4Cbc), octets(*iv_)});
    p.ciphertext = *ciphertext_;
    return p;
  }

  static std::string path(const std::string& name) { return dir_->file(name); }

  static kf::Result read(const Bytes& file, const char* pass) {
    const std::string phrase = pass;
    const kf::PassPhrase give = [&phrase]() { return &phrase; };
    CurveScope groups;
    return kf::read_private_key(file.data(), file.size(), lumetra::Curve::sm2(), give);
  }

  static TempDir* dir_;
  static std::string skip_reason_;
  static Bytes* info_;
  static Bytes* d_;
  static std::string* xy_;
  static Bytes* salt_;
  static Bytes* iv_;
  static Bytes* ciphertext_;
};

TempDir* Pbes2KeyFiles::dir_ = nullptr;
std::string Pbes2KeyFiles::skip_reason_;
Bytes* Pbes2KeyFiles::info_ = nullptr;
Bytes* Pbes2KeyFiles::d_ = nullptr;
std::string* Pbes2KeyFiles::xy_ = nullptr;
Bytes* Pbes2KeyFiles::salt_ = nullptr;
Bytes* Pbes2KeyFiles::iv_ = nullptr;
Bytes* Pbes2KeyFiles::ciphertext_ = nullptr;

// The forms a reader must take: the PRF's parameters NULL or absent, a key
// length of 16 given or not; as DER and as PEM. Each gives OpenSSL's key, and
// a digest signed with it verifies under OpenSSL.
TEST_F(Pbes2KeyFiles, ReadAndSignedWithOpenSslVerifying) {
  struct Form {
    const char* name;
    std::function<void(Parts&)> change;
  };
  const Form forms[] = {
      {"PRF with NULL parameters", [](Parts&) {}},
      {"PRF without parameters", [](Parts& p) { p.prf = seq({oid(kHmacSm3)}); }},
      {"key length 16 given", [](Parts& p) { p.key_length = integer(16); }},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    Parts parts = good_parts();
    form.change(parts);
    const Bytes der = assemble(parts);
    const std::string pem_text = "-----BEGIN ENCRYPTED PRIVATE KEY-----\n" + base64_lines(der) +
                                 "-----END ENCRYPTED PRIVATE KEY-----\n";
    for (const Bytes& file : {der, bytes_of(pem_text)}) {
      const kf::Result r = read(file, kPassPhrase);
      ASSERT_TRUE(r.ok()) << r.error.text;
      EXPECT_TRUE(r.key.encrypted);
      EXPECT_EQ(r.key.structure, kf::Structure::EncryptedPrivateKey);
      EXPECT_EQ(r.key.parameters, kf::Parameters::Named);
      EXPECT_EQ(to_hex(r.key.bytes), to_hex(*d_));
    }

    // The command line signs a digest with the file; OpenSSL verifies it,
    // and refuses it over another digest.
    write_file(dir_->path() / "built.der", std::string(der.begin(), der.end()));
    Bytes e(32);
    RAND_bytes(e.data(), 32);
    write_file(dir_->path() / "e.bin", std::string(e.begin(), e.end()));
    Bytes other = e;
    other[0] ^= 1;
    write_file(dir_->path() / "other.bin", std::string(other.begin(), other.end()));
    std::filesystem::remove(dir_->path() / "sig.der");
    const CliResult s = run_cli({"sign", "--key", "@" + path("built.der"), "--password-file",
                                 path("pw"), "--e", to_hex(e), "--der", "--out", path("sig.der")});
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(shell(*dir_,
                    "openssl pkeyutl -verify -pubin -inkey key.pub -in e.bin "
                    "-sigfile sig.der"),
              0);
    EXPECT_NE(shell(*dir_,
                    "openssl pkeyutl -verify -pubin -inkey key.pub -in other.bin "
                    "-sigfile sig.der"),
              0);
  }
}

// The library signs with the key it read; OpenSSL verifies over the digest.
TEST_F(Pbes2KeyFiles, LibrarySignatureVerifiesUnderOpenSsl) {
  const kf::Result r = read(assemble(good_parts()), kPassPhrase);
  ASSERT_TRUE(r.ok()) << r.error.text;
  const lumetra::Curve& sm2 = lumetra::Curve::sm2();
  CurveScope groups;
  Bytes e(32);
  RAND_bytes(e.data(), 32);
  Bytes raw(sm2.signature_length());
  ASSERT_EQ(sm2.sign(e.data(), e.size(), r.key.bytes.data(), raw.data()), RC_OK);
  Bytes der(sm2.max_signature_der_length());
  int der_length = static_cast<int>(der.size());
  ASSERT_EQ(sm2.encode_signature_der(raw.data(), raw.data() + 32, der.data(), &der_length), RC_OK);
  der.resize(static_cast<std::size_t>(der_length));

  const unsigned char* p = info_->data();
  EVP_PKEY* pkey = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(info_->size()));
  ASSERT_NE(pkey, nullptr);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pkey, nullptr);
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(EVP_PKEY_verify_init(ctx), 1);
  EXPECT_EQ(EVP_PKEY_verify(ctx, der.data(), der.size(), e.data(), e.size()), 1);
  e[31] ^= 1;
  EXPECT_NE(EVP_PKEY_verify(ctx, der.data(), der.size(), e.data(), e.size()), 1);
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(pkey);
}

TEST_F(Pbes2KeyFiles, WrongPassPhraseIsWrongPassPhrase) {
  const Bytes der = assemble(good_parts());
  for (const char* pass : {"not the pass phrase", "", "PBES2 pass phras"}) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(read(der, pass).error.problem, kf::Problem::WrongPassPhrase);
  }
  write_file(dir_->path() / "wrong.der", std::string(der.begin(), der.end()));
  std::filesystem::permissions(dir_->path() / "wrong.der", std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write);
  const CliResult s = run_cli({"sign", "--key", "@" + path("wrong.der"), "--password-file",
                               path("wrong-pw"), "--e", std::string(64, 'A')});
  EXPECT_TRUE(lumetra::cli::test::is_error(s, 2, "wrong pass phrase")) << s.err;
}

// Structures that are damaged, or that ask for more than the reader gives,
// are refused with the reader's problems, never as a wrong pass phrase
// unless only the pass phrase could be at fault.
TEST_F(Pbes2KeyFiles, DamagedStructuresAreRefused) {
  struct Case {
    const char* name;
    std::function<void(Parts&)> change;
    kf::Problem problem;
  };
  const Case cases[] = {
      {"iteration count zero", [](Parts& p) { p.iterations = integer(0); }, kf::Problem::Damaged},
      {"iteration count negative", [](Parts& p) { p.iterations = tlv(0x02, {0xFF}); },
       kf::Problem::Damaged},
      {"iteration count past the bound",
       [](Parts& p) { p.iterations = integer(kf::PBES2_MAX_ITERATIONS + 1); },
       kf::Problem::Damaged},
      {"salt from another source (an AlgorithmIdentifier)",
       [](Parts& p) { p.salt_element = seq({oid(kPbkdf2)}); }, kf::Problem::Damaged},
      {"PRF parameters not NULL",
       [](Parts& p) {
         p.prf = seq({oid(kHmacSm3), integer(1)});
       },
       kf::Problem::Damaged},
      {"IV of 15 bytes",
       [](Parts& p) {
         p.cipher = seq({oid(kSm4Cbc), octets(Bytes(iv_->begin(), iv_->end() - 1))});
       },
       kf::Problem::Damaged},
      {"SM4-CBC without an IV", [](Parts& p) { p.cipher = seq({oid(kSm4Cbc)}); },
       kf::Problem::Damaged},
      {"SM4-CBC with a key length of 32", [](Parts& p) { p.key_length = integer(32); },
       kf::Problem::Damaged},
      {"HMAC-SM3 with AES-256-CBC",
       [](Parts& p) {
         p.cipher = seq({oid(kAes256Cbc), octets(*iv_)});
       },
       kf::Problem::Damaged},
      {"encrypted data not whole blocks", [](Parts& p) { p.ciphertext.pop_back(); },
       kf::Problem::Damaged},
      {"last block changed (its padding breaks)",
       [](Parts& p) { p.ciphertext[p.ciphertext.size() - 1] ^= 0x5A; },
       kf::Problem::WrongPassPhrase},
      {"a field after the PRF",
       [](Parts& p) {
         p.prf = join({*p.prf, integer(1)});
       },
       kf::Problem::Damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parts parts = good_parts();
    c.change(parts);
    const kf::Result r = read(assemble(parts), kPassPhrase);
    EXPECT_EQ(r.error.problem, c.problem) << r.error.text;
  }

  // Not DER: a long-form length where the short one fits, and bytes after
  // the structure inside a PEM block.
  Bytes trailing = assemble(good_parts());
  trailing.push_back(0);
  const std::string pem = "-----BEGIN ENCRYPTED PRIVATE KEY-----\n" + base64_lines(trailing) +
                          "-----END ENCRYPTED PRIVATE KEY-----\n";
  EXPECT_EQ(read(bytes_of(pem), kPassPhrase).error.problem, kf::Problem::NotDer);
  Parts long_form = good_parts();
  long_form.iterations = {0x02, 0x81, 0x02, 0x08, 0x00};
  EXPECT_EQ(read(assemble(long_form), kPassPhrase).error.problem, kf::Problem::NotDer);
}

// show: the PBES2 parameters without the pass phrase, for this file and for
// one that neither OpenSSL nor lumetra decrypts; with it, the key.
TEST_F(Pbes2KeyFiles, ShowGivesThePbes2Parameters) {
  Parts parts = good_parts();
  parts.key_length = integer(16);
  const Bytes der = assemble(parts);
  write_file(dir_->path() / "show.der", std::string(der.begin(), der.end()));
  const CliResult locked = run_cli({"show", path("show.der")});
  ASSERT_EQ(locked.status, 0) << locked.err;
  for (const char* line :
       {"key_file: PKCS#8 ENCRYPTED PRIVATE KEY", "encryption: PBES2 (1.2.840.113549.1.5.13)",
        "pbes2:\n  kdf: PBKDF2 (1.2.840.113549.1.5.12)\n"
        "  prf: hmacWithSM3 (1.2.156.10197.1.401.2)\n  salt_length: 16\n  iterations: 2048\n"
        "  key_length: 16\n  cipher: SM4-CBC (1.2.156.10197.1.104.2)\n  iv_length: 16\n",
        "key: encrypted: give the pass phrase"}) {
    EXPECT_NE(locked.out.find(line), std::string::npos) << line << "\nin\n" << locked.out;
  }

  const CliResult opened = run_cli({"show", path("show.der"), "--password-file", path("pw")});
  ASSERT_EQ(opened.status, 0) << opened.err;
  EXPECT_NE(opened.out.find("  curve: sm2\n"), std::string::npos) << opened.out;
  EXPECT_NE(opened.out.find("  public_key: 04" + *xy_ + "\n"), std::string::npos) << opened.out;

  // An iteration count past the bound is shown as the file gives it, and
  // refused when the file is opened.
  Parts busy = good_parts();
  busy.iterations = integer(kf::PBES2_MAX_ITERATIONS + 1);
  const Bytes busy_file = assemble(busy);
  write_file(dir_->path() / "busy.der", std::string(busy_file.begin(), busy_file.end()));
  const CliResult busy_shown = run_cli({"show", path("busy.der")});
  ASSERT_EQ(busy_shown.status, 0) << busy_shown.err;
  EXPECT_NE(busy_shown.out.find("  iterations: 10000001\n"), std::string::npos) << busy_shown.out;
  const CliResult busy_opened = run_cli({"show", path("busy.der"), "--password-file", path("pw")});
  EXPECT_TRUE(lumetra::cli::test::is_error(busy_opened, 2, "10000001 PBKDF2 iterations"))
      << busy_opened.err;

  // The PRF left out (hmacWithSHA1 by default) with a cipher lumetra does
  // not read with it: the parameters are still shown.
  Parts other = good_parts();
  other.prf.reset();
  other.cipher = seq({oid("1.2.156.10197.1.104.1"), null_value()});
  const Bytes unreadable = assemble(other);
  write_file(dir_->path() / "other.der", std::string(unreadable.begin(), unreadable.end()));
  const CliResult shown = run_cli({"show", path("other.der"), "--json"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  for (const char* text :
       {"\"prf\":\"hmacWithSHA1 (1.2.840.113549.2.7), by default\"", "\"iterations\":2048",
        "\"cipher\":\"SM4-ECB (1.2.156.10197.1.104.1)\""}) {
    EXPECT_NE(shown.out.find(text), std::string::npos) << text << "\nin\n" << shown.out;
  }
}

}  // namespace

namespace {

// --cipher names one of the two ciphers and goes with a pass phrase that
// encrypts a private key file; anything else is bad usage naming the option.
TEST(CliKeyFileCipher, RefusedWhereItCannotApply) {
  TempDir dir;
  write_file(dir.path() / "pw", "pass\n");
  const CliResult pair = run_cli({"keygen"});
  ASSERT_EQ(pair.status, 0) << pair.err;
  const std::string d = pair.out.substr(pair.out.find("private=") + 8, 64);
  struct Case {
    std::vector<std::string> args;
    const char* needle;
  };
  const Case cases[] = {
      {{"keygen", "--out", dir.file("a.key"), "--cipher", "des-ede3-cbc", "--password-file",
        dir.file("pw")},
       "--cipher"},
      {{"keygen", "--out", dir.file("b.key"), "--cipher", "sm4-cbc"}, "--cipher"},
      {{"keygen", "--cipher", "sm4-cbc"}, "--cipher"},
      {{"export", "--type", "private", "--encoding", "pem", "--data", d, "--out", dir.file("c.key"),
        "--cipher", "sm4-cbc"},
       "--cipher"},
      {{"export", "--type", "public", "--encoding", "pem", "--data", std::string(128, 'A'), "--out",
        dir.file("d.pub"), "--cipher", "sm4-cbc", "--password-file", dir.file("pw")},
       "--cipher"},
      {{"export", "--type", "private", "--encoding", "der", "--data", d, "--out", dir.file("e.key"),
        "--cipher", "sm4", "--password-file", dir.file("pw")},
       "--cipher"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const CliResult r = run_cli(c.args);
    EXPECT_TRUE(lumetra::cli::test::is_error(r, 2, c.needle)) << r.err;
  }
  for (const char* file : {"a.key", "b.key", "c.key", "d.pub", "e.key"}) {
    EXPECT_FALSE(std::filesystem::exists(dir.path() / file)) << file << " written although refused";
  }
}

}  // namespace

namespace {

// keygen --out --cipher sm4-cbc writes a file that OpenSSL cannot open: the
// library reads the key back (its public key is the one keygen printed), the
// command line signs with it, and OpenSSL verifies the signature. export
// --cipher sm4-cbc writes the same form as DER.
TEST(CliSm4KeyFiles, KeygenAndExportWriteWhatIsReadBack) {
  TempDir dir;
  if (shell(dir, "openssl version") != 0) GTEST_SKIP() << "the openssl program is not available";
  write_file(dir.path() / "pw", std::string(kPassPhrase) + "\n");
  const CliResult made =
      run_cli({"keygen", "--out", dir.file("sm4.key"), "--cipher", "sm4-cbc", "--password-file",
               dir.file("pw"), "--pub-out", dir.file("sm4.pub")});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string pem = read_file(dir.path() / "sm4.key");
  EXPECT_EQ(pem.rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----\n", 0), 0u) << pem;
  EXPECT_NE(shell(dir, "openssl pkey -in sm4.key -passin file:pw -noout"), 0)
      << "OpenSSL was expected not to know the PRF";
  const std::string xy = made.out.substr(made.out.find("public=") + 7, 128);

  const lumetra::Curve& sm2 = lumetra::Curve::sm2();
  CurveScope groups;
  const std::string phrase = kPassPhrase;
  const kf::PassPhrase give = [&phrase]() { return &phrase; };
  const kf::Result r = kf::read_private_key(reinterpret_cast<const std::uint8_t*>(pem.data()),
                                            pem.size(), sm2, give);
  ASSERT_TRUE(r.ok()) << r.error.text;
  EXPECT_TRUE(r.key.encrypted);
  Bytes point(sm2.point_length());
  ASSERT_EQ(sm2.public_key_of(r.key.bytes.data(), point.data()), RC_OK);
  EXPECT_EQ(to_hex(point.data() + 1, point.size() - 1), xy);

  Bytes e(32);
  RAND_bytes(e.data(), 32);
  write_file(dir.path() / "e.bin", std::string(e.begin(), e.end()));
  const CliResult s =
      run_cli({"sign", "--key", "@" + dir.file("sm4.key"), "--password-file", dir.file("pw"), "--e",
               to_hex(e), "--der", "--out", dir.file("sig.der")});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(shell(dir, "openssl pkeyutl -verify -pubin -inkey sm4.pub -in e.bin -sigfile sig.der"),
            0);

  const CliResult exported = run_cli({"export", "--type", "private", "--encoding", "der", "--data",
                                      to_hex(r.key.bytes), "--out", dir.file("sm4.der"), "--cipher",
                                      "sm4-cbc", "--password-file", dir.file("pw")});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const std::string der = read_file(dir.path() / "sm4.der");
  const kf::Result back = kf::read_private_key(reinterpret_cast<const std::uint8_t*>(der.data()),
                                               der.size(), sm2, give);
  ASSERT_TRUE(back.ok()) << back.error.text;
  EXPECT_EQ(back.key.form, kf::Form::Der);
  EXPECT_EQ(to_hex(back.key.bytes), to_hex(r.key.bytes));
}

}  // namespace
