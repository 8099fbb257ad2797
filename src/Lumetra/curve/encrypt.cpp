// SM2 public-key encryption and decryption (GB/T 32918.4-2016, clauses 6 and
// 7), one body for both curves. Ciphertext layout C1 || C2 || C3.
#include <climits>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/ec.h>

#include "Lumetra/curve/affine.h"
#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/curve/pke.h"

namespace lumetra::curve {

namespace {

// The widest coordinate of any profile (64 bytes on the 512-bit curve).
constexpr std::size_t kMaxWidth = 64;

// The KDF takes its output length as an int; longer messages cannot be covered.
constexpr std::size_t kMaxMessage = static_cast<std::size_t>(INT_MAX);

// True when all |n| bytes are zero; reads every byte whatever it finds.
bool all_zero(const std::uint8_t* p, std::size_t n) {
  std::uint8_t acc = 0;
  for (std::size_t i = 0; i < n; ++i) acc |= p[i];
  return acc == 0;
}

void xor_into(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] ^= src[i];
}

// S = [h]P must not be the point at infinity (GB/T 32918.4, 6.1 A3 and 7.1 B2).
// With cofactor 1 that is P itself, and no multiplication is spent on it.
bool cofactor_multiple_is_finite(const EC_GROUP* group, const EC_POINT* p, BN_CTX* ctx) {
  const BIGNUM* h = EC_GROUP_get0_cofactor(group);
  if (h == nullptr) return false;
  if (BN_is_one(h)) return EC_POINT_is_at_infinity(group, p) == 0;
  auto s = ossl::adopt(EC_POINT_new(group));
  if (!s || EC_POINT_mul(group, s.get(), nullptr, p, h, ctx) != 1) return false;
  return EC_POINT_is_at_infinity(group, s.get()) == 0;
}

// (x2, y2) of |point| as x2 || y2, each |width| bytes, into |out|.
bool point_to_fixed_xy(const EC_GROUP* group, const EC_POINT* point, std::size_t width,
                       std::uint8_t* out, BN_CTX* ctx) {
  ossl::BnCtxFrame frame(ctx);
  BIGNUM* x = BN_CTX_get(ctx);
  BIGNUM* y = BN_CTX_get(ctx);
  if (y == nullptr) return false;
  return EC_POINT_get_affine_coordinates(group, point, x, y, ctx) == 1 &&
         bn_to_fixed(x, out, width) && bn_to_fixed(y, out + width, width);
}

}  // namespace

ResultCode encrypt(const CurveProfile& profile, const std::uint8_t* msg, std::size_t msgLength,
                   const std::uint8_t* x, const std::uint8_t* y, std::uint8_t* out,
                   std::size_t* outLength, const BIGNUM* fixed_k) {
  const EC_GROUP* group = profile.group();
  if (group == nullptr) return RC_CURVE_NOT_LOADED;
  if (msg == nullptr || x == nullptr || y == nullptr || outLength == nullptr || msgLength == 0 ||
      msgLength > kMaxMessage) {
    return RC_BAD_ARGUMENT;
  }
  const std::size_t w = profile.width;
  const std::size_t c1Length = profile.point_length();
  const std::size_t total = msgLength + cipher_overhead(profile);
  if (out == nullptr) {
    *outLength = total;
    return RC_OK;
  }
  if (*outLength < total) {
    *outLength = total;
    return RC_NO_MEMORY;
  }

  auto ctx = ossl::adopt(BN_CTX_new());
  if (!ctx) return RC_NO_MEMORY;
  ossl::BnCtxFrame frame(ctx.get());
  BIGNUM* k = BN_CTX_get(ctx.get());
  BIGNUM* px = BN_CTX_get(ctx.get());
  BIGNUM* py = BN_CTX_get(ctx.get());
  BIGNUM* x1 = BN_CTX_get(ctx.get());
  BIGNUM* y1 = BN_CTX_get(ctx.get());
  auto c1Point = ossl::adopt(EC_POINT_new(group));
  auto recipient = ossl::adopt(EC_POINT_new(group));
  auto shared = ossl::adopt(EC_POINT_new(group));
  if (y1 == nullptr || !c1Point || !recipient || !shared) return RC_NO_MEMORY;
  const BIGNUM* n = EC_GROUP_get0_order(group);
  if (n == nullptr || EC_GROUP_get0_cofactor(group) == nullptr) return RC_FAILED;

  // The recipient's key P = (x, y). OpenSSL's affine setter refuses a pair
  // that is not on the curve, so such a key is reported here rather than
  // turned into a ciphertext that no private key opens; it would reduce a
  // coordinate not below p, which is refused first.
  if (BN_bin2bn(x, static_cast<int>(w), px) == nullptr ||
      BN_bin2bn(y, static_cast<int>(w), py) == nullptr) {
    return RC_NO_MEMORY;
  }
  if (!in_field(group, px) || !in_field(group, py)) return RC_BAD_ARGUMENT;
  {
    ossl::ErrorMark mark;
    if (EC_POINT_set_affine_coordinates(group, recipient.get(), px, py, ctx.get()) != 1) {
      return RC_BAD_ARGUMENT;
    }
  }
  if (!cofactor_multiple_is_finite(group, recipient.get(), ctx.get())) return RC_FAILED;

  SecretBuffer t(msgLength);
  if (!t.ok()) return RC_NO_MEMORY;
  std::uint8_t c1[1 + 2 * kMaxWidth];
  std::uint8_t x2y2[2 * kMaxWidth];
  ossl::Cleanse wipeShared(x2y2, sizeof(x2y2));

  for (;;) {
    // A1: k in [1, n-1].
    if (fixed_k != nullptr) {
      if (BN_copy(k, fixed_k) == nullptr) return RC_FAILED;
    } else if (BN_priv_rand_range(k, n) != 1) {
      return RC_FAILED;
    }
    if (BN_is_zero(k)) {
      if (fixed_k != nullptr) return RC_FAILED;
      continue;
    }
    // A2: C1 = [k]G = (x1, y1), written 04 || x1 || y1.
    if (EC_POINT_mul(group, c1Point.get(), k, nullptr, nullptr, ctx.get()) != 1) {
      return RC_FAILED;
    }
    if (EC_POINT_get_affine_coordinates(group, c1Point.get(), x1, y1, ctx.get()) != 1) {
      return RC_BAD_ARGUMENT;
    }
    if (EC_POINT_is_on_curve(group, c1Point.get(), ctx.get()) != 1) return RC_FAILED;
    c1[0] = 0x04;
    if (!bn_to_fixed(x1, c1 + 1, w) || !bn_to_fixed(y1, c1 + 1 + w, w)) return RC_FAILED;

    // A4: (x2, y2) = [k]P.
    if (EC_POINT_mul(group, shared.get(), nullptr, recipient.get(), k, ctx.get()) != 1 ||
        !point_to_fixed_xy(group, shared.get(), w, x2y2, ctx.get())) {
      return RC_FAILED;
    }
    // A5: t = KDF(x2 || y2, klen); an all-zero t means a new k.
    const ResultCode rc = kdf(profile.aux_digest, static_cast<int>(msgLength), t.data(), x2y2,
                              2 * w);
    if (rc != RC_OK) return rc;
    if (!all_zero(t.data(), msgLength)) break;
    if (fixed_k != nullptr) return RC_FAILED;
  }

  // A7: C3 = Hash(x2 || M || y2); A6: C2 = M xor t, formed in place of t.
  std::uint8_t c3[kC3Length];
  digest(profile.aux_digest, {{x2y2, w}, {msg, msgLength}, {x2y2 + w, w}}, c3);
  xor_into(t.data(), msg, msgLength);

  // Every input has been read: |out| may share storage with |msg|.
  std::memmove(out + c1Length, t.data(), msgLength);
  std::memcpy(out, c1, c1Length);
  std::memcpy(out + c1Length + msgLength, c3, kC3Length);
  *outLength = total;
  return RC_OK;
}

ResultCode decrypt(const CurveProfile& profile, const std::uint8_t* cipher,
                   std::size_t cipherLength, const std::uint8_t* d, std::uint8_t* out,
                   std::size_t* outLength) {
  const std::size_t overhead = cipher_overhead(profile);
  if (cipher == nullptr || outLength == nullptr || d == nullptr || cipherLength < overhead) {
    return RC_BAD_ARGUMENT;
  }
  const std::size_t msgLength = cipherLength - overhead;
  if (out == nullptr) {
    *outLength = msgLength;
    return RC_OK;
  }
  if (*outLength < msgLength) {
    *outLength = msgLength;
    return RC_NO_MEMORY;
  }
  const EC_GROUP* group = profile.group();
  if (group == nullptr) return RC_CURVE_NOT_LOADED;
  if (msgLength > kMaxMessage) return RC_BAD_ARGUMENT;

  const std::size_t w = profile.width;
  const std::size_t c1Length = profile.point_length();
  const std::uint8_t* c2 = cipher + c1Length;
  const std::uint8_t* c3 = c2 + msgLength;

  auto ctx = ossl::adopt(BN_CTX_new());
  if (!ctx) return RC_NO_MEMORY;
  ossl::BnCtxFrame frame(ctx.get());
  BIGNUM* x1 = BN_CTX_get(ctx.get());
  BIGNUM* y1 = BN_CTX_get(ctx.get());
  BIGNUM* key = BN_CTX_get(ctx.get());
  auto c1Point = ossl::adopt(EC_POINT_new(group));
  auto shared = ossl::adopt(EC_POINT_new(group));
  if (key == nullptr || !c1Point || !shared) return RC_NO_MEMORY;
  if (EC_GROUP_get0_cofactor(group) == nullptr) return RC_FAILED;
  SecretBuffer m(msgLength);
  if (!m.ok()) return RC_NO_MEMORY;

  // The private key d in [1, n - 2] (GB/T 32918.1, 6.1).
  const BIGNUM* n = EC_GROUP_get0_order(group);
  if (n == nullptr) return RC_FAILED;
  if (BN_bin2bn(d, static_cast<int>(w), key) == nullptr) return RC_NO_MEMORY;
  BN_set_flags(key, BN_FLG_CONSTTIME);
  {
    ossl::BnCtxFrame range(ctx.get());
    BIGNUM* limit = BN_CTX_get(ctx.get());  // d + 2 <= n
    if (limit == nullptr || !BN_copy(limit, key) || !BN_add_word(limit, 2)) return RC_NO_MEMORY;
    if (BN_is_zero(key) || BN_cmp(limit, n) > 0) return RC_BAD_ARGUMENT;
  }

  // B1: C1 = (x1, y1) from the w-byte fields after its first byte (which is
  // not examined), and it must satisfy the curve equation. A coordinate not
  // below p is no field element: such a C1 is not a point of the curve.
  if (BN_bin2bn(cipher + 1, static_cast<int>(w), x1) == nullptr ||
      BN_bin2bn(cipher + 1 + w, static_cast<int>(w), y1) == nullptr) {
    return RC_NO_MEMORY;
  }
  if (!in_field(group, x1) || !in_field(group, y1)) return RC_FAILED;
  if (!set_affine_unchecked(group, c1Point.get(), x1, y1, ctx.get())) return RC_BAD_ARGUMENT;
  if (EC_POINT_is_on_curve(group, c1Point.get(), ctx.get()) != 1) return RC_FAILED;
  // B2: [h]C1 is not the point at infinity.
  if (!cofactor_multiple_is_finite(group, c1Point.get(), ctx.get())) return RC_FAILED;

  // B3: (x2, y2) = [d]C1.
  std::uint8_t x2y2[2 * kMaxWidth];
  ossl::Cleanse wipeShared(x2y2, sizeof(x2y2));
  if (EC_POINT_mul(group, shared.get(), nullptr, c1Point.get(), key, ctx.get()) != 1 ||
      !point_to_fixed_xy(group, shared.get(), w, x2y2, ctx.get())) {
    return RC_FAILED;
  }

  // B4: t = KDF(x2 || y2, klen); the KDF refuses an empty output.
  if (msgLength == 0) return RC_BAD_ARGUMENT;
  const ResultCode rc = kdf(profile.aux_digest, static_cast<int>(msgLength), m.data(), x2y2,
                            2 * w);
  if (rc != RC_OK) return rc;
  if (all_zero(m.data(), msgLength)) return RC_FAILED;

  // B5: M' = C2 xor t; B6: u = Hash(x2 || M' || y2) must equal C3 in all 32 bytes.
  xor_into(m.data(), c2, msgLength);
  std::uint8_t u[kC3Length];
  digest(profile.aux_digest, {{x2y2, w}, {m.data(), msgLength}, {x2y2 + w, w}}, u);
  if (CRYPTO_memcmp(u, c3, kC3Length) != 0) return RC_FAILED;

  std::memmove(out, m.data(), msgLength);
  *outLength = msgLength;
  return RC_OK;
}

namespace {

// Both wrappers: ask |op| for the size, run it into a zeroed scratch buffer
// of that size, and copy the result to the caller's buffer.
template <typename Op>
ResultCode run_into_scratch(Op op, std::uint8_t* out, std::size_t* outLength) {
  if (outLength == nullptr) return RC_BAD_ARGUMENT;
  std::size_t needed = 0;
  ResultCode rc = op(nullptr, &needed);
  if (rc != RC_OK) return rc;
  // At least one byte, so that the run is never mistaken for a size query
  // (a ciphertext with an empty C2 asks for 0 bytes, and must still fail).
  SecretBuffer scratch(needed == 0 ? 1 : needed);
  if (!scratch.ok()) return RC_NO_MEMORY;
  std::memset(scratch.data(), 0, scratch.size());
  std::size_t written = needed;
  rc = op(scratch.data(), &written);
  if (rc != RC_OK) return rc;
  if (out != nullptr && *outLength < written) {
    *outLength = written;
    return RC_NO_MEMORY;
  }
  if (out != nullptr && written > 0) std::memcpy(out, scratch.data(), written);
  *outLength = written;
  return RC_OK;
}

}  // namespace

ResultCode encrypt_message(const CurveProfile& profile, const std::uint8_t* msg,
                           const std::uint8_t* x, const std::uint8_t* y, std::size_t msgLength,
                           std::uint8_t* out, std::size_t* outLength) {
  if (msg == nullptr || x == nullptr || y == nullptr) return RC_FAILED;
  return run_into_scratch(
      [&](std::uint8_t* buf, std::size_t* len) {
        return encrypt(profile, msg, msgLength, x, y, buf, len);
      },
      out, outLength);
}

ResultCode decrypt_message(const CurveProfile& profile, const std::uint8_t* cipher,
                           const std::uint8_t* d, std::size_t cipherLength, std::uint8_t* out,
                           std::size_t* outLength) {
  if (cipher == nullptr || d == nullptr) return RC_FAILED;
  return run_into_scratch(
      [&](std::uint8_t* buf, std::size_t* len) {
        return decrypt(profile, cipher, cipherLength, d, buf, len);
      },
      out, outLength);
}

}  // namespace lumetra::curve
