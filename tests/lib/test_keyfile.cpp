// Key and certificate files: what OpenSSL reads back from them, the encrypted
// PEM form, file modes, and that a failed export leaves the target alone.
#include <dirent.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "Lumetra/curve.h"
#include "lib/cert_support.h"

namespace cert_test {
namespace {

enum { kPrivate = 0, kPublic = 1, kCert = 2 };
enum { kDer = 0, kPem = 1 };

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(d);
  return names;
}

Bn bn_param(const EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  EVP_PKEY_get_bn_param(key, name, &bn);
  return Bn(bn);
}

Bytes octets_param(const EVP_PKEY* key, const char* name) {
  Bytes out(256);
  std::size_t n = 0;
  if (EVP_PKEY_get_octet_string_param(key, name, out.data(), out.size(), &n) != 1) return {};
  out.resize(n);
  return out;
}

std::string text_param(const EVP_PKEY* key, const char* name) {
  char buf[64] = {};
  std::size_t n = 0;
  if (EVP_PKEY_get_utf8_string_param(key, name, buf, sizeof buf, &n) != 1) return {};
  return std::string(buf, n);
}

// The key carries the explicit SM2 domain: compared with OpenSSL's own SM2
// curve, an independent source of p, a, b, G, n and h.
void expect_explicit_sm2_parameters(const EVP_PKEY* key) {
  EXPECT_EQ(text_param(key, OSSL_PKEY_PARAM_EC_ENCODING), OSSL_PKEY_EC_ENCODING_EXPLICIT);
  Group sm2(EC_GROUP_new_by_curve_name(NID_sm2));
  ASSERT_NE(sm2, nullptr);
  Bn p(BN_new()), a(BN_new()), b(BN_new());
  EC_GROUP_get_curve(sm2.get(), p.get(), a.get(), b.get(), nullptr);
  EXPECT_EQ(BN_cmp(bn_param(key, OSSL_PKEY_PARAM_EC_P).get(), p.get()), 0);
  EXPECT_EQ(BN_cmp(bn_param(key, OSSL_PKEY_PARAM_EC_A).get(), a.get()), 0);
  EXPECT_EQ(BN_cmp(bn_param(key, OSSL_PKEY_PARAM_EC_B).get(), b.get()), 0);
  EXPECT_EQ(BN_cmp(bn_param(key, OSSL_PKEY_PARAM_EC_ORDER).get(), EC_GROUP_get0_order(sm2.get())),
            0);
  EXPECT_EQ(
      BN_cmp(bn_param(key, OSSL_PKEY_PARAM_EC_COFACTOR).get(), EC_GROUP_get0_cofactor(sm2.get())),
      0);
  Bytes g(65);
  EC_POINT_point2oct(sm2.get(), EC_GROUP_get0_generator(sm2.get()), POINT_CONVERSION_UNCOMPRESSED,
                     g.data(), g.size(), nullptr);
  EXPECT_EQ(octets_param(key, OSSL_PKEY_PARAM_EC_GENERATOR), g);
}

// [d]G on OpenSSL's own SM2 curve, as 04 || x || y.
Bytes sm2_public_point(const Bytes& d) {
  Group sm2(EC_GROUP_new_by_curve_name(NID_sm2));
  Bn scalar(BN_bin2bn(d.data(), static_cast<int>(d.size()), nullptr));
  Point q(EC_POINT_new(sm2.get()));
  EC_POINT_mul(sm2.get(), q.get(), scalar.get(), nullptr, nullptr, nullptr);
  Bytes out(65);
  EC_POINT_point2oct(sm2.get(), q.get(), POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(),
                     nullptr);
  return out;
}

Bytes private_scalar(const EVP_PKEY* key) {
  Bytes out(32);
  BN_bn2binpad(bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY).get(), out.data(), 32);
  return out;
}

Pkey read_private_pem(const Bytes& pem, const char* pass) {
  ossl::UniquePtr<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>(pass)));
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

class KeyFileTest : public testing::Test {
 protected:
  void SetUp() override {
    scope_ = std::make_unique<CurveScope>();
    std::string templ = testing::TempDir() + "lumetra-keyfile-XXXXXX";
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    key_ = make_key(kSm2Api);
  }
  void TearDown() override {
    for (const std::string& name : entries(dir_)) ::unlink((dir_ + "/" + name).c_str());
    ::rmdir(dir_.c_str());
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  int write(const Bytes& data, int type, const std::string& file, int encoding,
            const char* password = "") {
    return OpenSSL_SM2WriteKeyFile(data.data(), static_cast<int>(data.size()), type, file.c_str(),
                                   encoding, password);
  }
  Bytes xy() const {
    Bytes b = key_.x;
    b.insert(b.end(), key_.y.begin(), key_.y.end());
    return b;
  }
  Bytes a_certificate() {
    const Bytes csr = sign_csr(kSm2Api, create_csr(kSm2Api, key_, default_subject()), key_);
    return sign_cert(kSm2Api, create_root(kSm2Api, csr, 365, {0x42}), key_);
  }

  std::unique_ptr<CurveScope> scope_;
  std::string dir_;
  KeyPair key_;
};

TEST_F(KeyFileTest, PrivateKeyDerReadsBackWithExplicitParameters) {
  const std::string file = path("key.der");
  ASSERT_EQ(write(key_.d, kPrivate, file, kDer), 0);
  const Bytes der = read_file(file);
  const unsigned char* p = der.data();
  Pkey key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(p, der.data() + der.size());
  EXPECT_EQ(private_scalar(key.get()), key_.d);
  EXPECT_EQ(octets_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY), sm2_public_point(key_.d));
  expect_explicit_sm2_parameters(key.get());
}

TEST_F(KeyFileTest, PrivateKeyPemPlainAndEncrypted) {
  const std::string plain = path("plain.pem");
  ASSERT_EQ(write(key_.d, kPrivate, plain, kPem), 0);
  const Bytes plain_pem = read_file(plain);
  EXPECT_EQ(text(plain_pem).rfind("-----BEGIN EC PRIVATE KEY-----\n", 0), 0u);
  EXPECT_EQ(text(plain_pem).find("Proc-Type: 4,"), std::string::npos);
  Pkey key = read_private_pem(plain_pem, nullptr);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(private_scalar(key.get()), key_.d);
  expect_explicit_sm2_parameters(key.get());

  const std::string secret = path("secret.pem");
  ASSERT_EQ(write(key_.d, kPrivate, secret, kPem, "correct horse"), 0);
  const std::string pem = text(read_file(secret));
  EXPECT_EQ(pem.rfind("-----BEGIN EC PRIVATE KEY-----\n", 0), 0u);
  EXPECT_NE(pem.find("Proc-Type: 4,ENCRYPTED\n"), std::string::npos);
  EXPECT_NE(pem.find("DEK-Info: DES-EDE3-CBC,"), std::string::npos);
  Pkey decrypted = read_private_pem(read_file(secret), "correct horse");
  ASSERT_NE(decrypted, nullptr);
  EXPECT_EQ(private_scalar(decrypted.get()), key_.d);
  EXPECT_EQ(octets_param(decrypted.get(), OSSL_PKEY_PARAM_PUB_KEY), sm2_public_point(key_.d));
  EXPECT_EQ(read_private_pem(read_file(secret), "wrong horse"), nullptr);
}

TEST_F(KeyFileTest, PrivateKeyFilesAreOwnerOnly) {
  const std::string file = path("key.pem");
  write_file(file, "previous contents");
  ::chmod(file.c_str(), 0644);
  for (int encoding : {kDer, kPem}) {
    ASSERT_EQ(write(key_.d, kPrivate, file, encoding, encoding == kPem ? "pw" : ""), 0);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "encoding " << encoding;
  }
  // Public keys and certificates get the ordinary mode (0666 less the umask).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const std::string pub = path("pub.der");
  ASSERT_EQ(write(xy(), kPublic, pub, kDer), 0);
  struct stat st {};
  ASSERT_EQ(::stat(pub.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

TEST_F(KeyFileTest, PublicKeyDerAndPem) {
  const std::string der_file = path("pub.der");
  ASSERT_EQ(write(xy(), kPublic, der_file, kDer), 0);
  const Bytes der = read_file(der_file);
  const unsigned char* p = der.data();
  Pkey key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(octets_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY), key_.point());
  expect_explicit_sm2_parameters(key.get());

  const std::string pem_file = path("pub.pem");
  ASSERT_EQ(write(xy(), kPublic, pem_file, kPem), 0);
  const Bytes pem = read_file(pem_file);
  EXPECT_EQ(text(pem).rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
  ossl::UniquePtr<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Pkey from_pem(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  ASSERT_NE(from_pem, nullptr);
  EXPECT_EQ(octets_param(from_pem.get(), OSSL_PKEY_PARAM_PUB_KEY), key_.point());
  // The same SubjectPublicKeyInfo in both files.
  unsigned char* spki = nullptr;
  const int n = i2d_PUBKEY(from_pem.get(), &spki);
  EXPECT_EQ(Bytes(spki, spki + n), der);
  OPENSSL_free(spki);
}

TEST_F(KeyFileTest, OffCurvePublicKeyIsWrittenUnchanged) {
  Bytes off = xy();
  off.back() ^= 0x01;  // (x, y + 1) or (x, y - 1): not on the curve
  const std::string file = path("off.der");
  ASSERT_EQ(write(off, kPublic, file, kDer), 0);
  const Bytes der = read_file(file);
  Bytes point{0x04};
  point.insert(point.end(), off.begin(), off.end());
  ASSERT_GE(der.size(), point.size());
  EXPECT_EQ(Bytes(der.end() - 65, der.end()), point);
}

// A private key file holds d in [1, n - 2]: other values are refused and no
// file appears (OpenSSL cannot read a key file with d = 0, and d = n has the
// point at infinity for public key). Both ends of the range are written and
// read back.
TEST_F(KeyFileTest, PrivateKeyOutsideTheRangeIsRefused) {
  const Bn n = bn_hex(SM2_CURVE.n);
  auto n_plus = [&](long k) {
    Bn v(BN_dup(n.get()));
    EXPECT_EQ(k < 0 ? BN_sub_word(v.get(), static_cast<BN_ULONG>(-k))
                    : BN_add_word(v.get(), static_cast<BN_ULONG>(k)),
              1);
    return bn_bytes(v.get(), 32);
  };
  struct Case {
    const char* name;
    Bytes d;
  };
  const std::vector<Case> refused = {{"d = 0", Bytes(32, 0x00)},
                                     {"d = n - 1", n_plus(-1)},
                                     {"d = n", n_plus(0)},
                                     {"d = n + 1", n_plus(1)},
                                     {"d = 2^256 - 1", Bytes(32, 0xFF)}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    for (int encoding : {kDer, kPem}) {
      const std::string file = path("refused.key");
      EXPECT_EQ(write(c.d, kPrivate, file, encoding), -1);
      EXPECT_FALSE(exists(file));
    }
  }
  Bytes one(32, 0x00);
  one.back() = 0x01;
  for (const Bytes& d : {one, n_plus(-2)}) {
    SCOPED_TRACE(to_hex(d));
    const std::string file = path("edge.der");
    ASSERT_EQ(write(d, kPrivate, file, kDer), 0);
    const Bytes der = read_file(file);
    const unsigned char* p = der.data();
    Pkey key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(private_scalar(key.get()), d);
  }
}

// A public key written with a coordinate c + p is refused, not stored as the
// key it stands for.
TEST_F(KeyFileTest, PublicKeyCoordinatePlusPIsRefused) {
  const std::vector<AliasedPoint> aliased =
      aliased_points(CurveRegistry::Group(CurveSlot::Sm2), 32);
  ASSERT_FALSE(aliased.empty());
  for (const AliasedPoint& a : aliased) {
    SCOPED_TRACE(a.name);
    const std::string file = path("aliased.der");
    EXPECT_EQ(write(a.xy(), kPublic, file, kDer), -1);
    EXPECT_FALSE(exists(file));
    EXPECT_EQ(write(a.key.xy(), kPublic, file, kDer), 0);
  }
}

TEST_F(KeyFileTest, CertificateDerIsByteIdenticalAndPemDecodesToIt) {
  const Bytes cert = a_certificate();
  const std::string der_file = path("cert.der");
  ASSERT_EQ(write(cert, kCert, der_file, kDer), 0);
  EXPECT_EQ(read_file(der_file), cert);

  const std::string pem_file = path("cert.pem");
  ASSERT_EQ(write(cert, kCert, pem_file, kPem), 0);
  const Bytes pem = read_file(pem_file);
  EXPECT_EQ(text(pem).rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
  ossl::UniquePtr<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Cert from_pem(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  ASSERT_NE(from_pem, nullptr);
  EXPECT_EQ(der_of(from_pem.get(), i2d_X509), cert);
}

TEST_F(KeyFileTest, PasswordIsIgnoredForPublicKeysAndCertificates) {
  const Bytes cert = a_certificate();
  struct Case {
    int type;
    Bytes data;
  };
  for (const Case& c : {Case{kPublic, xy()}, Case{kCert, cert}}) {
    for (int encoding : {kDer, kPem}) {
      SCOPED_TRACE(testing::Message() << "type " << c.type << " encoding " << encoding);
      ASSERT_EQ(write(c.data, c.type, path("a"), encoding, ""), 0);
      ASSERT_EQ(write(c.data, c.type, path("b"), encoding, "ignored"), 0);
      EXPECT_EQ(read_file(path("a")), read_file(path("b")));
    }
  }
}

TEST_F(KeyFileTest, FailedExportLeavesTheTargetAlone) {
  const Bytes cert = a_certificate();
  Bytes garbage_cert = cert;
  garbage_cert.resize(cert.size() / 2);
  struct Case {
    const char* label;
    Bytes data;
    int type;
    int encoding;
  };
  const Case cases[] = {
      {"31-byte private key", Bytes(31, 0x11), kPrivate, kDer},
      {"33-byte private key", Bytes(33, 0x11), kPrivate, kPem},
      {"64-byte private key", Bytes(64, 0x11), kPrivate, kDer},
      {"63-byte public key", Bytes(63, 0x11), kPublic, kDer},
      {"128-byte public key", Bytes(128, 0x11), kPublic, kPem},
      {"truncated certificate", garbage_cert, kCert, kDer},
      {"unknown object type", key_.d, 3, kDer},
      {"unknown encoding", key_.d, kPrivate, 2},
      {"empty data", {}, kCert, kPem},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string existing = path("existing");
    write_file(existing, "keep me");
    EXPECT_EQ(write(c.data, c.type, existing, c.encoding), -1);
    EXPECT_EQ(text(read_file(existing)), "keep me");
    const std::string absent = path("absent");
    EXPECT_EQ(write(c.data, c.type, absent, c.encoding), -1);
    EXPECT_FALSE(exists(absent));
    EXPECT_EQ(entries(dir_), std::set<std::string>{"existing"}) << "no temporary file left";
  }
  // A folder that does not exist, and no file name.
  EXPECT_EQ(write(key_.d, kPrivate, path("missing/key.der"), kDer), -1);
  EXPECT_EQ(OpenSSL_SM2WriteKeyFile(key_.d.data(), 32, kPrivate, "", kDer, ""), -1);
  EXPECT_EQ(OpenSSL_SM2WriteKeyFile(key_.d.data(), 32, kPrivate, nullptr, kDer, ""), -1);
}

TEST_F(KeyFileTest, WriteFailureIsAFailure) {
  // A file size limit below the certificate's size makes write() fail (EFBIG).
  const Bytes cert = a_certificate();
  const std::string file = path("cert.der");
  write_file(file, "old");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int result = write(cert, kCert, file, kDer);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(result, -1);
  EXPECT_EQ(text(read_file(file)), "old");
  EXPECT_EQ(entries(dir_), std::set<std::string>{"cert.der"});
}

TEST_F(KeyFileTest, KeysNeedTheCurveGroupCertificatesDoNot) {
  const Bytes cert = a_certificate();
  CurveRegistry_ReleaseAll();
  EXPECT_EQ(write(key_.d, kPrivate, path("key.der"), kDer), -1);
  EXPECT_EQ(write(xy(), kPublic, path("pub.der"), kDer), -1);
  EXPECT_EQ(entries(dir_), std::set<std::string>{});
  EXPECT_EQ(write(cert, kCert, path("cert.der"), kDer), 0);
  EXPECT_EQ(read_file(path("cert.der")), cert);
}

// Key files in memory, for both curves: what OpenSSL reads back from each
// form, the size query, and for SM2 the same bytes as the file writer.
TEST_F(KeyFileTest, EncodedKeyFilesReadBackOnBothCurves) {
  for (const lumetra::Curve* curve : lumetra::Curve::all()) {
    SCOPED_TRACE(std::string(curve->name()));
    const std::size_t w = curve->width();
    const EC_GROUP* group = curve->group();
    ASSERT_NE(group, nullptr);
    const KeyPair pair = random_key(group, w);
    auto encode = [&](const Bytes& data, int type, int encoding, const char* pass) {
      std::size_t length = 0;
      EXPECT_EQ(curve->encode_key_file(data.data(), static_cast<int>(data.size()), type, encoding,
                                       pass, nullptr, &length),
                RC_OK);
      Bytes out(length);
      std::size_t small = length - 1;
      EXPECT_EQ(curve->encode_key_file(data.data(), static_cast<int>(data.size()), type, encoding,
                                       pass, out.data(), &small),
                RC_NO_MEMORY);
      EXPECT_EQ(small, length);
      EXPECT_EQ(curve->encode_key_file(data.data(), static_cast<int>(data.size()), type, encoding,
                                       pass, out.data(), &length),
                RC_OK);
      out.resize(length);
      return out;
    };
    auto expect_key = [&](const EVP_PKEY* key, bool with_private) {
      ASSERT_NE(key, nullptr);
      if (with_private) {
        Bytes d(w);
        BN_bn2binpad(bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY).get(), d.data(), static_cast<int>(w));
        EXPECT_EQ(d, pair.d);
      }
      EXPECT_EQ(octets_param(key, OSSL_PKEY_PARAM_PUB_KEY), pair.point());
      Bn p(BN_new());
      ASSERT_EQ(EC_GROUP_get_curve(group, p.get(), nullptr, nullptr, nullptr), 1);
      EXPECT_EQ(BN_cmp(bn_param(key, OSSL_PKEY_PARAM_EC_P).get(), p.get()), 0);
      EXPECT_EQ(BN_cmp(bn_param(key, OSSL_PKEY_PARAM_EC_ORDER).get(), EC_GROUP_get0_order(group)),
                0);
    };

    const Bytes der = encode(pair.d, kPrivate, kDer, "");
    const unsigned char* p = der.data();
    Pkey from_der(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())));
    expect_key(from_der.get(), true);

    const Bytes pem = encode(pair.d, kPrivate, kPem, "pass phrase");
    EXPECT_NE(text(pem).find("DEK-Info: DES-EDE3-CBC,"), std::string::npos);
    expect_key(read_private_pem(pem, "pass phrase").get(), true);
    EXPECT_EQ(read_private_pem(pem, "another phrase"), nullptr);

    const Bytes pub = encode(pair.xy(), kPublic, kPem, "");
    EXPECT_EQ(text(pub).rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
    ossl::UniquePtr<BIO> bio(BIO_new_mem_buf(pub.data(), static_cast<int>(pub.size())));
    Pkey from_pem(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    expect_key(from_pem.get(), false);

    // A key of the other curve's width is refused.
    const Bytes wrong(w == 32 ? 64 : 32, 0x11);
    std::size_t length = 0;
    EXPECT_EQ(curve->encode_key_file(wrong.data(), static_cast<int>(wrong.size()), kPrivate, kDer,
                                     "", nullptr, &length),
              RC_BAD_ARGUMENT);

    if (curve == &lumetra::Curve::sm2()) {
      ASSERT_EQ(write(pair.d, kPrivate, path("key.der"), kDer), 0);
      EXPECT_EQ(read_file(path("key.der")), der);
    }
  }
}

}  // namespace
}  // namespace cert_test
