// SM2 members of public-key encryption.
#include "Lumetra/openssl_func_def/sm2_encrypt.h"

#include "Lumetra/curve/pke.h"
#include "Lumetra/detail/boundary.h"

using lumetra::curve::kSm2Profile;

ResultCode SM2_Encrypt(const std::uint8_t* msg, std::size_t msgLength, const std::uint8_t* x,
                       const std::uint8_t* y, std::uint8_t* out, std::size_t* outLength) {
  return lumetra::detail::guarded(
      [&] { return lumetra::curve::encrypt(kSm2Profile, msg, msgLength, x, y, out, outLength); });
}

ResultCode SM2_Decrypt(const std::uint8_t* cipher, std::size_t cipherLength, const std::uint8_t* d,
                       std::uint8_t* out, std::size_t* outLength) {
  return lumetra::detail::guarded([&] {
    return lumetra::curve::decrypt(kSm2Profile, cipher, cipherLength, d, out, outLength);
  });
}

ResultCode SM2_EncryptMessage(const std::uint8_t* msg, const std::uint8_t* x, const std::uint8_t* y,
                              std::size_t msgLength, std::uint8_t* out, std::size_t* outLength) {
  return lumetra::detail::guarded([&] {
    return lumetra::curve::encrypt_message(kSm2Profile, msg, x, y, msgLength, out, outLength);
  });
}

ResultCode SM2_DecryptMessage(const std::uint8_t* cipher, const std::uint8_t* d,
                              std::size_t cipherLength, std::uint8_t* out, std::size_t* outLength) {
  return lumetra::detail::guarded([&] {
    return lumetra::curve::decrypt_message(kSm2Profile, cipher, d, cipherLength, out, outLength);
  });
}
