#include "Lumetra/openssl_func_def/sm2_pkey.h"

#include "Lumetra/curve/profile.h"
#include "Lumetra/detail/boundary.h"

using lumetra::curve::kSm2Profile;

EVP_PKEY* SM2_PublicKeyFromXY(const std::uint8_t* x, const std::uint8_t* y) {
  return lumetra::detail::guarded_or<EVP_PKEY*>(
      nullptr, [&] { return lumetra::curve::public_key_from_xy(kSm2Profile, x, y); });
}

int SM2_EncodeSignatureDER(const std::uint8_t* r, const std::uint8_t* s, std::uint8_t* out,
                           int* outLength) {
  return lumetra::detail::guarded_or(
      -1, [&] { return lumetra::curve::encode_signature_der(kSm2Profile, r, s, out, outLength); });
}

int SM2_DecodeSignatureDER(const std::uint8_t* der, int derLength, std::uint8_t* r, int* rLength,
                           std::uint8_t* s, int* sLength) {
  return lumetra::detail::guarded_or(-1, [&] {
    return lumetra::curve::decode_signature_der(kSm2Profile, der, derLength, r, rLength, s,
                                                sLength);
  });
}

int SM2_GenerateKeyPair(std::uint8_t* x, std::size_t* xLength, std::uint8_t* y,
                        std::size_t* yLength, std::uint8_t* d, std::size_t* dLength) {
  return lumetra::detail::guarded_or(-1, [&] {
    return lumetra::curve::generate_key_pair(kSm2Profile, x, xLength, y, yLength, d, dLength);
  });
}

ResultCode SM2_Sign(const std::uint8_t* e, std::size_t eLength, const std::uint8_t* d,
                    std::uint8_t* signature) {
  return lumetra::detail::guarded(
      [&] { return lumetra::curve::sign(kSm2Profile, e, eLength, d, signature); });
}

ResultCode SM2_Verify(const std::uint8_t* e, std::size_t eLength, const std::uint8_t* signature,
                      std::size_t signatureLength, const std::uint8_t* x, const std::uint8_t* y) {
  return lumetra::detail::guarded([&] {
    return lumetra::curve::verify(kSm2Profile, e, eLength, signature, signatureLength, x, y);
  });
}
