#include "Lumetra/kdf.h"

#include "Lumetra/curve/profile.h"
#include "Lumetra/detail/boundary.h"

ResultCode SM2_KDF(int keyLength, std::uint8_t* out, const std::uint8_t* secret,
                   std::size_t secretLength) {
  return lumetra::detail::guarded(
      [&] { return lumetra::curve::kdf(ZY_FINAL_SM3, keyLength, out, secret, secretLength); });
}

ResultCode GMECC512_KDF(int keyLength, std::uint8_t* out, const std::uint8_t* secret,
                        std::size_t secretLength) {
  return lumetra::detail::guarded(
      [&] { return lumetra::curve::kdf(ZY_FINAL_256, keyLength, out, secret, secretLength); });
}
