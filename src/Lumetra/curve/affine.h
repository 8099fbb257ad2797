// Setting a point's affine coordinates without OpenSSL's curve-membership test.
// Internal to the library.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>

namespace lumetra::curve {

// True when 0 <= v < p, p the field prime of |group|: the one value of the
// field that an encoding of v may stand for.
bool in_field(const EC_GROUP* group, const BIGNUM* v);

// True when 1 <= d <= n - 2, n the order of |group|: the range of a private
// key. 0 and n would have the point at infinity for public key, n - 1 makes
// 1 + d non-invertible for signing, and d > n would stand for d mod n.
bool private_scalar_in_range(const EC_GROUP* group, const BIGNUM* d);

// Sets |point| to (x, y) with Z = 1. Unlike EC_POINT_set_affine_coordinates in
// OpenSSL 3, this does not refuse a point that is off the curve: decoders and
// key builders leave that test to the operations that need it. It does refuse
// a coordinate that is not below p (OpenSSL would reduce it, so that two
// encodings stood for one point). Returns false then, or when OpenSSL reports
// a failure.
bool set_affine_unchecked(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x, const BIGNUM* y,
                          BN_CTX* ctx);

}  // namespace lumetra::curve
