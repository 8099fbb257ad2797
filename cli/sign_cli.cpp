#include "sign_cli.h"

#include "Lumetra/gm-ecc-512/gmecc512.h"
#include "Lumetra/openssl_func_def_gm_ecc_512/gmecc512_pkey.h"
#include "Lumetra/sm2/sm2.h"

namespace lumetra::cli {

namespace {

constexpr SignFunctions kSm2Functions{ZY_FINAL_SM3,           SM2_ComputeZM,
                                      SM2_GenerateKeyPair,    SM2_Sign,
                                      SM2_Verify,             SM2_EncodeSignatureDER,
                                      SM2_DecodeSignatureDER};
constexpr SignFunctions kEcc512Functions{ZY_FINAL_512,           GMECC512_ComputeZM,
                                         GMECC512_GenerateKeyPair, GMECC512_Sign,
                                         GMECC512_Verify,        GMECC512_EncodeSignatureDER,
                                         GMECC512_DecodeSignatureDER};

// ENTL holds the identity's bit length in two bytes.
constexpr std::size_t kMaxIdentityLength = 8191;

}  // namespace

const SignFunctions& sign_functions(Curve curve) {
  return curve == Curve::Sm2 ? kSm2Functions : kEcc512Functions;
}

CLI::Option* add_id_option(CLI::App& cmd, BytesArg& id) {
  return add_bytes_option(cmd, "--id", id,
                          "signer's identity (default: the 16 bytes \"1234567812345678\")");
}

Bytes read_identity(const BytesArg& id) {
  Bytes bytes = id.bytes_or(
      Bytes(SM2_DEFAULT_USER_ID, SM2_DEFAULT_USER_ID + SM2_DEFAULT_USER_ID_LENGTH));
  if (bytes.empty()) throw UsageError(id.name + ": the identity must not be empty");
  if (bytes.size() > kMaxIdentityLength) {
    throw UsageError(id.name + ": the identity is at most 8191 bytes, got " +
                     std::to_string(bytes.size()));
  }
  return bytes;
}

Bytes message_digest(Curve curve, const Bytes& xy, const Bytes& id, const Bytes& msg) {
  Bytes point{0x04};
  point.insert(point.end(), xy.begin(), xy.end());
  Bytes e(ZY_DigestLength(sign_functions(curve).zm_digest));
  std::size_t len = e.size();
  if (sign_functions(curve).compute_zm(id.data(), id.size(), point.data(), msg.data(), msg.size(),
                                       e.data(), &len) != RC_OK) {
    throw OperationFailed("computing the message digest ZM failed");
  }
  e.resize(len);
  return e;
}

}  // namespace lumetra::cli
