// Owning handles for OpenSSL objects: every path that leaves a scope frees them.
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace ossl {

template <typename T>
struct Deleter;

#define LUMETRA_OSSL_DELETER(type, fn)                 \
  template <>                                          \
  struct Deleter<type> {                               \
    void operator()(type* p) const noexcept { fn(p); } \
  }

// Big numbers may hold secrets: always clear them.
LUMETRA_OSSL_DELETER(BIGNUM, BN_clear_free);
LUMETRA_OSSL_DELETER(BN_CTX, BN_CTX_free);
LUMETRA_OSSL_DELETER(EC_GROUP, EC_GROUP_free);
LUMETRA_OSSL_DELETER(EC_POINT, EC_POINT_clear_free);
LUMETRA_OSSL_DELETER(EVP_PKEY, EVP_PKEY_free);
LUMETRA_OSSL_DELETER(EVP_PKEY_CTX, EVP_PKEY_CTX_free);
LUMETRA_OSSL_DELETER(EVP_MD_CTX, EVP_MD_CTX_free);
LUMETRA_OSSL_DELETER(X509, X509_free);
LUMETRA_OSSL_DELETER(X509_REQ, X509_REQ_free);
LUMETRA_OSSL_DELETER(X509_NAME, X509_NAME_free);
LUMETRA_OSSL_DELETER(X509_EXTENSION, X509_EXTENSION_free);
LUMETRA_OSSL_DELETER(X509_ALGOR, X509_ALGOR_free);
LUMETRA_OSSL_DELETER(X509_PUBKEY, X509_PUBKEY_free);
LUMETRA_OSSL_DELETER(X509_STORE, X509_STORE_free);
LUMETRA_OSSL_DELETER(X509_STORE_CTX, X509_STORE_CTX_free);
LUMETRA_OSSL_DELETER(ASN1_STRING, ASN1_STRING_free);  // also ASN1_INTEGER, ASN1_TIME, ...
LUMETRA_OSSL_DELETER(ASN1_OBJECT, ASN1_OBJECT_free);
LUMETRA_OSSL_DELETER(BIO, BIO_free_all);

// EC_KEY is deprecated in OpenSSL 3: a file that needs it defines
// OPENSSL_SUPPRESS_DEPRECATED before any include and adds
//   namespace ossl { LUMETRA_OSSL_DELETER(EC_KEY, EC_KEY_free); }

template <typename T>
using UniquePtr = std::unique_ptr<T, Deleter<T>>;

template <typename T>
UniquePtr<T> adopt(T* p) noexcept {
  return UniquePtr<T>(p);
}

// Bytes that OpenSSL allocated (the output of i2d_* into a null buffer).
struct OpensslFree {
  void operator()(unsigned char* p) const noexcept { OPENSSL_free(p); }
};
using OwnedBytes = std::unique_ptr<unsigned char, OpensslFree>;

// BN_CTX_start / BN_CTX_end as a scope.
class BnCtxFrame {
 public:
  explicit BnCtxFrame(BN_CTX* ctx) noexcept : ctx_(ctx) { BN_CTX_start(ctx_); }
  ~BnCtxFrame() { BN_CTX_end(ctx_); }
  BnCtxFrame(const BnCtxFrame&) = delete;
  BnCtxFrame& operator=(const BnCtxFrame&) = delete;

 private:
  BN_CTX* ctx_;
};

// OpenSSL's error queue as the caller left it: entries that OpenSSL pushes
// while the mark lives are dropped when it ends, entries that were there
// before stay. Put it around calls that fail on a refused input, so that a
// refusal reported through our own result codes leaves nothing behind.
class ErrorMark {
 public:
  ErrorMark() noexcept { ERR_set_mark(); }
  ~ErrorMark() { ERR_pop_to_mark(); }
  ErrorMark(const ErrorMark&) = delete;
  ErrorMark& operator=(const ErrorMark&) = delete;
};

// Wipes a buffer of ours on every exit from the scope.
class Cleanse {
 public:
  Cleanse(void* p, std::size_t n) noexcept : p_(p), n_(n) {}
  ~Cleanse() { OPENSSL_cleanse(p_, n_); }
  Cleanse(const Cleanse&) = delete;
  Cleanse& operator=(const Cleanse&) = delete;

 private:
  void* p_;
  std::size_t n_;
};

// parse_whole returns the object |der| encodes when it is exactly one |d2i|
// structure and nothing more; null otherwise, with nothing left in OpenSSL's
// error queue.
template <typename T>
UniquePtr<T> parse_whole(const std::uint8_t* der, std::size_t length,
                         T* (*d2i)(T**, const unsigned char**, long)) {
  if (der == nullptr || length == 0 || length > static_cast<std::size_t>(LONG_MAX)) return nullptr;
  ErrorMark mark;
  const unsigned char* p = der;
  auto object = adopt(d2i(nullptr, &p, static_cast<long>(length)));
  if (object && p != der + length) return nullptr;
  return object;
}

}  // namespace ossl
