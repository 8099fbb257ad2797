// SM2 public-key encryption and decryption (GB/T 32918.4-2016, clauses 6 and
// 7), one body for both curves: the streams of encrypt_stream.h, and the
// one-shot functions of pke.h (ciphertext layout C1 || C2 || C3) over them.
#include <openssl/crypto.h>
#include <openssl/ec.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "Lumetra/curve/encrypt_stream.h"
#include "Lumetra/curve/group_ops.h"
#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/curve/pke.h"
#include "Lumetra/detail/boundary.h"
#include "Lumetra/detail/ct_marks.h"
#include "Lumetra/sm3_internal.h"

namespace lumetra::curve {

namespace {

// The KDF takes its output length as an int; longer messages cannot be covered.
constexpr std::size_t kMaxMessage = static_cast<std::size_t>(INT_MAX);

// True when [a, a + an) and [b, b + bn) share a byte.
bool overlaps(const void* a, std::size_t an, const void* b, std::size_t bn) {
  const auto pa = reinterpret_cast<std::uintptr_t>(a);
  const auto pb = reinterpret_cast<std::uintptr_t>(b);
  return pa < pb + bn && pb < pa + an;
}

// S = [h]P must not be the point at infinity (GB/T 32918.4, 6.1 A3 and 7.1 B2)
// for P = (x, y) on the curve. With cofactor 1 that is P itself, which is
// finite, and no multiplication is spent on it.
bool cofactor_multiple_is_finite(const CurveProfile& profile, const std::uint8_t* x,
                                 const std::uint8_t* y) {
  const int h = profile.domain->h;
  if (h == 1) return true;
  const std::size_t w = profile.width;
  std::uint8_t hb[kMaxCurveWidth] = {};
  std::uint8_t sx[kMaxCurveWidth];
  std::uint8_t sy[kMaxCurveWidth];
  for (std::size_t i = 0; i < sizeof(int); ++i) {
    hb[w - 1 - i] = static_cast<std::uint8_t>(static_cast<unsigned>(h) >> (8 * i));
  }
  return group_ops::mul_point(profile, hb, x, y, sx, sy);
}

}  // namespace

// ---- The shared part: key stream and check digest over (x2, y2).

namespace pke_detail {

void Shared::start(const CurveProfile& profile, const std::uint8_t* x2y2) {
  profile_ = &profile;
  std::memcpy(x2y2_, x2y2, 2 * profile.width);
  key_.start(profile.aux_digest, x2y2_, 2 * profile.width);
  rewind();
}

void Shared::rewind() {
  key_.rewind();
  // C3 = Hash(x2 || M || y2): x2 now, M as it comes, y2 at the end.
  open_digest(&digest_);
}

void Shared::wipe() {
  OPENSSL_cleanse(x2y2_, sizeof(x2y2_));
  OPENSSL_cleanse(&digest_, sizeof(digest_));
  key_.clear();
  profile_ = nullptr;
}

void Shared::absorb(const std::uint8_t* m, std::size_t n) { sm3_detail::absorb(&digest_, m, n); }

void Shared::check_digest(std::uint8_t out[kC3Length]) { close_digest(&digest_, out); }

void Shared::open_digest(SM3_CTX* ctx) const {
  SM3_Init(ctx);
  SM3_Update(ctx, x2y2_, static_cast<std::uint32_t>(profile_->width));
}

void Shared::close_digest(SM3_CTX* ctx, std::uint8_t out[kC3Length]) const {
  const std::size_t w = profile_->width;
  SM3_Update(ctx, x2y2_ + w, static_cast<std::uint32_t>(w));
  ZY_Final(ctx, out, profile_->aux_digest);
}

}  // namespace pke_detail

namespace {

// Pieces are worked in slices that stay in the cache between the digest and
// the key stream.
constexpr std::size_t kSlice = 16 * 1024;

// True when the first |n| bytes of |key| are all zero; |key| is rewound.
// Stops at the first block with a nonzero byte: almost always the first.
bool key_starts_with_zeros(KdfStream& key, std::uint64_t n) {
  std::uint8_t scratch[SM3_DIGEST_LENGTH];
  // Whether the stream is still all zero is the public verdict of the step.
  while (n > 0 && detail::ct_public_bool(key.all_zero_so_far())) {
    const std::size_t take = n < sizeof(scratch) ? static_cast<std::size_t>(n) : sizeof(scratch);
    key.apply(nullptr, scratch, take);
    n -= take;
  }
  const bool zero = detail::ct_public_bool(key.all_zero_so_far());
  key.rewind();
  OPENSSL_cleanse(scratch, sizeof(scratch));
  return zero;
}

}  // namespace

// ---- Encryption, GB/T 32918.4 clause 6.1.

void EncryptStream::reset() {
  shared_.wipe();
  OPENSSL_cleanse(c1_, sizeof(c1_));
  c1Length_ = 0;
  lengthAtLeast_ = 0;
  state_ = State::kIdle;
}

ResultCode EncryptStream::begin(const CurveProfile& profile, const std::uint8_t* x,
                                const std::uint8_t* y, std::uint64_t lengthAtLeast,
                                const BIGNUM* fixed_k) {
  reset();
  const ResultCode rc = start(profile, x, y, lengthAtLeast, fixed_k);
  if (rc != RC_OK) reset();  // nothing of a refused k stays behind
  return rc;
}

ResultCode EncryptStream::start(const CurveProfile& profile, const std::uint8_t* x,
                                const std::uint8_t* y, std::uint64_t lengthAtLeast,
                                const BIGNUM* fixed_k) {
  const EC_GROUP* group = profile.group();
  if (group == nullptr) return RC_CURVE_NOT_LOADED;
  if (x == nullptr || y == nullptr || lengthAtLeast == 0 || lengthAtLeast > KdfStream::kMaxLength) {
    return RC_BAD_ARGUMENT;
  }
  const std::size_t w = profile.width;
  group_ops::Moduli m;
  if (!group_ops::moduli(profile, &m)) return RC_FAILED;

  // The recipient's key P = (x, y): a coordinate not below p is refused
  // first, then a pair that is not on the curve, so that such a key is
  // reported here rather than turned into a ciphertext that no private key
  // opens.
  if (std::memcmp(x, m.p, w) >= 0 || std::memcmp(y, m.p, w) >= 0) return RC_BAD_ARGUMENT;
  if (!group_ops::on_curve(profile, x, y)) return RC_BAD_ARGUMENT;
  if (!cofactor_multiple_is_finite(profile, x, y)) return RC_FAILED;

  // The fixed k of a known-answer test, as w bytes.
  std::uint8_t k[kMaxCurveWidth];
  ossl::Cleanse wipeK(k, sizeof(k));
  if (fixed_k != nullptr && (BN_is_zero(fixed_k) || !bn_to_fixed(fixed_k, k, w))) {
    return RC_FAILED;
  }
  std::uint8_t x2y2[2 * kMaxCurveWidth];
  ossl::Cleanse wipeShared(x2y2, sizeof(x2y2));
  for (;;) {
    // A1: k in [1, n-1].
    if (fixed_k == nullptr && !group_ops::draw_scalar(m, w, 0, k)) return RC_FAILED;
    // A2: C1 = [k]G = (x1, y1), written 04 || x1 || y1. A fixed k that is a
    // multiple of n gives no point.
    if (!detail::ct_public_bool(group_ops::mul_base(profile, k, c1_ + 1, c1_ + 1 + w))) {
      return RC_BAD_ARGUMENT;
    }
    // C1 is sent: public.
    detail::ct_public(c1_ + 1, 2 * w);
    if (!group_ops::on_curve(profile, c1_ + 1, c1_ + 1 + w)) return RC_FAILED;
    c1_[0] = 0x04;

    // A4: (x2, y2) = [k]P.
    if (!detail::ct_public_bool(group_ops::mul_point(profile, k, x, y, x2y2, x2y2 + w))) {
      return RC_FAILED;
    }
    // A5, A6: t = KDF(x2 || y2, klen); an all-zero t means a new k. t starts
    // with the key stream's first bytes, so t is not all zero once they are
    // not: the message is known to be at least |lengthAtLeast| bytes.
    shared_.start(profile, x2y2);
    if (!key_starts_with_zeros(shared_.key(), lengthAtLeast)) break;
    if (fixed_k != nullptr) return RC_FAILED;
  }
  c1Length_ = profile.point_length();
  lengthAtLeast_ = lengthAtLeast;
  state_ = State::kOpen;
  return RC_OK;
}

ResultCode EncryptStream::update(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  if (state_ != State::kOpen || (in == nullptr && n > 0) || n > shared_.key().remaining()) {
    return RC_BAD_ARGUMENT;
  }
  // A6, A7: C2 = M XOR t; C3 absorbs M (before C2 may overwrite it).
  while (n > 0) {
    const std::size_t take = n < kSlice ? n : kSlice;
    shared_.absorb(in, take);
    shared_.key().apply(in, out, take);
    in += take;
    if (out != nullptr) out += take;
    n -= take;
  }
  return RC_OK;
}

ResultCode EncryptStream::finish(std::uint8_t* c3) {
  if (state_ != State::kOpen || c3 == nullptr || shared_.length() < lengthAtLeast_) {
    return RC_BAD_ARGUMENT;
  }
  shared_.check_digest(c3);
  state_ = State::kFinished;
  return RC_OK;
}

ResultCode EncryptStream::rewind() {
  if (state_ == State::kIdle) return RC_BAD_ARGUMENT;
  shared_.rewind();
  state_ = State::kOpen;
  return RC_OK;
}

// ---- Decryption, GB/T 32918.4 clause 7.1.

void DecryptStream::reset() {
  shared_.wipe();
  state_ = State::kIdle;
}

ResultCode DecryptStream::begin(const CurveProfile& profile, const std::uint8_t* c1,
                                std::size_t c1Length, const std::uint8_t* d) {
  reset();
  const ResultCode rc = start(profile, c1, c1Length, d);
  if (rc != RC_OK) reset();
  return rc;
}

namespace {

// B1 to B3 of GB/T 32918.4, 7.1: C1 checked as a point of the curve, then
// (x2, y2) = [d]C1 written as x2 || y2 (w bytes each) into |x2y2|.
ResultCode decryption_point(const CurveProfile& profile, const std::uint8_t* c1,
                            std::size_t c1Length, const std::uint8_t* d, std::uint8_t* x2y2) {
  if (c1 == nullptr || d == nullptr || c1Length != profile.point_length()) {
    return RC_BAD_ARGUMENT;
  }
  const EC_GROUP* group = profile.group();
  if (group == nullptr) return RC_CURVE_NOT_LOADED;
  const std::size_t w = profile.width;

  group_ops::Moduli m;
  if (!group_ops::moduli(profile, &m)) return RC_FAILED;

  // The private key d in [1, n - 2].
  if (!group_ops::private_scalar_ok(m, d, w)) return RC_BAD_ARGUMENT;

  // B1: C1 = (x1, y1) from the w-byte fields after its first byte (which is
  // not examined), and it must satisfy the curve equation. A coordinate not
  // below p is no field element: such a C1 is not a point of the curve.
  const std::uint8_t* x1 = c1 + 1;
  const std::uint8_t* y1 = c1 + 1 + w;
  if (!group_ops::on_curve(profile, x1, y1)) return RC_FAILED;
  // B2: [h]C1 is not the point at infinity.
  if (!cofactor_multiple_is_finite(profile, x1, y1)) return RC_FAILED;

  // B3: (x2, y2) = [d]C1.
  if (!detail::ct_public_bool(group_ops::mul_point(profile, d, x1, y1, x2y2, x2y2 + w))) {
    return RC_FAILED;
  }
  return RC_OK;
}

}  // namespace

ResultCode DecryptStream::start(const CurveProfile& profile, const std::uint8_t* c1,
                                std::size_t c1Length, const std::uint8_t* d) {
  std::uint8_t x2y2[2 * kMaxCurveWidth];
  ossl::Cleanse wipeShared(x2y2, sizeof(x2y2));
  const ResultCode rc = decryption_point(profile, c1, c1Length, d, x2y2);
  if (rc != RC_OK) return rc;
  shared_.start(profile, x2y2);
  state_ = State::kOpen;
  return RC_OK;
}

ResultCode DecryptStream::update(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  if (state_ != State::kOpen || (n > 0 && (in == nullptr || out == nullptr)) ||
      n > shared_.key().remaining()) {
    return RC_BAD_ARGUMENT;
  }
  // B4, B5: M' = C2 XOR t; the check digest absorbs M'.
  while (n > 0) {
    const std::size_t take = n < kSlice ? n : kSlice;
    shared_.key().apply(in, out, take);
    shared_.absorb(out, take);
    in += take;
    out += take;
    n -= take;
  }
  return RC_OK;
}

ResultCode DecryptStream::finish(const std::uint8_t* c3) {
  if (state_ != State::kOpen || c3 == nullptr || shared_.length() == 0) return RC_BAD_ARGUMENT;
  state_ = State::kFinished;
  // B4: t = KDF(x2 || y2, klen) must not be all zero.
  if (detail::ct_public_bool(shared_.key().all_zero_so_far())) return RC_FAILED;
  // B6: u = Hash(x2 || M' || y2) must equal C3 in all 32 bytes.
  std::uint8_t u[kC3Length];
  shared_.check_digest(u);
  const bool match = detail::ct_public_bool(CRYPTO_memcmp(u, c3, kC3Length) == 0);
  OPENSSL_cleanse(u, sizeof(u));
  return match ? RC_OK : RC_FAILED;
}

// ---- Several readings under one C1: one key stream, a digest per reading.

void MultiDecryptStream::reset() {
  shared_.wipe();
  OPENSSL_cleanse(digests_, sizeof(digests_));
  for (bool& f : finished_) f = false;
  readings_ = 0;
  open_ = false;
}

ResultCode MultiDecryptStream::begin(const CurveProfile& profile, const std::uint8_t* c1,
                                     std::size_t c1Length, const std::uint8_t* d,
                                     std::size_t readings) {
  reset();
  if (readings == 0 || readings > kMaxReadings) return RC_BAD_ARGUMENT;
  std::uint8_t x2y2[2 * kMaxCurveWidth];
  ossl::Cleanse wipeShared(x2y2, sizeof(x2y2));
  const ResultCode rc = decryption_point(profile, c1, c1Length, d, x2y2);
  if (rc != RC_OK) {
    reset();
    return rc;
  }
  shared_.start(profile, x2y2);
  for (std::size_t r = 0; r < readings; ++r) shared_.open_digest(&digests_[r]);
  readings_ = readings;
  open_ = true;
  return RC_OK;
}

ResultCode MultiDecryptStream::update(const std::uint8_t* const* in, std::size_t n,
                                      std::uint8_t* const* out) {
  if (!open_ || n > shared_.key().remaining()) return RC_BAD_ARGUMENT;
  if (n == 0) return RC_OK;
  if (in == nullptr) return RC_BAD_ARGUMENT;
  for (std::size_t r = 0; r < readings_; ++r) {
    if (in[r] == nullptr) return RC_BAD_ARGUMENT;
  }
  // t in slices that stay in the cache while every reading takes them:
  // M'_r = C2_r XOR t (B4, B5 for each reading), absorbed into its digest.
  std::uint8_t t[kSlice];
  std::uint8_t scratch[kSlice];
  ossl::Cleanse wipeT(t, sizeof(t));
  ossl::Cleanse wipeScratch(scratch, sizeof(scratch));
  for (std::size_t at = 0; at < n;) {
    const std::size_t take = n - at < kSlice ? n - at : kSlice;
    shared_.key().apply(nullptr, t, take);
    for (std::size_t r = 0; r < readings_; ++r) {
      const std::uint8_t* c2 = in[r] + at;
      std::uint8_t* m = out != nullptr && out[r] != nullptr ? out[r] + at : scratch;
      for (std::size_t i = 0; i < take; ++i) m[i] = static_cast<std::uint8_t>(c2[i] ^ t[i]);
      sm3_detail::absorb(&digests_[r], m, take);
    }
    at += take;
  }
  return RC_OK;
}

ResultCode MultiDecryptStream::finish(std::size_t r, const std::uint8_t* c3) {
  if (readings_ == 0 || r >= readings_ || finished_[r] || c3 == nullptr || shared_.length() == 0) {
    return RC_BAD_ARGUMENT;
  }
  finished_[r] = true;
  // From the first finish on C2 is complete: no more update.
  open_ = false;
  if (detail::ct_public_bool(shared_.key().all_zero_so_far())) return RC_FAILED;
  std::uint8_t u[kC3Length];
  shared_.close_digest(&digests_[r], u);
  const bool match = detail::ct_public_bool(CRYPTO_memcmp(u, c3, kC3Length) == 0);
  OPENSSL_cleanse(u, sizeof(u));
  return match ? RC_OK : RC_FAILED;
}

// ---- One-shot encryption and decryption: one run of the streams.

ResultCode encrypt(const CurveProfile& profile, const std::uint8_t* msg, std::size_t msgLength,
                   const std::uint8_t* x, const std::uint8_t* y, std::uint8_t* out,
                   std::size_t* outLength, const BIGNUM* fixed_k) {
  if (profile.group() == nullptr) return RC_CURVE_NOT_LOADED;
  if (msg == nullptr || x == nullptr || y == nullptr || outLength == nullptr || msgLength == 0 ||
      msgLength > kMaxMessage) {
    return RC_BAD_ARGUMENT;
  }
  const std::size_t c1Length = profile.point_length();
  const std::size_t total = msgLength + cipher_overhead(profile);
  if (const detail::OutputRoom room = detail::size_query(out, outLength, total); !room.room) {
    return room.rc;
  }

  EncryptStream stream;
  ResultCode rc = stream.begin(profile, x, y, msgLength, fixed_k);
  if (rc != RC_OK) return rc;
  // Nothing fails past begin, so C2 goes straight to its place in |out|,
  // unless |out| shares storage with |msg|: then through a scratch copy.
  const bool overlap = overlaps(msg, msgLength, out, total);
  SecretBuffer scratch(overlap ? msgLength : 0);
  if (!scratch.ok()) return RC_NO_MEMORY;
  std::uint8_t* c2 = overlap ? scratch.data() : out + c1Length;
  std::uint8_t c3[kC3Length];
  rc = stream.update(msg, msgLength, c2);
  if (rc == RC_OK) rc = stream.finish(c3);
  if (rc != RC_OK) return rc;

  if (overlap) std::memmove(out + c1Length, c2, msgLength);
  std::memcpy(out, stream.c1(), c1Length);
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
  if (const detail::OutputRoom room = detail::size_query(out, outLength, msgLength); !room.room) {
    return room.rc;
  }
  if (profile.group() == nullptr) return RC_CURVE_NOT_LOADED;
  if (msgLength > kMaxMessage) return RC_BAD_ARGUMENT;

  const std::size_t c1Length = profile.point_length();
  const std::uint8_t* c2 = cipher + c1Length;
  const std::uint8_t* c3 = c2 + msgLength;

  // The plaintext stays in a scratch buffer until C3 has matched.
  SecretBuffer m(msgLength);
  if (!m.ok()) return RC_NO_MEMORY;
  DecryptStream stream;
  ResultCode rc = stream.begin(profile, cipher, c1Length, d);
  if (rc == RC_OK) rc = stream.update(c2, msgLength, m.data());
  if (rc == RC_OK) rc = stream.finish(c3);
  if (rc != RC_OK) return rc;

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
  return detail::write_output(scratch.data(), written, out, outLength);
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
