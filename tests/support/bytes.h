// Byte strings for the tests, fuzz targets and benches, done here rather than
// by the library under test: hex text, joining, random bytes, the DER of an
// OpenSSL object, and key pairs computed with OpenSSL's own arithmetic on a
// curve group.
//
// No test framework here: a failure of OpenSSL itself (which the callers do
// not test) gives an empty result, which the callers check, or stops the
// process where no empty result makes sense.
#pragma once

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/rand.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/ossl_handles.h"

namespace lumetra_test {

using Bytes = std::vector<std::uint8_t>;

// Upper-case hex, two digits a byte.
inline std::string to_hex(const std::uint8_t* data, std::size_t n) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string s;
  s.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    s += kDigits[data[i] >> 4];
    s += kDigits[data[i] & 15];
  }
  return s;
}
inline std::string to_hex(const Bytes& b) { return to_hex(b.data(), b.size()); }

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// |n| bytes from OpenSSL's generator. Its failure stops the process: no
// caller could go on with bytes that are not random.
inline Bytes random_bytes(std::size_t n) {
  Bytes b(n);
  if (n > 0 && RAND_bytes(b.data(), static_cast<int>(n)) != 1) {
    std::fprintf(stderr, "RAND_bytes failed for %zu bytes\n", n);
    std::abort();
  }
  return b;
}

// The DER of an OpenSSL object by its i2d function, e.g.
// der_of(cert, i2d_X509); empty when the object cannot be encoded.
template <typename T>
Bytes der_of(const T* object, int (*i2d)(const T*, unsigned char**)) {
  unsigned char* der = nullptr;
  const int n = i2d(object, &der);
  if (n <= 0) return {};
  ossl::OwnedBytes owned(der);
  return Bytes(der, der + n);
}

// A key pair: d and the coordinates of [d]G as w-byte fields.
struct KeyPair {
  Bytes d, x, y;
  Bytes xy() const { return concat({x, y}); }
  Bytes point() const { return concat({Bytes{0x04}, x, y}); }
  bool empty() const { return d.empty(); }
};

// |v| as exactly |width| big-endian bytes; empty when it does not fit.
inline Bytes bn_bytes_or_empty(const BIGNUM* v, std::size_t width) {
  Bytes out(width);
  if (BN_bn2binpad(v, out.data(), static_cast<int>(width)) != static_cast<int>(width)) return {};
  return out;
}

// d and [d]G on |group| as w-byte fields, by OpenSSL's arithmetic; an empty
// pair when OpenSSL fails.
inline KeyPair key_of_scalar(const EC_GROUP* group, const BIGNUM* d, std::size_t width) {
  if (group == nullptr || d == nullptr) return {};
  ossl::UniquePtr<BN_CTX> ctx(BN_CTX_new());
  ossl::UniquePtr<EC_POINT> p(EC_POINT_new(group));
  ossl::UniquePtr<BIGNUM> x(BN_new()), y(BN_new());
  if (!ctx || !p || !x || !y || EC_POINT_mul(group, p.get(), d, nullptr, nullptr, ctx.get()) != 1 ||
      EC_POINT_get_affine_coordinates(group, p.get(), x.get(), y.get(), ctx.get()) != 1) {
    return {};
  }
  KeyPair k{bn_bytes_or_empty(d, width), bn_bytes_or_empty(x.get(), width),
            bn_bytes_or_empty(y.get(), width)};
  if (k.d.empty() || k.x.empty() || k.y.empty()) return {};
  return k;
}

// d uniformly in [1, n - 1] and [d]G; an empty pair when OpenSSL fails.
inline KeyPair random_key_of(const EC_GROUP* group, std::size_t width) {
  if (group == nullptr) return {};
  ossl::UniquePtr<BIGNUM> d(BN_new());
  if (!d) return {};
  do {
    if (BN_rand_range(d.get(), EC_GROUP_get0_order(group)) != 1) return {};
  } while (BN_is_zero(d.get()));
  return key_of_scalar(group, d.get(), width);
}

}  // namespace lumetra_test
