// ECC512 members of public-key encryption.
#include "Lumetra/openssl_func_def_gm_ecc_512/gmecc512_encrypt.h"

#include "Lumetra/curve/pke.h"
#include "Lumetra/detail/boundary.h"

using lumetra::curve::kGmEcc512Profile;

ResultCode GMECC512_Encrypt(const std::uint8_t* msg, std::size_t msgLength, const std::uint8_t* x,
                            const std::uint8_t* y, std::uint8_t* out, std::size_t* outLength) {
  return lumetra::detail::guarded([&] {
    return lumetra::curve::encrypt(kGmEcc512Profile, msg, msgLength, x, y, out, outLength);
  });
}

ResultCode GMECC512_Decrypt(const std::uint8_t* cipher, std::size_t cipherLength,
                            const std::uint8_t* d, std::uint8_t* out, std::size_t* outLength) {
  return lumetra::detail::guarded([&] {
    return lumetra::curve::decrypt(kGmEcc512Profile, cipher, cipherLength, d, out, outLength);
  });
}

ResultCode GMECC512_EncryptMessage(const std::uint8_t* msg, const std::uint8_t* x,
                                   const std::uint8_t* y, std::size_t msgLength, std::uint8_t* out,
                                   std::size_t* outLength) {
  return lumetra::detail::guarded([&] {
    return lumetra::curve::encrypt_message(kGmEcc512Profile, msg, x, y, msgLength, out, outLength);
  });
}

ResultCode GMECC512_DecryptMessage(const std::uint8_t* cipher, const std::uint8_t* d,
                                   std::size_t cipherLength, std::uint8_t* out,
                                   std::size_t* outLength) {
  return lumetra::detail::guarded([&] {
    return lumetra::curve::decrypt_message(kGmEcc512Profile, cipher, d, cipherLength, out,
                                           outLength);
  });
}
