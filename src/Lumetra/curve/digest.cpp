// Multi-piece digests and the counter-mode KDF shared by both curves.
#include <algorithm>
#include <cstring>

#include <openssl/crypto.h>

#include "Lumetra/curve/profile.h"

namespace lumetra::curve {

// SM3_Update takes 32-bit lengths; longer inputs go in in pieces.
void absorb(SM3_CTX* ctx, const std::uint8_t* data, std::size_t length) {
  constexpr std::size_t kChunk = std::size_t{1} << 30;
  while (length > 0) {
    const std::size_t n = std::min(length, kChunk);
    SM3_Update(ctx, data, static_cast<std::uint32_t>(n));
    data += n;
    length -= n;
  }
}

void digest(ZyFinalType type, std::initializer_list<Piece> pieces, std::uint8_t* out) {
  SM3_CTX ctx;
  SM3_Init(&ctx);
  for (const Piece& piece : pieces) {
    if (piece.data != nullptr) absorb(&ctx, piece.data, piece.length);
  }
  ZY_Final(&ctx, out, type);
}

// GB/T 32918.4, clause 5.4.3: K = H(Z || ct) for ct = 1, 2, ... (ct as 32-bit
// big-endian), the last block cut to the key length.
ResultCode kdf(ZyFinalType type, int keyLength, std::uint8_t* out, const std::uint8_t* secret,
               std::size_t secretLength) {
  if (out == nullptr || keyLength < 0) return RC_BAD_ARGUMENT;
  if (keyLength == 0) return RC_OK;

  // The secret is absorbed once; each counter continues from a copy.
  SM3_CTX prefix;
  SM3_Init(&prefix);
  if (secret != nullptr) absorb(&prefix, secret, secretLength);

  std::uint8_t block[2 * SM3_DIGEST_LENGTH];  // room for any finalisation
  std::size_t remaining = static_cast<std::size_t>(keyLength);
  for (std::uint32_t ct = 1; remaining > 0; ++ct) {
    const std::uint8_t counter[4] = {
        static_cast<std::uint8_t>(ct >> 24), static_cast<std::uint8_t>(ct >> 16),
        static_cast<std::uint8_t>(ct >> 8), static_cast<std::uint8_t>(ct)};
    SM3_CTX ctx = prefix;
    SM3_Update(&ctx, counter, sizeof(counter));
    ZY_Final(&ctx, block, type);
    const std::size_t n = std::min(remaining, SM3_DIGEST_LENGTH);
    std::memcpy(out, block, n);
    out += n;
    remaining -= n;
  }
  OPENSSL_cleanse(&prefix, sizeof(prefix));
  OPENSSL_cleanse(block, sizeof(block));
  return RC_OK;
}

}  // namespace lumetra::curve
