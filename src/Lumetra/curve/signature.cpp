// SM2 digital signatures over a caller's digest e (GB/T 32918.2-2016,
// clauses 6 and 7), on the group of the profile's registry slot.
#include <openssl/bn.h>
#include <openssl/ec.h>

#include <climits>
#include <cstring>

#include "Lumetra/curve/affine.h"
#include "Lumetra/curve/group_ops.h"
#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/curve/profile.h"
#include "Lumetra/detail/ct_marks.h"

namespace lumetra::curve {

namespace {

// A w-byte value of |v| (public: the one, the cofactor).
void small_value(unsigned v, std::uint8_t* out, std::size_t w) {
  std::memset(out, 0, w);
  out[w - 1] = static_cast<std::uint8_t>(v);
}

}  // namespace

ResultCode sign(const CurveProfile& profile, const std::uint8_t* e, std::size_t eLength,
                const std::uint8_t* d, std::uint8_t* signature, const BIGNUM* fixed_k) {
  const EC_GROUP* group = profile.group();
  if (group == nullptr) return RC_CURVE_NOT_LOADED;
  // e of any length up to INT_MAX bytes is reduced as one number; a longer e
  // is refused, never cut.
  if (e == nullptr || eLength == 0 || eLength > static_cast<std::size_t>(INT_MAX) || d == nullptr ||
      signature == nullptr) {
    return RC_BAD_ARGUMENT;
  }

  const std::size_t w = profile.width;
  group_ops::Moduli m;
  if (!group_ops::moduli(profile, &m)) return RC_FAILED;
  if (!group_ops::private_scalar_ok(m, d, w)) return RC_BAD_ARGUMENT;

  // The fixed k of a known-answer test, in [1, n - 1].
  std::uint8_t fixed[kMaxCurveWidth];
  ossl::Cleanse wipeFixed(fixed, sizeof(fixed));
  if (fixed_k != nullptr) {
    if (BN_is_zero(fixed_k) || BN_cmp(fixed_k, EC_GROUP_get0_order(group)) >= 0 ||
        !bn_to_fixed(fixed_k, fixed, w)) {
      return RC_FAILED;
    }
  }

  // Secrets and the values made from them, wiped on every way out.
  struct Work {
    std::uint8_t u[kMaxCurveWidth], k[kMaxCurveWidth], t[kMaxCurveWidth], rd[kMaxCurveWidth];
    std::uint8_t x1[kMaxCurveWidth], y1[kMaxCurveWidth], sig[2 * kMaxCurveWidth];
  } work;
  ossl::Cleanse wipeWork(&work, sizeof(work));
  std::uint8_t one[kMaxCurveWidth];
  std::uint8_t em[kMaxCurveWidth];
  small_value(1, one, w);
  // e mod n: public.
  if (!group_ops::reduce_public(profile, e, eLength, em)) return RC_FAILED;

  // u = (1 + d)^-1 mod n (d < n - 1, so 1 + d is below n and not 0). It does
  // not depend on k: once for all attempts.
  if (!group_ops::order_add(profile, d, one, work.t) ||
      !group_ops::order_inv(profile, work.t, work.u)) {
    return RC_FAILED;
  }
  std::uint8_t* r = work.sig;
  std::uint8_t* s = work.sig + w;
  for (;;) {
    // k in [1, n - 1] from the CSPRNG (or the caller's fixed k).
    if (fixed_k != nullptr) {
      std::memcpy(work.k, fixed, w);
    } else if (!group_ops::draw_scalar(m, w, 0, work.k)) {
      return RC_FAILED;
    }
    // (x1, y1) = [k]G; k in [1, n - 1] is never a multiple of n.
    if (!detail::ct_public_bool(group_ops::mul_base(profile, work.k, work.x1, work.y1))) {
      return RC_FAILED;
    }
    // r = (e + x1) mod n: r is published, so it is public from here on.
    if (!group_ops::order_add(profile, em, work.x1, r)) return RC_FAILED;
    detail::ct_public(r, w);
    // Draw again when r = 0 or r + k = n, that is (r + k) mod n = 0.
    if (!group_ops::order_add(profile, r, work.k, work.t)) return RC_FAILED;
    const bool retry_r =
        group_ops::is_zero(r, w) || detail::ct_public_bool(group_ops::is_zero(work.t, w));
    if (!retry_r) {
      // s = ((1 + d)^-1 · (k - r·d)) mod n
      if (!group_ops::order_mul(profile, r, d, work.rd) ||
          !group_ops::order_sub(profile, work.k, work.rd, work.t) ||
          !group_ops::order_mul(profile, work.u, work.t, s)) {
        return RC_FAILED;
      }
      detail::ct_public(s, w);
      if (!group_ops::is_zero(s, w)) break;
    }
    // A fixed k cannot be drawn again.
    if (fixed_k != nullptr) return RC_FAILED;
  }
  std::memcpy(signature, work.sig, 2 * w);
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
  BIGNUM* r = BN_CTX_get(ctx.get());
  BIGNUM* s = BN_CTX_get(ctx.get());
  BIGNUM* t = BN_CTX_get(ctx.get());
  BIGNUM* px = BN_CTX_get(ctx.get());
  BIGNUM* py = BN_CTX_get(ctx.get());
  if (py == nullptr) return RC_NO_MEMORY;
  const int wi = static_cast<int>(w);
  if (BN_bin2bn(signature, wi, r) == nullptr || BN_bin2bn(signature + w, wi, s) == nullptr) {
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

  if (BN_bin2bn(x, wi, px) == nullptr || BN_bin2bn(y, wi, py) == nullptr) return RC_NO_MEMORY;
  // A key coordinate not below p is a form error like r outside [1, n - 1].
  if (!in_field(group, px) || !in_field(group, py)) return RC_BAD_ARGUMENT;

  // (x1', y1') = [s]G + [t]P in one double multiplication. The key is not
  // tested for curve membership.
  std::uint8_t tb[kMaxCurveWidth];
  std::uint8_t x1b[kMaxCurveWidth];
  std::uint8_t y1b[kMaxCurveWidth];
  std::uint8_t em[kMaxCurveWidth];
  std::uint8_t expected[kMaxCurveWidth];
  if (!bn_to_fixed(t, tb, w)) return RC_FAILED;
  if (!group_ops::mul_double(profile, signature + w, tb, x, y, x1b, y1b)) return RC_FAILED;
  // R = (e + x1') mod n must equal r.
  if (!group_ops::reduce_public(profile, e, eLength, em) ||
      !group_ops::order_add(profile, em, x1b, expected)) {
    return RC_FAILED;
  }
  return std::memcmp(expected, signature, w) == 0 ? RC_OK : RC_VERIFY_MISMATCH;
}

}  // namespace lumetra::curve
