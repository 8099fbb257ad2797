// The Jacobian setter is deprecated in OpenSSL 3 but is the one public path
// that stores coordinates without testing curve membership; it stays in this
// file.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "Lumetra/curve/affine.h"

namespace lumetra::curve {

bool set_affine_unchecked(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x, const BIGNUM* y,
                          BN_CTX* ctx) {
  // (X : Y : 1) is the affine point (X, Y); OpenSSL reduces X and Y modulo p.
  return EC_POINT_set_Jprojective_coordinates_GFp(group, point, x, y, BN_value_one(), ctx) == 1;
}

}  // namespace lumetra::curve
