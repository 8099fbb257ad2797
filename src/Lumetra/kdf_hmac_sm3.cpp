// PBKDF2 (RFC 8018 §5.2) and HKDF (RFC 5869) with HMAC-SM3 as the PRF.
//
// PBKDF2 spends nearly all its time in the chain U_j = HMAC(P, U_{j-1}).
// Each link digests a 32-byte message after a keyed block, twice: both
// messages are one block whose padding never changes, so the two blocks are
// laid out once and each link writes the 32 new bytes into them and calls
// the compression function on the keyed chaining values, two compressions
// and nothing else.
#include <cstring>

#include "Lumetra/detail/boundary.h"
#include "Lumetra/hmac_sm3_internal.h"
#include "Lumetra/kdf.h"
#include "Lumetra/mac.h"
#include "Lumetra/sm3_internal.h"

namespace lumetra {

namespace {

void wipe_bytes(void* p, std::size_t n) {
  std::memset(p, 0, n);
  asm volatile("" : : "r"(p) : "memory");
}

void store_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// The largest PBKDF2 output: (2^32 - 1) blocks of 32 bytes (RFC 8018 §5.2
// step 1).
constexpr std::uint64_t kPbkdf2MaxLength = std::uint64_t{0xFFFFFFFF} * HMAC_SM3_LENGTH;

// Everything one PBKDF2 computation holds, wiped in one place.
struct Pbkdf2State {
  HmacSm3::Keyed keyed;
  SM3_CTX salted;                            // the inner context after the salt
  SM3_CTX running;                           // salted, then INT(i)
  std::uint8_t inner_block[SM3_BLOCK_SIZE];  // U_{j-1} and its padding
  std::uint8_t outer_block[SM3_BLOCK_SIZE];  // the inner digest and its padding
  std::uint32_t state[8];
  std::uint32_t sum[8];  // T_i = U_1 ^ ... ^ U_c, as words
  std::uint8_t block[HMAC_SM3_LENGTH];

  ~Pbkdf2State() { wipe_bytes(this, sizeof(*this)); }
};

// T_i (RFC 8018 §5.2 step 3) for block index |index| into |out|.
void pbkdf2_block(Pbkdf2State& s, std::uint32_t index, std::uint32_t iterations,
                  std::uint8_t out[HMAC_SM3_LENGTH]) {
  const sm3_detail::CompressFn compress = hmac_detail::compressor();

  // U_1 = PRF(P, S || INT(i)).
  std::uint8_t counter[4];
  store_be32(counter, index);
  s.running = s.salted;
  SM3_Update(&s.running, counter, sizeof(counter));
  SM3_Final(&s.running, s.outer_block);
  std::memcpy(s.state, s.keyed.outer.state, sizeof(s.state));
  compress(s.state, s.outer_block, 1);
  std::memcpy(s.sum, s.state, sizeof(s.sum));
  hmac_detail::store_state(s.state, s.inner_block);

  // U_j = PRF(P, U_{j-1}): H(K ^ ipad || U_{j-1}), then H(K ^ opad || that).
  for (std::uint32_t j = 1; j < iterations; ++j) {
    std::memcpy(s.state, s.keyed.inner.state, sizeof(s.state));
    compress(s.state, s.inner_block, 1);
    hmac_detail::store_state(s.state, s.outer_block);
    std::memcpy(s.state, s.keyed.outer.state, sizeof(s.state));
    compress(s.state, s.outer_block, 1);
    hmac_detail::store_state(s.state, s.inner_block);
    for (int w = 0; w < 8; ++w) s.sum[w] ^= s.state[w];
  }
  hmac_detail::store_state(s.sum, out);
}

}  // namespace

ResultCode pbkdf2_hmac_sm3(const std::uint8_t* password, std::size_t passwordLength,
                           const std::uint8_t* salt, std::size_t saltLength,
                           std::uint32_t iterations, std::uint8_t* out, std::size_t outLength) {
  if (iterations == 0 || (password == nullptr && passwordLength > 0) ||
      (salt == nullptr && saltLength > 0) || (out == nullptr && outLength > 0) ||
      std::uint64_t{outLength} > kPbkdf2MaxLength) {
    return RC_BAD_ARGUMENT;
  }
  return detail::guarded([&] {
    Pbkdf2State s;
    hmac_detail::key_hmac(password, passwordLength, &s.keyed);
    s.salted = s.keyed.inner;
    if (saltLength > 0) sm3_detail::absorb(&s.salted, salt, saltLength);
    // The padding of both one-block messages, written once; the loop only
    // writes their first 32 bytes.
    hmac_detail::lay_out_digest_block(s.inner_block);
    hmac_detail::lay_out_digest_block(s.outer_block);

    std::uint32_t index = 1;
    for (std::size_t done = 0; done < outLength; done += HMAC_SM3_LENGTH, ++index) {
      const std::size_t n = outLength - done < HMAC_SM3_LENGTH ? outLength - done : HMAC_SM3_LENGTH;
      if (n == HMAC_SM3_LENGTH) {
        pbkdf2_block(s, index, iterations, out + done);
      } else {
        pbkdf2_block(s, index, iterations, s.block);
        std::memcpy(out + done, s.block, n);
      }
    }
    return RC_OK;
  });
}

ResultCode hkdf_sm3_extract(const std::uint8_t* salt, std::size_t saltLength,
                            const std::uint8_t* ikm, std::size_t ikmLength, std::uint8_t prk[32]) {
  if ((salt == nullptr && saltLength > 0) || (ikm == nullptr && ikmLength > 0) || prk == nullptr) {
    return RC_BAD_ARGUMENT;
  }
  // PRK = HMAC(salt, IKM). An absent salt is HashLen zero bytes (RFC 5869
  // §2.2); as an HMAC key that is the same as the empty key, both padded with
  // zeros to the block.
  static const std::uint8_t kZeroSalt[HMAC_SM3_LENGTH] = {};
  if (saltLength == 0) {
    salt = kZeroSalt;
    saltLength = sizeof(kZeroSalt);
  }
  return hmac_sm3(salt, saltLength, ikm, ikmLength, prk);
}

ResultCode hkdf_sm3_expand(const std::uint8_t prk[32], const std::uint8_t* info,
                           std::size_t infoLength, std::uint8_t* out, std::size_t outLength) {
  if (prk == nullptr || (info == nullptr && infoLength > 0) || (out == nullptr && outLength > 0) ||
      outLength > HKDF_SM3_MAX_LENGTH) {
    return RC_BAD_ARGUMENT;
  }
  return detail::guarded([&] {
    // T(i) = HMAC(PRK, T(i-1) || info || i), T(0) empty (RFC 5869 §2.3).
    HmacSm3 mac(prk, HMAC_SM3_LENGTH);
    std::uint8_t t[HMAC_SM3_LENGTH];
    std::size_t done = 0;
    for (std::uint8_t i = 1; done < outLength; ++i) {
      if (i > 1) mac.update(t, sizeof(t));
      mac.update(info, infoLength);
      mac.update(&i, 1);
      mac.finish(t);
      const std::size_t n = outLength - done < HMAC_SM3_LENGTH ? outLength - done : HMAC_SM3_LENGTH;
      std::memcpy(out + done, t, n);
      done += n;
    }
    wipe_bytes(t, sizeof(t));
    return RC_OK;
  });
}

ResultCode hkdf_sm3(const std::uint8_t* ikm, std::size_t ikmLength, const std::uint8_t* salt,
                    std::size_t saltLength, const std::uint8_t* info, std::size_t infoLength,
                    std::uint8_t* out, std::size_t outLength) {
  if ((out == nullptr && outLength > 0) || outLength > HKDF_SM3_MAX_LENGTH ||
      (info == nullptr && infoLength > 0)) {
    return RC_BAD_ARGUMENT;
  }
  std::uint8_t prk[HMAC_SM3_LENGTH];
  ResultCode rc = hkdf_sm3_extract(salt, saltLength, ikm, ikmLength, prk);
  if (rc == RC_OK) rc = hkdf_sm3_expand(prk, info, infoLength, out, outLength);
  wipe_bytes(prk, sizeof(prk));
  return rc;
}

}  // namespace lumetra
