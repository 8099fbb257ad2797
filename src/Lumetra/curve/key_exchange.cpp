// One party's side of the SM2 key agreement (GB/T 32918.3-2016, clause 6.1),
// one body for both curves: the caller supplies its static and temporary key
// pairs, the peer's public keys and both Z values, and receives the shared
// key and the two confirmation values at once.
#include <openssl/crypto.h>
#include <openssl/ec.h>

#include <cstring>

#include "Lumetra/curve/group_ops.h"
#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/curve/pke.h"
#include "Lumetra/detail/ct_marks.h"

namespace lumetra::curve {

namespace {

constexpr std::size_t kZLength = 32;
constexpr std::size_t kConfirmLength = 32;

// x̄ = 2^wBits + (x mod 2^wBits) of a w-byte x: keep the low wBits bits of x,
// then set bit wBits.
void x_bar(const std::uint8_t* x, std::size_t w, int wBits, std::uint8_t* out) {
  const std::size_t whole = static_cast<std::size_t>(wBits) / 8;
  const unsigned rest = static_cast<unsigned>(wBits) % 8;
  std::memset(out, 0, w);
  std::memcpy(out + w - whole, x + w - whole, whole);
  const std::size_t at = w - 1 - whole;
  out[at] = static_cast<std::uint8_t>((x[at] & ((1u << rest) - 1)) | (1u << rest));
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

  // The private scalars are dereferenced for their full width: a missing one
  // is refused rather than read.
  const std::size_t w = profile.width;
  if (ownTempPrivate == nullptr || ownPrivate == nullptr) return RC_BAD_ARGUMENT;

  // w = ceil(bits(n) / 2) - 1.
  const BIGNUM* n = EC_GROUP_get0_order(group);
  if (n == nullptr) return RC_FAILED;
  const int wBits = (BN_num_bits(n) + 1) / 2 - 1;

  auto ownTemp = ossl::adopt(EC_POINT_new(group));
  auto peerTemp = ossl::adopt(EC_POINT_new(group));
  auto peerStatic = ossl::adopt(EC_POINT_new(group));
  if (!ownTemp || !peerTemp || !peerStatic) return RC_NO_MEMORY;

  const std::size_t pointLength = profile.point_length();

  // Secrets and what is made of them, wiped on every way out: r and d reduced
  // modulo n, t, x̄·r, and U.
  struct Work {
    std::uint8_t r[kMaxCurveWidth], d[kMaxCurveWidth], t[kMaxCurveWidth], xr[kMaxCurveWidth];
    std::uint8_t u[2 * kMaxCurveWidth];
  } sec;
  ossl::Cleanse wipeSec(&sec, sizeof(sec));
  std::uint8_t ownXY[2 * kMaxCurveWidth];
  std::uint8_t peerXY[2 * kMaxCurveWidth];
  std::uint8_t peerStaticXY[2 * kMaxCurveWidth];
  std::uint8_t ownBar[kMaxCurveWidth];
  std::uint8_t peerBar[kMaxCurveWidth];

  // R_own and x̄_own.
  if (ownTempPublic == nullptr) return RC_BAD_ARGUMENT;
  ResultCode rc = octets_to_point(profile, pointLength, ctx.get(), ownTempPublic, ownTemp.get());
  if (rc != RC_OK) return rc;
  // The uncompressed and hybrid forms (the only ones of this length) carry
  // x || y after their tag.
  std::memcpy(ownXY, ownTempPublic + 1, 2 * w);
  x_bar(ownXY, w, wBits, ownBar);

  // t = (d + x̄_own · r) mod n.
  if (!group_ops::order_reduce(profile, ownTempPrivate, sec.r) ||
      !group_ops::order_reduce(profile, ownPrivate, sec.d) ||
      !group_ops::order_mul(profile, ownBar, sec.r, sec.xr) ||
      !group_ops::order_add(profile, sec.d, sec.xr, sec.t)) {
    return RC_FAILED;
  }

  // R_peer must be a point of the curve before it is used; then x̄_peer.
  if (!check_point(profile, peerTempPublic)) return RC_FAILED;
  rc = octets_to_point(profile, pointLength, ctx.get(), peerTempPublic, peerTemp.get());
  if (rc != RC_OK) return rc;
  std::memcpy(peerXY, peerTempPublic + 1, 2 * w);
  x_bar(peerXY, w, wBits, peerBar);

  // P_peer, checked like R_peer: a point of the curve.
  if (peerPublic == nullptr) return RC_BAD_ARGUMENT;
  if (!check_point(profile, peerPublic)) return RC_FAILED;
  rc = octets_to_point(profile, pointLength, ctx.get(), peerPublic, peerStatic.get());
  if (rc != RC_OK) return rc;
  std::memcpy(peerStaticXY, peerPublic + 1, 2 * w);

  // U = [(h · t) mod n](P_peer + [x̄_peer] R_peer), not the point at infinity.
  // P_peer + [x̄_peer] R_peer is made of public values only.
  std::uint8_t sum[2 * kMaxCurveWidth];
  std::uint8_t* sx = sum;
  std::uint8_t* sy = sum + w;
  if (!group_ops::mul_point(profile, peerBar, peerXY, peerXY + w, sx, sy)) return RC_FAILED;
  if (!group_ops::add(profile, sx, sy, peerStaticXY, peerStaticXY + w, sx, sy)) return RC_FAILED;
  if (profile.domain->h != 1) {
    std::uint8_t hb[kMaxCurveWidth] = {};
    for (std::size_t i = 0; i < sizeof(int); ++i) {
      hb[w - 1 - i] =
          static_cast<std::uint8_t>(static_cast<unsigned>(profile.domain->h) >> (8 * i));
    }
    std::uint8_t hr[kMaxCurveWidth];
    if (!group_ops::order_reduce(profile, hb, hr) ||
        !group_ops::order_mul(profile, hr, sec.t, sec.xr)) {
      return RC_FAILED;
    }
    std::memcpy(sec.t, sec.xr, w);
  }
  if (!detail::ct_public_bool(group_ops::mul_point(profile, sec.t, sx, sy, sec.u, sec.u + w))) {
    return RC_FAILED;
  }

  // Fixed-width fields: xU || yU || ZA || ZB is the KDF input; the
  // coordinates of RA (x1, y1) and RB (x2, y2) enter the confirmation hash.
  std::uint8_t work[2 * kMaxCurveWidth + 2 * kZLength];
  ossl::Cleanse wipeWork(work, sizeof(work));
  std::memcpy(work, sec.u, 2 * w);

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
