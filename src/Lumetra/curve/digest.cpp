// Multi-piece digests and the counter-mode KDF shared by both curves.
#include "Lumetra/curve/profile.h"
#include "Lumetra/kdf_stream.h"
#include "Lumetra/sm3_internal.h"

namespace lumetra::curve {

void digest(ZyFinalType type, std::initializer_list<Piece> pieces, std::uint8_t* out) {
  SM3_CTX ctx;
  SM3_Init(&ctx);
  for (const Piece& piece : pieces) {
    if (piece.data != nullptr) sm3_detail::absorb(&ctx, piece.data, piece.length);
  }
  ZY_Final(&ctx, out, type);
}

// GB/T 32918.4, clause 5.4.3: K = H(Z || ct) for ct = 1, 2, ... (ct as 32-bit
// big-endian), the last block cut to the key length.
ResultCode kdf(ZyFinalType type, int keyLength, std::uint8_t* out, const std::uint8_t* secret,
               std::size_t secretLength) {
  if (out == nullptr || keyLength < 0) return RC_BAD_ARGUMENT;
  if (keyLength == 0) return RC_OK;
  KdfStream stream;
  stream.start(type, secret, secretLength);
  // An int length is far below the counter's limit: the stream takes it.
  stream.apply(nullptr, out, static_cast<std::size_t>(keyLength));
  return RC_OK;
}

}  // namespace lumetra::curve
