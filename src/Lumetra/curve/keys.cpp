// Public-key objects from raw coordinates and key pair generation. Both go
// through EC_KEY, deprecated in OpenSSL 3 but the one interface that takes an
// explicit-parameter group as it is; it stays in this file.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>

#include "Lumetra/curve/affine.h"
#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/curve/profile.h"

namespace ossl {
LUMETRA_OSSL_DELETER(EC_KEY, EC_KEY_free);
}

namespace lumetra::curve {

namespace {

// An EC key on the profile's group, or null (empty slot, no memory).
ossl::UniquePtr<EC_KEY> key_on_group(const CurveProfile& profile) {
  const EC_GROUP* group = profile.group();
  if (group == nullptr) return nullptr;
  auto key = ossl::adopt(EC_KEY_new());
  if (!key || EC_KEY_set_group(key.get(), group) != 1) return nullptr;
  return key;
}

}  // namespace

EVP_PKEY* public_key_from_xy(const CurveProfile& profile, const std::uint8_t* x,
                             const std::uint8_t* y) {
  EVP_PKEY* pkey = EVP_PKEY_new();
  if (pkey == nullptr) return nullptr;
  // From here on every failure hands back the key object empty.
  auto ctx = ossl::adopt(BN_CTX_new());
  if (!ctx || x == nullptr || y == nullptr) return pkey;
  auto key = key_on_group(profile);
  if (!key) return pkey;
  const EC_GROUP* group = EC_KEY_get0_group(key.get());
  auto point = ossl::adopt(EC_POINT_new(group));
  const int w = static_cast<int>(profile.width);
  auto bx = ossl::adopt(BN_bin2bn(x, w, nullptr));
  auto by = ossl::adopt(BN_bin2bn(y, w, nullptr));
  // The point is taken as given: no curve-membership test (a coordinate not
  // below p is refused).
  if (!point || !bx || !by ||
      !set_affine_unchecked(group, point.get(), bx.get(), by.get(), ctx.get()) ||
      EC_KEY_set_public_key(key.get(), point.get()) != 1) {
    return pkey;
  }
  if (EVP_PKEY_assign_EC_KEY(pkey, key.get()) == 1) key.release();  // now owned by pkey
  return pkey;
}

int generate_key_pair(const CurveProfile& profile, std::uint8_t* x, std::size_t* xLength,
                      std::uint8_t* y, std::size_t* yLength, std::uint8_t* d,
                      std::size_t* dLength) {
  auto ctx = ossl::adopt(BN_CTX_new());
  if (!ctx) return -1;
  auto key = key_on_group(profile);
  if (!key) return -1;
  // d uniform in [1, n - 1] from OpenSSL's CSPRNG, Q = [d]G; then the full
  // check: Q not at infinity, on the curve, [n]Q = O, [d]G = Q. A private key
  // lies in [1, n - 2] (GB/T 32918.1, 6.1): d = n - 1 is drawn again.
  ossl::BnCtxFrame frame(ctx.get());
  BIGNUM* last = BN_CTX_get(ctx.get());
  const BIGNUM* n = EC_GROUP_get0_order(EC_KEY_get0_group(key.get()));
  if (last == nullptr || n == nullptr || BN_copy(last, n) == nullptr || !BN_sub_word(last, 1)) {
    return -1;
  }
  do {
    if (EC_KEY_generate_key(key.get()) != 1 || EC_KEY_check_key(key.get()) != 1) return -1;
  } while (BN_cmp(EC_KEY_get0_private_key(key.get()), last) == 0);

  BIGNUM* qx = BN_CTX_get(ctx.get());
  BIGNUM* qy = BN_CTX_get(ctx.get());
  if (qy == nullptr ||
      EC_POINT_get_affine_coordinates(EC_KEY_get0_group(key.get()),
                                      EC_KEY_get0_public_key(key.get()), qx, qy, ctx.get()) != 1) {
    return -1;
  }

  const std::size_t w = profile.width;
  if (x == nullptr || y == nullptr || d == nullptr || xLength == nullptr || yLength == nullptr ||
      dLength == nullptr || *xLength < w || *yLength < w || *dLength < w) {
    return -1;
  }
  // Fill our own buffers first, so that a failure writes nothing to the caller's.
  std::array<std::uint8_t, 3 * kMaxCurveWidth> out{};
  ossl::Cleanse wipe(out.data(), out.size());
  if (!bn_to_fixed(qx, out.data(), w) || !bn_to_fixed(qy, out.data() + w, w) ||
      !bn_to_fixed(EC_KEY_get0_private_key(key.get()), out.data() + 2 * w, w)) {
    return -1;
  }
  std::memcpy(x, out.data(), w);
  std::memcpy(y, out.data() + w, w);
  std::memcpy(d, out.data() + 2 * w, w);
  *xLength = w;
  *yLength = w;
  *dLength = w;
  return 0;
}

bool private_key_in_range(const CurveProfile& profile, const std::uint8_t* d) {
  if (d == nullptr) return false;
  auto scalar = ossl::adopt(BN_secure_new());
  BIGNUM* n = nullptr;
  if (!scalar || BN_hex2bn(&n, profile.domain->n) == 0) return false;
  auto order = ossl::adopt(n);
  const bool in_range = BN_bin2bn(d, static_cast<int>(profile.width), scalar.get()) != nullptr &&
                        !BN_is_zero(scalar.get()) && BN_add_word(scalar.get(), 2) == 1 &&
                        BN_cmp(scalar.get(), order.get()) <= 0;  // d + 2 <= n
  BN_clear(scalar.get());
  return in_range;
}

ResultCode public_key_of(const CurveProfile& profile, const std::uint8_t* d, std::uint8_t* point) {
  if (d == nullptr || point == nullptr) return RC_BAD_ARGUMENT;
  const EC_GROUP* group = profile.group();
  if (group == nullptr) return RC_CURVE_NOT_LOADED;
  auto ctx = ossl::adopt(BN_CTX_new());
  auto q = ossl::adopt(EC_POINT_new(group));
  if (!ctx || !q) return RC_NO_MEMORY;
  ossl::BnCtxFrame frame(ctx.get());
  BIGNUM* scalar = BN_CTX_get(ctx.get());
  BIGNUM* qx = BN_CTX_get(ctx.get());
  BIGNUM* qy = BN_CTX_get(ctx.get());
  if (qy == nullptr) return RC_NO_MEMORY;
  const std::size_t w = profile.width;
  if (BN_bin2bn(d, static_cast<int>(w), scalar) == nullptr) return RC_NO_MEMORY;
  BN_set_flags(scalar, BN_FLG_CONSTTIME);
  const bool in_range = private_scalar_in_range(group, scalar);
  if (in_range && EC_POINT_mul(group, q.get(), scalar, nullptr, nullptr, ctx.get()) != 1) {
    BN_clear(scalar);
    return RC_FAILED;
  }
  BN_clear(scalar);
  if (!in_range) return RC_BAD_ARGUMENT;
  std::array<std::uint8_t, 1 + 2 * kMaxCurveWidth> out{};
  if (EC_POINT_get_affine_coordinates(group, q.get(), qx, qy, ctx.get()) != 1 ||
      !bn_to_fixed(qx, out.data() + 1, w) || !bn_to_fixed(qy, out.data() + 1 + w, w)) {
    return RC_FAILED;
  }
  out[0] = 0x04;
  std::memcpy(point, out.data(), profile.point_length());
  return RC_OK;
}

}  // namespace lumetra::curve
