// SM2 digital signatures over a caller's digest e (GB/T 32918.2-2016,
// clauses 6 and 7), on the group of the profile's registry slot.
#include <openssl/bn.h>
#include <openssl/ec.h>

#include <climits>

#include "Lumetra/curve/affine.h"
#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/curve/profile.h"

namespace lumetra::curve {

namespace {

// u = a^-1 mod n for a secret a in [1, n - 1], as a^(n-2) mod n (n is prime),
// with OpenSSL's constant-time modular exponentiation and the group's
// Montgomery context for n.
bool invert_mod_order(const EC_GROUP* group, BIGNUM* u, const BIGNUM* a, const BIGNUM* n,
                      BN_CTX* ctx) {
  ossl::BnCtxFrame frame(ctx);
  BIGNUM* exponent = BN_CTX_get(ctx);
  if (exponent == nullptr || !BN_copy(exponent, n) || !BN_sub_word(exponent, 2)) return false;
  return BN_mod_exp_mont_consttime(u, a, exponent, n, ctx, EC_GROUP_get_mont_data(group)) == 1;
}

}  // namespace

ResultCode sign(const CurveProfile& profile, const std::uint8_t* e, std::size_t eLength,
                const std::uint8_t* d, std::uint8_t* signature, const BIGNUM* fixed_k) {
  const EC_GROUP* group = profile.group();
  if (group == nullptr) return RC_CURVE_NOT_LOADED;
  // BN_bin2bn takes an int length: a longer e is refused, never cut.
  if (e == nullptr || eLength == 0 || eLength > static_cast<std::size_t>(INT_MAX) || d == nullptr ||
      signature == nullptr) {
    return RC_BAD_ARGUMENT;
  }

  const int w = static_cast<int>(profile.width);
  auto ctx = ossl::adopt(BN_CTX_new());
  if (!ctx) return RC_NO_MEMORY;
  // The frame's temporaries are cleared when the context is freed.
  ossl::BnCtxFrame frame(ctx.get());
  BIGNUM* be = BN_CTX_get(ctx.get());
  BIGNUM* bd = BN_CTX_get(ctx.get());
  BIGNUM* k = BN_CTX_get(ctx.get());
  BIGNUM* x1 = BN_CTX_get(ctx.get());
  BIGNUM* r = BN_CTX_get(ctx.get());
  BIGNUM* s = BN_CTX_get(ctx.get());
  BIGNUM* u = BN_CTX_get(ctx.get());
  BIGNUM* t = BN_CTX_get(ctx.get());
  if (t == nullptr) return RC_NO_MEMORY;
  auto kg = ossl::adopt(EC_POINT_new(group));
  if (!kg) return RC_NO_MEMORY;
  BN_set_flags(bd, BN_FLG_CONSTTIME);
  BN_set_flags(k, BN_FLG_CONSTTIME);
  BN_set_flags(u, BN_FLG_CONSTTIME);

  if (BN_bin2bn(e, static_cast<int>(eLength), be) == nullptr || BN_bin2bn(d, w, bd) == nullptr) {
    return RC_NO_MEMORY;
  }
  const BIGNUM* n = EC_GROUP_get0_order(group);
  if (n == nullptr) return RC_FAILED;

  if (!private_scalar_in_range(group, bd)) return RC_BAD_ARGUMENT;

  // u = (1 + d)^-1 mod n. It does not depend on k, so it is computed once for
  // all attempts.
  if (!BN_add(t, bd, BN_value_one())) return RC_FAILED;
  if (!invert_mod_order(group, u, t, n, ctx.get())) return RC_FAILED;

  for (;;) {
    // k in [1, n - 1] from the CSPRNG (or the caller's fixed k).
    if (fixed_k != nullptr) {
      if (BN_is_zero(fixed_k) || BN_cmp(fixed_k, n) >= 0 || !BN_copy(k, fixed_k)) return RC_FAILED;
    } else {
      do {
        if (!BN_priv_rand_range(k, n)) return RC_FAILED;
      } while (BN_is_zero(k));
    }
    // (x1, y1) = [k]G
    if (!EC_POINT_mul(group, kg.get(), k, nullptr, nullptr, ctx.get()) ||
        !EC_POINT_get_affine_coordinates(group, kg.get(), x1, nullptr, ctx.get())) {
      return RC_FAILED;
    }
    // r = (e + x1) mod n; draw again when r = 0 or r + k = n.
    if (!BN_mod_add(r, be, x1, n, ctx.get()) || !BN_add(t, r, k)) return RC_FAILED;
    const bool retry_r = BN_is_zero(r) || BN_cmp(t, n) == 0;
    if (!retry_r) {
      // s = ((1 + d)^-1 · (k - r·d)) mod n
      if (!BN_mod_mul(s, r, bd, n, ctx.get()) || !BN_mod_sub(s, k, s, n, ctx.get()) ||
          !BN_mod_mul(s, u, s, n, ctx.get())) {
        return RC_FAILED;
      }
      if (!BN_is_zero(s)) break;
    }
    // A fixed k cannot be drawn again.
    if (fixed_k != nullptr) return RC_FAILED;
  }

  if (!bn_to_fixed(r, signature, profile.width) ||
      !bn_to_fixed(s, signature + profile.width, profile.width)) {
    return RC_FAILED;
  }
  return RC_OK;
}

ResultCode verify(const CurveProfile& profile, const std::uint8_t* e, std::size_t eLength,
                  const std::uint8_t* signature, std::size_t signatureLength, const std::uint8_t* x,
                  const std::uint8_t* y) {
  const EC_GROUP* group = profile.group();
  if (group == nullptr) return RC_CURVE_NOT_LOADED;
  const std::size_t w = profile.width;
  if (e == nullptr || eLength == 0 || eLength > static_cast<std::size_t>(INT_MAX) ||
      signature == nullptr || signatureLength != 2 * w || x == nullptr || y == nullptr) {
    return RC_BAD_ARGUMENT;
  }

  auto ctx = ossl::adopt(BN_CTX_new());
  if (!ctx) return RC_NO_MEMORY;
  ossl::BnCtxFrame frame(ctx.get());
  BIGNUM* be = BN_CTX_get(ctx.get());
  BIGNUM* r = BN_CTX_get(ctx.get());
  BIGNUM* s = BN_CTX_get(ctx.get());
  BIGNUM* t = BN_CTX_get(ctx.get());
  BIGNUM* px = BN_CTX_get(ctx.get());
  BIGNUM* py = BN_CTX_get(ctx.get());
  BIGNUM* x1 = BN_CTX_get(ctx.get());
  if (x1 == nullptr) return RC_NO_MEMORY;
  const int wi = static_cast<int>(w);
  if (BN_bin2bn(e, static_cast<int>(eLength), be) == nullptr ||
      BN_bin2bn(signature, wi, r) == nullptr || BN_bin2bn(signature + w, wi, s) == nullptr) {
    return RC_NO_MEMORY;
  }
  const BIGNUM* n = EC_GROUP_get0_order(group);
  if (n == nullptr) return RC_FAILED;

  // r, s in [1, n - 1] and t = (r + s) mod n != 0 are matters of form.
  if (BN_is_zero(r) || BN_is_zero(s) || BN_cmp(r, n) >= 0 || BN_cmp(s, n) >= 0) {
    return RC_BAD_ARGUMENT;
  }
  if (!BN_mod_add(t, r, s, n, ctx.get())) return RC_FAILED;
  if (BN_is_zero(t)) return RC_BAD_ARGUMENT;

  auto p = ossl::adopt(EC_POINT_new(group));
  auto sum = ossl::adopt(EC_POINT_new(group));
  if (!p || !sum) return RC_NO_MEMORY;
  if (BN_bin2bn(x, wi, px) == nullptr || BN_bin2bn(y, wi, py) == nullptr) return RC_NO_MEMORY;
  // A key coordinate not below p is a form error like r outside [1, n - 1].
  if (!in_field(group, px) || !in_field(group, py)) return RC_BAD_ARGUMENT;
  if (!set_affine_unchecked(group, p.get(), px, py, ctx.get())) return RC_FAILED;

  // (x1', y1') = [s]G + [t]P in one double multiplication. The key is not
  // tested for curve membership; what OpenSSL says about one that is off the
  // curve is not kept.
  {
    ossl::ErrorMark mark;
    if (!EC_POINT_mul(group, sum.get(), s, p.get(), t, ctx.get()) ||
        EC_POINT_is_at_infinity(group, sum.get()) ||
        !EC_POINT_get_affine_coordinates(group, sum.get(), x1, nullptr, ctx.get())) {
      return RC_FAILED;
    }
  }
  // R = (e + x1') mod n must equal r.
  if (!BN_mod_add(x1, be, x1, n, ctx.get())) return RC_FAILED;
  return BN_cmp(x1, r) == 0 ? RC_OK : RC_VERIFY_MISMATCH;
}

}  // namespace lumetra::curve
