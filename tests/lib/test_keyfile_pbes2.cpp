// Encrypted PKCS #8 key files written by the library (PBES2: PBKDF2-HMAC-SM3
// with SM4-CBC, PBKDF2-HMAC-SHA256 with AES-256-CBC) on both curves, as PEM
// and DER: read back by the library, and taken apart and decrypted by
// OpenSSL alone, so that a writer and reader that agree on a wrong form are
// caught.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "Lumetra/curve.h"
#include "Lumetra/curve/registry.h"
#include "Lumetra/keyfile.h"
#include "lib/test_support.h"

namespace {

using lumetra_test::Bytes;
using lumetra_test::to_hex;
namespace kf = lumetra::keyfile;

constexpr char kPass[] = "a pass phrase for PBES2";

struct Written {
  Bytes file;
  ResultCode rc = RC_FAILED;
};

Written write(const lumetra::Curve& curve, const Bytes& d, kf::Pbes2Cipher cipher, bool pem) {
  Written w;
  std::size_t length = 0;
  w.rc = kf::encode_encrypted_private_key(curve, d.data(), d.size(), cipher, kPass,
                                          sizeof(kPass) - 1, pem, nullptr, &length);
  if (w.rc != RC_OK) return w;
  w.file.assign(length, 0);
  std::size_t written = length;
  w.rc = kf::encode_encrypted_private_key(curve, d.data(), d.size(), cipher, kPass,
                                          sizeof(kPass) - 1, pem, w.file.data(), &written);
  EXPECT_EQ(written, length) << "the size query gave another length";
  w.file.resize(written);
  return w;
}

// d of a PrivateKeyInfo, by OpenSSL; empty when OpenSSL cannot read it.
Bytes private_scalar_of(const Bytes& info, std::size_t width) {
  const unsigned char* p = info.data();
  PKCS8_PRIV_KEY_INFO* p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(info.size()));
  EVP_PKEY* pkey = p8 != nullptr ? EVP_PKCS82PKEY(p8) : nullptr;
  PKCS8_PRIV_KEY_INFO_free(p8);
  BIGNUM* d = nullptr;
  Bytes out;
  if (pkey != nullptr && EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_PRIV_KEY, &d) == 1) {
    out.resize(width);
    BN_bn2binpad(d, out.data(), static_cast<int>(width));
  }
  BN_clear_free(d);
  EVP_PKEY_free(pkey);
  return out;
}

// Decrypts a DER EncryptedPrivateKeyInfo with OpenSSL's own parsers and
// primitives: PBES2 and PBKDF2 parameters by OpenSSL's ASN.1 templates, the
// key by PKCS5_PBKDF2_HMAC with the PRF's digest, the data by the cipher the
// OID names. Returns the PrivateKeyInfo, or empty.
Bytes openssl_decrypt(const Bytes& der, std::string* prf_name, std::string* cipher_name,
                      long* iterations, std::size_t* salt_length) {
  const unsigned char* p = der.data();
  X509_SIG* sig = d2i_X509_SIG(nullptr, &p, static_cast<long>(der.size()));
  if (sig == nullptr) return {};
  const X509_ALGOR* algorithm = nullptr;
  const ASN1_OCTET_STRING* data = nullptr;
  X509_SIG_get0(sig, &algorithm, &data);
  Bytes plain;
  PBE2PARAM* pbe2 = static_cast<PBE2PARAM*>(
      ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter));
  PBKDF2PARAM* kdf = pbe2 != nullptr ? static_cast<PBKDF2PARAM*>(ASN1_TYPE_unpack_sequence(
                                           ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter))
                                     : nullptr;
  if (kdf != nullptr && kdf->prf != nullptr && kdf->salt->type == V_ASN1_OCTET_STRING &&
      pbe2->encryption->parameter->type == V_ASN1_OCTET_STRING) {
    char text[80];
    OBJ_obj2txt(text, sizeof(text), kdf->prf->algorithm, 1);
    *prf_name = text;
    OBJ_obj2txt(text, sizeof(text), pbe2->encryption->algorithm, 1);
    *cipher_name = text;
    *iterations = ASN1_INTEGER_get(kdf->iter);
    const ASN1_OCTET_STRING* salt = kdf->salt->value.octet_string;
    *salt_length = static_cast<std::size_t>(ASN1_STRING_length(salt));
    const ASN1_OCTET_STRING* iv = pbe2->encryption->parameter->value.octet_string;
    const EVP_MD* md = *prf_name == "1.2.156.10197.1.401.2" ? EVP_sm3()
                       : *prf_name == "1.2.840.113549.2.9"  ? EVP_sha256()
                                                            : nullptr;
    const EVP_CIPHER* cipher = EVP_get_cipherbyobj(pbe2->encryption->algorithm);
    Bytes key(cipher != nullptr ? static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher)) : 0);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    int tail = 0;
    plain.resize(static_cast<std::size_t>(ASN1_STRING_length(data)) + 32);
    if (md == nullptr || cipher == nullptr || ctx == nullptr ||
        ASN1_STRING_length(iv) != EVP_CIPHER_get_iv_length(cipher) ||
        PKCS5_PBKDF2_HMAC(kPass, sizeof(kPass) - 1, ASN1_STRING_get0_data(salt),
                          ASN1_STRING_length(salt), static_cast<int>(*iterations), md,
                          static_cast<int>(key.size()), key.data()) != 1 ||
        EVP_DecryptInit_ex(ctx, cipher, nullptr, key.data(), ASN1_STRING_get0_data(iv)) != 1 ||
        EVP_DecryptUpdate(ctx, plain.data(), &n, ASN1_STRING_get0_data(data),
                          ASN1_STRING_length(data)) != 1 ||
        EVP_DecryptFinal_ex(ctx, plain.data() + n, &tail) != 1) {
      plain.clear();
    } else {
      plain.resize(static_cast<std::size_t>(n + tail));
    }
    EVP_CIPHER_CTX_free(ctx);
  }
  PBKDF2PARAM_free(kdf);
  PBE2PARAM_free(pbe2);
  X509_SIG_free(sig);
  return plain;
}

struct Form {
  const char* name;
  kf::Pbes2Cipher cipher;
  const char* prf_oid;
  const char* prf_name;
  const char* cipher_oid;
  const char* cipher_name;
};

const Form kForms[] = {
    {"sm4-cbc", kf::Pbes2Cipher::Sm4Cbc, "1.2.156.10197.1.401.2", "hmacWithSM3",
     "1.2.156.10197.1.104.2", "SM4-CBC"},
    {"aes-256-cbc", kf::Pbes2Cipher::Aes256Cbc, "1.2.840.113549.2.9", "hmacWithSHA256",
     "2.16.840.1.101.3.4.1.42", "AES-256-CBC"},
};

class Pbes2Writer : public ::testing::TestWithParam<const lumetra::Curve*> {};

// Each cipher on the curve, as DER and PEM: the library reads the key back,
// its facts name the parameters written, and OpenSSL alone decrypts the DER
// to the same key.
TEST_P(Pbes2Writer, WritesWhatOpenSslDecryptsAndTheReaderReads) {
  const lumetra::Curve& curve = *GetParam();
  CurveScope groups;
  const lumetra_test::KeyPair pair =
      lumetra_test::random_key_of(CurveRegistry::Group(curve.profile().slot), curve.width());
  const Bytes d = pair.d;
  ASSERT_EQ(d.size(), curve.width());
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    // PBKDF2-HMAC-SM3 runs in our own code, which the sanitizer build runs
    // slowly: SM4-CBC files are written as DER only here (the command-line
    // tests write its PEM form), AES-256-CBC ones in both encodings.
    for (bool pem : {false, true}) {
      if (pem && form.cipher == kf::Pbes2Cipher::Sm4Cbc) continue;
      SCOPED_TRACE(pem ? "PEM" : "DER");
      const Written w = write(curve, d, form.cipher, pem);
      ASSERT_EQ(w.rc, RC_OK);
      if (pem) {
        const std::string text(w.file.begin(), w.file.end());
        EXPECT_EQ(text.rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----\n", 0), 0u) << text;
      }

      const std::string phrase = kPass;
      const kf::Result r = kf::read_private_key(w.file.data(), w.file.size(), curve,
                                                [&phrase]() { return &phrase; });
      ASSERT_TRUE(r.ok()) << r.error.text;
      EXPECT_EQ(to_hex(r.key.bytes), to_hex(d));
      EXPECT_TRUE(r.key.encrypted);
      EXPECT_EQ(r.key.structure, kf::Structure::EncryptedPrivateKey);
      EXPECT_EQ(r.key.parameters, kf::Parameters::Explicit);
      if (pem) continue;

      const kf::Inspection seen =
          kf::inspect(w.file.data(), w.file.size(), "", "", kf::PassPhrase(), false);
      ASSERT_TRUE(seen.ok()) << seen.error.text;
      const kf::Pbes2Facts& f = seen.facts.pbes2;
      EXPECT_TRUE(seen.facts.locked);
      EXPECT_TRUE(f.present && f.pbkdf2);
      EXPECT_EQ(f.kdf_oid, "1.2.840.113549.1.5.12");
      EXPECT_EQ(f.prf_oid, form.prf_oid);
      EXPECT_EQ(f.prf_name, form.prf_name);
      EXPECT_EQ(f.cipher_oid, form.cipher_oid);
      EXPECT_EQ(f.cipher_name, form.cipher_name);
      EXPECT_EQ(f.iterations, kf::PBES2_WRITE_ITERATIONS);
      EXPECT_EQ(f.salt_length, 16u);
      EXPECT_EQ(f.iv_length, 16u);

      std::string prf, cipher;
      long iterations = 0;
      std::size_t salt_length = 0;
      const Bytes info = openssl_decrypt(w.file, &prf, &cipher, &iterations, &salt_length);
      ASSERT_FALSE(info.empty()) << "OpenSSL cannot decrypt the file";
      EXPECT_EQ(prf, form.prf_oid);
      EXPECT_EQ(cipher, form.cipher_oid);
      EXPECT_EQ(iterations, static_cast<long>(kf::PBES2_WRITE_ITERATIONS));
      EXPECT_EQ(salt_length, 16u);
      EXPECT_EQ(to_hex(private_scalar_of(info, curve.width())), to_hex(d));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Curves, Pbes2Writer,
                         ::testing::Values(&lumetra::Curve::sm2(), &lumetra::Curve::ecc512()),
                         [](const auto& p) { return std::string(p.param->name()); });

// OpenSSL reads the AES-256-CBC PEM file with the pass phrase by itself.
TEST(Pbes2Files, OpenSslReadsTheAesFile) {
  const lumetra::Curve& sm2 = lumetra::Curve::sm2();
  CurveScope groups;
  const lumetra_test::KeyPair pair =
      lumetra_test::random_key_of(CurveRegistry::Group(sm2.profile().slot), sm2.width());
  const Written w = write(sm2, pair.d, kf::Pbes2Cipher::Aes256Cbc, true);
  ASSERT_EQ(w.rc, RC_OK);
  BIO* bio = BIO_new_mem_buf(w.file.data(), static_cast<int>(w.file.size()));
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char*>(kPass));
  ASSERT_NE(pkey, nullptr);
  BIGNUM* d = nullptr;
  ASSERT_EQ(EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_PRIV_KEY, &d), 1);
  Bytes scalar(32);
  BN_bn2binpad(d, scalar.data(), 32);
  EXPECT_EQ(to_hex(scalar), to_hex(pair.d));
  BN_clear_free(d);
  EVP_PKEY_free(pkey);
  BIO_free(bio);
}

// Every file gets its own salt and IV; the size query and a short buffer
// follow the library's rule; keys and pass phrases that cannot be written
// are refused.
TEST(Pbes2Files, FreshSaltSizeQueryAndRefusals) {
  const lumetra::Curve& sm2 = lumetra::Curve::sm2();
  CurveScope groups;
  const lumetra_test::KeyPair pair =
      lumetra_test::random_key_of(CurveRegistry::Group(sm2.profile().slot), sm2.width());
  const Written a = write(sm2, pair.d, kf::Pbes2Cipher::Aes256Cbc, false);
  const Written b = write(sm2, pair.d, kf::Pbes2Cipher::Aes256Cbc, false);
  ASSERT_EQ(a.rc, RC_OK);
  ASSERT_EQ(b.rc, RC_OK);
  ASSERT_EQ(a.file.size(), b.file.size());
  EXPECT_NE(to_hex(a.file), to_hex(b.file));

  std::size_t length = a.file.size() - 1;
  Bytes small(length);
  EXPECT_EQ(
      kf::encode_encrypted_private_key(sm2, pair.d.data(), pair.d.size(), kf::Pbes2Cipher::Sm4Cbc,
                                       kPass, sizeof(kPass) - 1, false, small.data(), &length),
      RC_NO_MEMORY);
  EXPECT_EQ(length, a.file.size());

  const Bytes zero(32, 0);
  const Bytes short_key(31, 1);
  struct Refused {
    const char* name;
    const std::uint8_t* d;
    std::size_t d_length;
    const char* pass;
    std::size_t pass_length;
  };
  const Refused refused[] = {
      {"empty pass phrase", pair.d.data(), 32, kPass, 0},
      {"null pass phrase", pair.d.data(), 32, nullptr, 5},
      {"null key", nullptr, 32, kPass, 4},
      {"key of 31 bytes", short_key.data(), 31, kPass, 4},
      {"key zero", zero.data(), 32, kPass, 4},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.name);
    std::size_t n = 0;
    EXPECT_EQ(kf::encode_encrypted_private_key(sm2, c.d, c.d_length, kf::Pbes2Cipher::Sm4Cbc,
                                               c.pass, c.pass_length, true, nullptr, &n),
              RC_BAD_ARGUMENT);
  }
  kf::Pbes2Cipher cipher;
  EXPECT_TRUE(kf::pbes2_cipher_by_name("sm4-cbc", &cipher) && cipher == kf::Pbes2Cipher::Sm4Cbc);
  EXPECT_TRUE(kf::pbes2_cipher_by_name("aes-256-cbc", &cipher) &&
              cipher == kf::Pbes2Cipher::Aes256Cbc);
  EXPECT_FALSE(kf::pbes2_cipher_by_name("des-ede3-cbc", &cipher));
}

}  // namespace
