// One party's side of the SM2 key agreement (GB/T 32918.3-2016, clause 6.1),
// one body for both curves: the caller supplies its static and temporary key
// pairs, the peer's public keys and both Z values, and receives the shared
// key and the two confirmation values at once.
#include <openssl/crypto.h>
#include <openssl/ec.h>

#include <cstring>

#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/curve/pke.h"

namespace lumetra::curve {

namespace {

constexpr std::size_t kZLength = 32;
constexpr std::size_t kConfirmLength = 32;

// x̄ = 2^w + (x mod 2^w): keep the low w bits of x, then set bit w.
bool x_bar(BIGNUM* out, const BIGNUM* x, int w) {
  if (BN_copy(out, x) == nullptr) return false;
  if (BN_num_bits(out) > w && BN_mask_bits(out, w) != 1) return false;
  return BN_set_bit(out, w) == 1;
}

}  // namespace

ResultCode key_exchange(const CurveProfile& profile, const std::uint8_t* ownTempPrivate,
                        const std::uint8_t* ownTempPublic, bool isInitiator,
                        const std::uint8_t* ownPrivate, const std::uint8_t* peerPublic,
                        const std::uint8_t* peerTempPublic, const std::uint8_t* ownZ,
                        const std::uint8_t* peerZ, std::uint8_t* keyOut, std::uint8_t* confirm02Out,
                        std::uint8_t* confirm03Out, int keyLength) {
  const EC_GROUP* group = profile.group();
  if (group == nullptr) return RC_CURVE_NOT_LOADED;

  auto ctx = ossl::adopt(BN_CTX_new());
  if (!ctx) return RC_NO_MEMORY;
  ossl::BnCtxFrame frame(ctx.get());
  BIGNUM* r = BN_CTX_get(ctx.get());
  BIGNUM* d = BN_CTX_get(ctx.get());
  BIGNUM* t = BN_CTX_get(ctx.get());
  BIGNUM* s = BN_CTX_get(ctx.get());
  BIGNUM* tmp = BN_CTX_get(ctx.get());
  BIGNUM* ownX = BN_CTX_get(ctx.get());
  BIGNUM* ownY = BN_CTX_get(ctx.get());
  BIGNUM* peerX = BN_CTX_get(ctx.get());
  BIGNUM* peerY = BN_CTX_get(ctx.get());
  BIGNUM* ownBar = BN_CTX_get(ctx.get());
  BIGNUM* peerBar = BN_CTX_get(ctx.get());
  BIGNUM* xU = BN_CTX_get(ctx.get());
  BIGNUM* yU = BN_CTX_get(ctx.get());
  if (yU == nullptr) return RC_NO_MEMORY;

  // The private scalars are dereferenced for their full width: a missing one
  // is refused rather than read.
  const std::size_t w = profile.width;
  if (ownTempPrivate == nullptr || ownPrivate == nullptr) return RC_BAD_ARGUMENT;
  if (BN_bin2bn(ownTempPrivate, static_cast<int>(w), r) == nullptr ||
      BN_bin2bn(ownPrivate, static_cast<int>(w), d) == nullptr) {
    return RC_NO_MEMORY;
  }
  BN_set_flags(r, BN_FLG_CONSTTIME);
  BN_set_flags(d, BN_FLG_CONSTTIME);

  // w = ceil(bits(n) / 2) - 1.
  const BIGNUM* n = EC_GROUP_get0_order(group);
  if (n == nullptr) return RC_FAILED;
  const int wBits = (BN_num_bits(n) + 1) / 2 - 1;

  auto ownTemp = ossl::adopt(EC_POINT_new(group));
  auto peerTemp = ossl::adopt(EC_POINT_new(group));
  auto peerStatic = ossl::adopt(EC_POINT_new(group));
  auto sum = ossl::adopt(EC_POINT_new(group));
  auto shared = ossl::adopt(EC_POINT_new(group));
  if (!ownTemp || !peerTemp || !peerStatic || !sum || !shared) return RC_NO_MEMORY;

  const std::size_t pointLength = profile.point_length();

  // R_own and x̄_own.
  if (ownTempPublic == nullptr) return RC_BAD_ARGUMENT;
  ResultCode rc = octets_to_point(profile, pointLength, ctx.get(), ownTempPublic, ownTemp.get());
  if (rc != RC_OK) return rc;
  if (EC_POINT_get_affine_coordinates(group, ownTemp.get(), ownX, ownY, ctx.get()) != 1 ||
      !x_bar(ownBar, ownX, wBits)) {
    return RC_FAILED;
  }

  // t = (d + x̄_own · r) mod n.
  if (BN_mod_mul(tmp, ownBar, r, n, ctx.get()) != 1 || BN_mod_add(t, d, tmp, n, ctx.get()) != 1) {
    return RC_FAILED;
  }

  // R_peer must be a point of the curve before it is used; then x̄_peer.
  if (!check_point(profile, peerTempPublic)) return RC_FAILED;
  rc = octets_to_point(profile, pointLength, ctx.get(), peerTempPublic, peerTemp.get());
  if (rc != RC_OK) return rc;
  if (EC_POINT_get_affine_coordinates(group, peerTemp.get(), peerX, peerY, ctx.get()) != 1 ||
      !x_bar(peerBar, peerX, wBits)) {
    return RC_FAILED;
  }

  // P_peer, checked like R_peer: a point of the curve.
  if (peerPublic == nullptr) return RC_BAD_ARGUMENT;
  if (!check_point(profile, peerPublic)) return RC_FAILED;
  rc = octets_to_point(profile, pointLength, ctx.get(), peerPublic, peerStatic.get());
  if (rc != RC_OK) return rc;

  // U = [(h · t) mod n](P_peer + [x̄_peer] R_peer), not the point at infinity.
  const BIGNUM* h = EC_GROUP_get0_cofactor(group);
  if (h == nullptr ||
      EC_POINT_mul(group, sum.get(), nullptr, peerTemp.get(), peerBar, ctx.get()) != 1 ||
      EC_POINT_add(group, sum.get(), sum.get(), peerStatic.get(), ctx.get()) != 1 ||
      BN_mod_mul(s, h, t, n, ctx.get()) != 1) {
    return RC_FAILED;
  }
  BN_set_flags(s, BN_FLG_CONSTTIME);
  if (EC_POINT_mul(group, shared.get(), nullptr, sum.get(), s, ctx.get()) != 1 ||
      EC_POINT_is_at_infinity(group, shared.get()) != 0 ||
      EC_POINT_get_affine_coordinates(group, shared.get(), xU, yU, ctx.get()) != 1) {
    return RC_FAILED;
  }

  // Fixed-width fields: xU || yU || ZA || ZB is the KDF input; the
  // coordinates of RA (x1, y1) and RB (x2, y2) enter the confirmation hash.
  std::uint8_t work[2 * kMaxCurveWidth + 2 * kZLength];
  std::uint8_t ownXY[2 * kMaxCurveWidth];
  std::uint8_t peerXY[2 * kMaxCurveWidth];
  ossl::Cleanse wipeWork(work, sizeof(work));
  if (!bn_to_fixed(xU, work, w) || !bn_to_fixed(yU, work + w, w) || !bn_to_fixed(ownX, ownXY, w) ||
      !bn_to_fixed(ownY, ownXY + w, w) || !bn_to_fixed(peerX, peerXY, w) ||
      !bn_to_fixed(peerY, peerXY + w, w)) {
    return RC_FAILED;
  }

  // Roles: ZA, (x1, y1) always belong to the initiator, ZB, (x2, y2) to the
  // responder, whichever side calls.
  if (ownZ == nullptr || peerZ == nullptr || confirm02Out == nullptr || confirm03Out == nullptr) {
    return RC_BAD_ARGUMENT;
  }
  const std::uint8_t* za = isInitiator ? ownZ : peerZ;
  const std::uint8_t* zb = isInitiator ? peerZ : ownZ;
  const std::uint8_t* xy1 = isInitiator ? ownXY : peerXY;
  const std::uint8_t* xy2 = isInitiator ? peerXY : ownXY;
  std::memcpy(work + 2 * w, za, kZLength);
  std::memcpy(work + 2 * w + kZLength, zb, kZLength);
  const std::size_t workLength = 2 * w + 2 * kZLength;
  const std::uint8_t* xUBytes = work;
  const std::uint8_t* yUBytes = work + w;

  // K = KDF(xU || yU || ZA || ZB, klen).
  if (keyOut == nullptr || keyLength < 0) return RC_BAD_ARGUMENT;
  SecretBuffer key(static_cast<std::size_t>(keyLength));
  if (!key.ok()) return RC_NO_MEMORY;
  std::uint8_t none = 0;
  rc = kdf(profile.aux_digest, keyLength, keyLength > 0 ? key.data() : &none, work, workLength);
  if (rc != RC_OK) return rc;

  // inner = Hash(xU || ZA || ZB || x1 || y1 || x2 || y2);
  // confirm02 = Hash(02 || yU || inner), confirm03 = Hash(03 || yU || inner).
  std::uint8_t inner[kConfirmLength];
  ossl::Cleanse wipeInner(inner, sizeof(inner));
  digest(profile.aux_digest,
         {{xUBytes, w}, {za, kZLength}, {zb, kZLength}, {xy1, 2 * w}, {xy2, 2 * w}}, inner);
  const std::uint8_t tag02 = 0x02;
  const std::uint8_t tag03 = 0x03;
  std::uint8_t confirm02[kConfirmLength];
  std::uint8_t confirm03[kConfirmLength];
  digest(profile.aux_digest, {{&tag02, 1}, {yUBytes, w}, {inner, sizeof(inner)}}, confirm02);
  digest(profile.aux_digest, {{&tag03, 1}, {yUBytes, w}, {inner, sizeof(inner)}}, confirm03);

  if (keyLength > 0) std::memcpy(keyOut, key.data(), key.size());
  std::memcpy(confirm02Out, confirm02, kConfirmLength);
  std::memcpy(confirm03Out, confirm03, kConfirmLength);
  return RC_OK;
}

}  // namespace lumetra::curve
