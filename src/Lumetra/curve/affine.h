// Setting a point's affine coordinates without OpenSSL's curve-membership test.
// Internal to the library.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>

namespace lumetra::curve {

// Sets |point| to (x mod p, y mod p) with Z = 1. Unlike
// EC_POINT_set_affine_coordinates in OpenSSL 3, this does not refuse a point
// that is off the curve: decoders and key builders leave that test to the
// operations that need it. Returns false when OpenSSL reports a failure.
bool set_affine_unchecked(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x, const BIGNUM* y,
                          BN_CTX* ctx);

}  // namespace lumetra::curve
