// Key and certificate files: ECPrivateKey (SEC 1 / RFC 5915) and
// SubjectPublicKeyInfo with explicit curve parameters, X.509 certificates;
// DER or PEM, private keys optionally in the traditional DES-EDE3-CBC
// encrypted PEM form.
//
// The explicit-parameter encodings need EC_KEY, deprecated in OpenSSL 3; it is
// confined to this file.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>
#include <cstring>
#include <string>

#include "Lumetra/curve/affine.h"
#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/curve/profile.h"
#include "Lumetra/curve/x509.h"
#include "Lumetra/detail/boundary.h"
#include "Lumetra/file_io.h"

namespace ossl {
LUMETRA_OSSL_DELETER(EC_KEY, EC_KEY_free);
LUMETRA_OSSL_DELETER(PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free);  // clears the key octets
}  // namespace ossl

namespace lumetra::curve {

namespace {

enum ObjectType : int { kPrivateKey = 0, kPublicKey = 1, kCertificate = 2 };
enum Encoding : int { kDer = 0, kPem = 1 };

// An EC key on a copy of the profile's group, written with explicit
// parameters (the group has no curve name).
ossl::UniquePtr<EC_KEY> new_ec_key(const CurveProfile& profile) {
  const EC_GROUP* group = profile.group();
  if (group == nullptr) return nullptr;
  auto key = ossl::adopt(EC_KEY_new());
  if (!key || EC_KEY_set_group(key.get(), group) != 1) return nullptr;
  EC_KEY_set_asn1_flag(key.get(), OPENSSL_EC_EXPLICIT_CURVE);
  EC_KEY_set_conv_form(key.get(), POINT_CONVERSION_UNCOMPRESSED);
  return key;
}

// Private key d (w bytes) with public key [d]G; null for d outside
// [1, n - 2], which no key file should hold: 0 and n have the point at
// infinity for public key, and OpenSSL cannot read such a file.
ossl::UniquePtr<EC_KEY> private_key(const CurveProfile& profile, const std::uint8_t* d) {
  auto key = new_ec_key(profile);
  auto ctx = ossl::adopt(BN_CTX_new());
  auto scalar = ossl::adopt(BN_bin2bn(d, static_cast<int>(profile.width), nullptr));
  if (!key || !ctx || !scalar) return nullptr;
  const EC_GROUP* group = EC_KEY_get0_group(key.get());
  if (!private_scalar_in_range(group, scalar.get())) return nullptr;
  // Q = [d]G on our own arithmetic, then into OpenSSL's key object.
  std::uint8_t q[1 + 2 * kMaxCurveWidth];
  const std::size_t w = profile.width;
  auto pub = ossl::adopt(EC_POINT_new(group));
  auto qx = ossl::adopt(BN_new());
  auto qy = ossl::adopt(BN_new());
  if (!pub || !qx || !qy || public_key_of(profile, d, q) != RC_OK ||
      BN_bin2bn(q + 1, static_cast<int>(w), qx.get()) == nullptr ||
      BN_bin2bn(q + 1 + w, static_cast<int>(w), qy.get()) == nullptr ||
      !set_affine_unchecked(group, pub.get(), qx.get(), qy.get(), ctx.get()) ||
      EC_KEY_set_private_key(key.get(), scalar.get()) != 1 ||
      EC_KEY_set_public_key(key.get(), pub.get()) != 1) {
    return nullptr;
  }
  return key;
}

// Public key (x, y), w bytes each, stored as given: no curve test.
ossl::UniquePtr<EC_KEY> public_key(const CurveProfile& profile, const std::uint8_t* xy) {
  auto key = new_ec_key(profile);
  auto ctx = ossl::adopt(BN_CTX_new());
  auto x = ossl::adopt(BN_bin2bn(xy, static_cast<int>(profile.width), nullptr));
  auto y = ossl::adopt(BN_bin2bn(xy + profile.width, static_cast<int>(profile.width), nullptr));
  if (!key || !ctx || !x || !y) return nullptr;
  const EC_GROUP* group = EC_KEY_get0_group(key.get());
  auto point = ossl::adopt(EC_POINT_new(group));
  if (!point || !set_affine_unchecked(group, point.get(), x.get(), y.get(), ctx.get()) ||
      EC_KEY_set_public_key(key.get(), point.get()) != 1) {
    return nullptr;
  }
  return key;
}

// Encodes the object into a memory BIO (secure memory for private keys, so
// the encoding is wiped when freed). Null when the object cannot be built or
// encoded.
ossl::UniquePtr<BIO> encode_object(const CurveProfile& profile, const unsigned char* data,
                                   int dataLength, int objectType, int encoding,
                                   const char* password) {
  if (data == nullptr || dataLength <= 0 || (encoding != kDer && encoding != kPem)) {
    return nullptr;
  }
  const std::size_t length = static_cast<std::size_t>(dataLength);
  switch (objectType) {
    case kPrivateKey: {
      if (length != profile.width) return nullptr;
      auto key = private_key(profile, data);
      auto bio = ossl::adopt(BIO_new(BIO_s_secmem()));
      if (!key || !bio) return nullptr;
      if (encoding == kDer) {
        if (i2d_ECPrivateKey_bio(bio.get(), key.get()) != 1) return nullptr;
        return bio;
      }
      // Traditional "EC PRIVATE KEY" PEM; with a pass phrase, DES-EDE3-CBC with
      // the key derived from it by EVP_BytesToKey (MD5, one round, the IV's
      // first 8 bytes as salt), as OpenSSL's PEM writer does.
      const std::size_t pass_length = password != nullptr ? std::strlen(password) : 0;
      const EVP_CIPHER* cipher = pass_length > 0 ? EVP_des_ede3_cbc() : nullptr;
      unsigned char* pass =
          pass_length > 0 ? reinterpret_cast<unsigned char*>(const_cast<char*>(password)) : nullptr;
      if (pass_length > static_cast<std::size_t>(INT_MAX) ||
          PEM_write_bio_ECPrivateKey(bio.get(), key.get(), cipher, pass,
                                     static_cast<int>(pass_length), nullptr, nullptr) != 1) {
        return nullptr;
      }
      return bio;
    }
    case kPublicKey: {
      if (length != 2 * profile.width) return nullptr;
      auto key = public_key(profile, data);
      auto bio = ossl::adopt(BIO_new(BIO_s_mem()));
      if (!key || !bio) return nullptr;
      // SubjectPublicKeyInfo, as DER or as a "PUBLIC KEY" PEM.
      const int ok = encoding == kDer ? i2d_EC_PUBKEY_bio(bio.get(), key.get())
                                      : PEM_write_bio_EC_PUBKEY(bio.get(), key.get());
      return ok == 1 ? std::move(bio) : nullptr;
    }
    case kCertificate: {
      const unsigned char* p = data;
      auto cert = ossl::adopt(d2i_X509(nullptr, &p, dataLength));
      auto bio = ossl::adopt(BIO_new(BIO_s_mem()));
      if (!cert || !bio) return nullptr;
      const int ok = encoding == kDer ? i2d_X509_bio(bio.get(), cert.get())
                                      : PEM_write_bio_X509(bio.get(), cert.get());
      return ok == 1 ? std::move(bio) : nullptr;
    }
    default:
      return nullptr;
  }
}

}  // namespace

int write_key_file(const CurveProfile& profile, const unsigned char* data, int dataLength,
                   int objectType, const char* fileName, int encoding, const char* password) {
  if (fileName == nullptr || fileName[0] == '\0') return -1;
  // Build and encode the whole object before the file is touched. An object
  // that cannot be built is refused by the result alone: what OpenSSL says
  // about it is not left behind.
  ossl::UniquePtr<BIO> bio;
  {
    ossl::ErrorMark mark;
    bio = encode_object(profile, data, dataLength, objectType, encoding, password);
  }
  if (!bio) return -1;
  char* bytes = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &bytes);
  if (size <= 0 || bytes == nullptr) return -1;
  const FilePermissions permissions =
      objectType == kPrivateKey ? FilePermissions::OwnerOnly : FilePermissions::Normal;
  return write_file_safely(fileName, reinterpret_cast<const std::uint8_t*>(bytes),
                           static_cast<std::size_t>(size), permissions);
}

ResultCode encode_private_key_info(const CurveProfile& profile, const std::uint8_t* d,
                                   std::vector<std::uint8_t>* der) {
  if (d == nullptr || der == nullptr) return RC_BAD_ARGUMENT;
  ossl::ErrorMark mark;
  auto key = private_key(profile, d);
  auto pkey = ossl::adopt(EVP_PKEY_new());
  if (!key || !pkey || EVP_PKEY_set1_EC_KEY(pkey.get(), key.get()) != 1) return RC_BAD_ARGUMENT;
  auto info = ossl::adopt(EVP_PKEY2PKCS8(pkey.get()));
  if (!info) return RC_FAILED;
  const int length = i2d_PKCS8_PRIV_KEY_INFO(info.get(), nullptr);
  if (length <= 0) return RC_FAILED;
  der->resize(static_cast<std::size_t>(length));
  unsigned char* p = der->data();
  if (i2d_PKCS8_PRIV_KEY_INFO(info.get(), &p) != length) {
    OPENSSL_cleanse(der->data(), der->size());
    der->clear();
    return RC_FAILED;
  }
  return RC_OK;
}

ResultCode encode_key_file(const CurveProfile& profile, const unsigned char* data, int dataLength,
                           int objectType, int encoding, const char* password, std::uint8_t* out,
                           std::size_t* outLength) {
  if (outLength == nullptr) return RC_BAD_ARGUMENT;
  auto bio = encode_object(profile, data, dataLength, objectType, encoding, password);
  ERR_clear_error();
  if (!bio) return RC_BAD_ARGUMENT;
  char* bytes = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &bytes);
  if (size <= 0 || bytes == nullptr) return RC_BAD_ARGUMENT;
  return detail::write_output(reinterpret_cast<const std::uint8_t*>(bytes),
                              static_cast<std::size_t>(size), out, outLength);
}

}  // namespace lumetra::curve
