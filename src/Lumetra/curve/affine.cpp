// The Jacobian setter is deprecated in OpenSSL 3 but is the one public path
// that stores coordinates without testing curve membership; it stays in this
// file.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "Lumetra/curve/affine.h"

namespace lumetra::curve {

bool in_field(const EC_GROUP* group, const BIGNUM* v) {
  const BIGNUM* p = EC_GROUP_get0_field(group);
  return p != nullptr && v != nullptr && !BN_is_negative(v) && BN_cmp(v, p) < 0;
}

bool private_scalar_in_range(const EC_GROUP* group, const BIGNUM* d) {
  const BIGNUM* n = EC_GROUP_get0_order(group);
  if (n == nullptr || d == nullptr || BN_is_negative(d) || BN_is_zero(d)) return false;
  // d + 2 <= n, computed on a copy of d so that d keeps its flags.
  BIGNUM* sum = BN_dup(d);
  const bool in_range = sum != nullptr && BN_add_word(sum, 2) == 1 && BN_cmp(sum, n) <= 0;
  BN_clear_free(sum);
  return in_range;
}

bool set_affine_unchecked(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x, const BIGNUM* y,
                          BN_CTX* ctx) {
  // OpenSSL reduces X and Y modulo p; a coordinate at or above p is refused
  // here so that it never stands for the smaller one.
  if (!in_field(group, x) || !in_field(group, y)) return false;
  // (X : Y : 1) is the affine point (X, Y).
  return EC_POINT_set_Jprojective_coordinates_GFp(group, point, x, y, BN_value_one(), ctx) == 1;
}

}  // namespace lumetra::curve
