// Public-key objects from raw coordinates, key pair generation and the public
// key of a private key. The objects go through EC_KEY, deprecated in OpenSSL 3
// but the one interface that takes an explicit-parameter group as it is; it
// stays in this file.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>

#include "Lumetra/curve/affine.h"
#include "Lumetra/curve/group_ops.h"
#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/curve/profile.h"
#include "Lumetra/detail/ct_marks.h"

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
  if (profile.group() == nullptr) return -1;
  const std::size_t w = profile.width;
  group_ops::Moduli m;
  if (!group_ops::moduli(profile, &m)) return -1;
  // d uniform in [1, n - 2] (GB/T 32918.1, 6.1) from OpenSSL's CSPRNG, and
  // Q = [d]G: one multiplication, with nothing to check in a key computed
  // here (d in range gives a finite Q of the curve).
  std::array<std::uint8_t, 3 * kMaxCurveWidth> out{};
  ossl::Cleanse wipe(out.data(), out.size());
  std::uint8_t* key = out.data() + 2 * w;
  if (!group_ops::draw_scalar(m, w, 1, key) ||
      !detail::ct_public_bool(group_ops::mul_base(profile, key, out.data(), out.data() + w))) {
    return -1;
  }
  // The public key is public.
  detail::ct_public(out.data(), 2 * w);

  if (x == nullptr || y == nullptr || d == nullptr || xLength == nullptr || yLength == nullptr ||
      dLength == nullptr || *xLength < w || *yLength < w || *dLength < w) {
    return -1;
  }
  // Our own buffers were filled first, so that a failure writes nothing to
  // the caller's.
  std::memcpy(x, out.data(), w);
  std::memcpy(y, out.data() + w, w);
  std::memcpy(d, key, w);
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
  if (profile.group() == nullptr) return RC_CURVE_NOT_LOADED;
  const std::size_t w = profile.width;
  group_ops::Moduli m;
  if (!group_ops::moduli(profile, &m)) return RC_FAILED;
  if (!group_ops::private_scalar_ok(m, d, w)) return RC_BAD_ARGUMENT;
  std::array<std::uint8_t, 1 + 2 * kMaxCurveWidth> out{};
  if (!detail::ct_public_bool(
          group_ops::mul_base(profile, d, out.data() + 1, out.data() + 1 + w))) {
    return RC_FAILED;
  }
  out[0] = 0x04;
  std::memcpy(point, out.data(), profile.point_length());
  return RC_OK;
}

}  // namespace lumetra::curve
