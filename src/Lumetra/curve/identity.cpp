// The user identity digest Z and the message digest e = H(Z || M)
// (GB/T 32918.2-2016, clause 5.5).
#include <openssl/bn.h>
#include <openssl/ec.h>

#include <array>
#include <cstring>

#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/curve/profile.h"
#include "Lumetra/detail/boundary.h"
#include "Lumetra/hex.h"
#include "Lumetra/signed_object.h"
#include "Lumetra/sm3_internal.h"

namespace lumetra::curve {

namespace {

// ENTL is two bytes of bit length: an identity holds at most 65535 / 8 = 8191 bytes.
constexpr std::size_t kMaxIdentityLength = 0xFFFF / 8;

}  // namespace

namespace {

// Z for an identity of |idLength| bytes, 0 included (ENTL = 0 and no identity
// bytes); the callers check the identity.
ResultCode z_of(const CurveProfile& profile, std::uint8_t* out, const std::uint8_t* pub,
                std::size_t pubLength, const std::uint8_t* id, std::size_t idLength,
                ZyFinalType type) {
  const EC_GROUP* group = profile.group();
  if (group == nullptr) return RC_CURVE_NOT_LOADED;
  if (out == nullptr || pub == nullptr || pubLength == 0 || idLength > kMaxIdentityLength ||
      (idLength > 0 && id == nullptr)) {
    return RC_BAD_ARGUMENT;
  }
  const std::size_t entl_bits = 8 * idLength;
  const std::uint8_t entl[2] = {static_cast<std::uint8_t>(entl_bits >> 8),
                                static_cast<std::uint8_t>(entl_bits)};

  auto ctx = ossl::adopt(BN_CTX_new());
  if (!ctx) return RC_NO_MEMORY;
  auto point = ossl::adopt(EC_POINT_new(group));
  if (!point) return RC_NO_MEMORY;
  if (ResultCode rc = octets_to_point(profile, pubLength, ctx.get(), pub, point.get());
      rc != RC_OK) {
    return rc;
  }

  ossl::BnCtxFrame frame(ctx.get());
  BIGNUM* xa = BN_CTX_get(ctx.get());
  BIGNUM* ya = BN_CTX_get(ctx.get());
  if (ya == nullptr) return RC_NO_MEMORY;
  if (EC_POINT_get_affine_coordinates(group, point.get(), xa, ya, ctx.get()) != 1) {
    return RC_FAILED;
  }

  // a || b || xG || yG || xA || yA, each left-padded to the width.
  const std::size_t w = profile.width;
  std::array<std::uint8_t, 6 * kMaxCurveWidth> fields{};
  const CurveDomain& dom = *profile.domain;
  const char* constants[] = {dom.a, dom.b, dom.gx, dom.gy};
  for (std::size_t i = 0; i < 4; ++i) {
    if (Hex_Decode(constants[i], std::strlen(constants[i]), fields.data() + i * w) != RC_OK) {
      return RC_FAILED;
    }
  }
  if (!bn_to_fixed(xa, fields.data() + 4 * w, w) || !bn_to_fixed(ya, fields.data() + 5 * w, w)) {
    return RC_FAILED;
  }

  // Z = H(ENTL || ID || a || b || xG || yG || xA || yA)
  digest(type, {{entl, sizeof(entl)}, {id, idLength}, {fields.data(), 6 * w}}, out);
  return RC_OK;
}

}  // namespace

ResultCode compute_z(const CurveProfile& profile, std::uint8_t* out, const std::uint8_t* pub,
                     std::size_t pubLength, const std::uint8_t* id, std::size_t idLength,
                     ZyFinalType type) {
  if (profile.group() == nullptr) return RC_CURVE_NOT_LOADED;
  if (id == nullptr || idLength == 0) return RC_BAD_ARGUMENT;
  return z_of(profile, out, pub, pubLength, id, idLength, type);
}

ResultCode compute_z_empty_identity(const CurveProfile& profile, std::uint8_t* out,
                                    const std::uint8_t* pub, std::size_t pubLength,
                                    ZyFinalType type) {
  if (profile.group() == nullptr) return RC_CURVE_NOT_LOADED;
  return z_of(profile, out, pub, pubLength, nullptr, 0, type);
}

namespace {

// Starts e = H(Z || M): Z for |id| (none: ENTL = 0) absorbed into |ctx|. The
// callers have checked the arguments.
ResultCode zm_start(const CurveProfile& profile, const std::uint8_t* id, std::size_t idLength,
                    const std::uint8_t* pub, SM3_CTX* ctx) {
  std::array<std::uint8_t, 2 * SM3_DIGEST_LENGTH> z{};
  if (ResultCode rc =
          z_of(profile, z.data(), pub, profile.point_length(), id, idLength, profile.id_digest);
      rc != RC_OK) {
    return rc;
  }
  SM3_Init(ctx);
  SM3_Update(ctx, z.data(), static_cast<std::uint32_t>(profile.id_digest_length()));
  return RC_OK;
}

// e = H(Z || M) under the size-query rule; a missing message is the empty
// message.
ResultCode zm_whole(const CurveProfile& profile, const std::uint8_t* id, std::size_t idLength,
                    const std::uint8_t* pub, const std::uint8_t* msg, std::size_t msgLength,
                    std::uint8_t* out, std::size_t* outLength) {
  const std::size_t d = profile.id_digest_length();
  if (const detail::OutputRoom room = detail::size_query(out, outLength, d); !room.room) {
    return room.rc;
  }
  SM3_CTX ctx;
  if (ResultCode rc = zm_start(profile, id, idLength, pub, &ctx); rc != RC_OK) return rc;
  if (msg != nullptr) sm3_detail::absorb(&ctx, msg, msgLength);
  ZY_Final(&ctx, out, profile.id_digest);
  *outLength = d;
  return RC_OK;
}

}  // namespace

ResultCode compute_zm_empty_identity(const CurveProfile& profile, const std::uint8_t* pub,
                                     const std::uint8_t* msg, std::size_t msgLength,
                                     std::uint8_t* out, std::size_t* outLength) {
  if (profile.group() == nullptr) return RC_CURVE_NOT_LOADED;
  if (pub == nullptr || outLength == nullptr) return RC_BAD_ARGUMENT;
  return zm_whole(profile, nullptr, 0, pub, msg, msgLength, out, outLength);
}

ResultCode zm_begin_empty_identity(const CurveProfile& profile, const std::uint8_t* pub,
                                   SM3_CTX* ctx) {
  if (profile.group() == nullptr) return RC_CURVE_NOT_LOADED;
  if (pub == nullptr || ctx == nullptr) return RC_BAD_ARGUMENT;
  return zm_start(profile, nullptr, 0, pub, ctx);
}

ResultCode zm_begin(const CurveProfile& profile, const std::uint8_t* id, std::size_t idLength,
                    const std::uint8_t* pub, SM3_CTX* ctx) {
  if (profile.group() == nullptr) return RC_CURVE_NOT_LOADED;
  if (id == nullptr || idLength == 0 || pub == nullptr || ctx == nullptr) return RC_BAD_ARGUMENT;
  return zm_start(profile, id, idLength, pub, ctx);
}

ResultCode compute_zm(const CurveProfile& profile, const std::uint8_t* id, std::size_t idLength,
                      const std::uint8_t* pub, const std::uint8_t* msg, std::size_t msgLength,
                      std::uint8_t* out, std::size_t* outLength) {
  if (profile.group() == nullptr) return RC_CURVE_NOT_LOADED;
  if (id == nullptr || idLength == 0 || pub == nullptr || outLength == nullptr) {
    return RC_BAD_ARGUMENT;
  }
  return zm_whole(profile, id, idLength, pub, msg, msgLength, out, outLength);
}

}  // namespace lumetra::curve

namespace lumetra::signed_object {

std::size_t max_identity_length() { return curve::kMaxIdentityLength; }

}  // namespace lumetra::signed_object
