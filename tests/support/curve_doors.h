// Each curve's own C-style entry points side by side, for the tests, the
// fuzz targets and the benches: one table per curve, so that a test body is
// written once and run on both curves, and the tests check the entry points
// themselves rather than only the facade that forwards to them. The facade
// pointer says what the curve is (name, widths, lengths); the function
// pointers are what is exercised.
//
// No test framework here: the fuzz targets include it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <string_view>

#include "Lumetra/curve.h"
#include "Lumetra/lumetra.h"

namespace lumetra_test {

// One party's side of the key agreement with the key length as an argument.
using KeyExchangeFn = ResultCode (*)(const std::uint8_t*, const std::uint8_t*, bool,
                                     const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                                     const std::uint8_t*, const std::uint8_t*, std::uint8_t*,
                                     std::uint8_t*, std::uint8_t*, int);

// Z over a public key: out, pub, id, id length, pub length.
using ComputeZFn = ResultCode (*)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                                  std::size_t, std::size_t);

struct CurveDoors {
  const lumetra::Curve* facade;
  bool openssl_knows_curve;  // OpenSSL can check signatures on this curve

  int (*init_group)();

  // Points and keys.
  ResultCode (*octets_to_point)(std::size_t, BN_CTX*, const std::uint8_t*, EC_POINT*);
  bool (*check_point)(const std::uint8_t*);
  int (*generate_key_pair)(std::uint8_t*, std::size_t*, std::uint8_t*, std::size_t*, std::uint8_t*,
                           std::size_t*);
  EVP_PKEY* (*public_key_from_xy)(const std::uint8_t*, const std::uint8_t*);

  // Identity digests: Z with the signature's digest, Z with the key
  // agreement's digest (the same function on SM2), and e = H(Z || M).
  ComputeZFn compute_z;
  ComputeZFn compute_z_exchange;
  ResultCode (*compute_zm)(const std::uint8_t*, std::size_t, const std::uint8_t*,
                           const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t*);

  // Signatures.
  ResultCode (*sign)(const std::uint8_t*, std::size_t, const std::uint8_t*, std::uint8_t*);
  ResultCode (*verify)(const std::uint8_t*, std::size_t, const std::uint8_t*, std::size_t,
                       const std::uint8_t*, const std::uint8_t*);
  int (*encode_signature_der)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, int*);
  int (*decode_signature_der)(const std::uint8_t*, int, std::uint8_t*, int*, std::uint8_t*, int*);

  // Encryption and key agreement.
  ResultCode (*encrypt)(const std::uint8_t*, std::size_t, const std::uint8_t*, const std::uint8_t*,
                        std::uint8_t*, std::size_t*);
  ResultCode (*decrypt)(const std::uint8_t*, std::size_t, const std::uint8_t*, std::uint8_t*,
                        std::size_t*);
  ResultCode (*encrypt_message)(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                                std::size_t, std::uint8_t*, std::size_t*);
  ResultCode (*decrypt_message)(const std::uint8_t*, const std::uint8_t*, std::size_t,
                                std::uint8_t*, std::size_t*);
  KeyExchangeFn key_exchange;

  // Requests and certificates.
  int (*create_csr)(const CertSubjectInfo*, const std::uint8_t*, const std::uint8_t*, std::uint8_t*,
                    int*);
  ResultCode (*sign_csr)(std::uint8_t*, int*, const std::uint8_t*, int, const std::uint8_t*, int);
  ResultCode (*verify_csr)(const std::uint8_t*, int);
  int (*create_root_cert)(const std::uint8_t*, int, int, const std::uint8_t*, int, std::uint8_t*,
                          int*);
  int (*create_user_cert)(int, const std::uint8_t*, int, const std::uint8_t*, int,
                          const std::uint8_t*, int, int, std::uint8_t*, int*);
  ResultCode (*sign_cert)(const std::uint8_t*, int, const std::uint8_t*, const std::uint8_t*,
                          const std::uint8_t*, int, std::uint8_t*, int*);
  int (*verify_cert)(const std::uint8_t*, int, const std::uint8_t*, const std::uint8_t*);

  // Key files (null: the curve has no key-file entry point).
  int (*write_key_file)(const unsigned char*, int, int, const char*, int, const char*);

  std::string_view name() const { return facade->name(); }
  std::size_t width() const { return facade->width(); }
  std::size_t point_length() const { return facade->point_length(); }
  std::size_t cipher_overhead() const { return facade->cipher_overhead(); }
  std::size_t digest_length() const { return facade->id_digest_length(); }
  std::size_t max_signature_der_length() const { return facade->max_signature_der_length(); }
  ZyFinalType id_digest() const { return facade->id_digest(); }
  const EC_GROUP* group() const { return facade->group(); }
};

namespace doors_detail {

// SM2_KeyExchange has no key length: it always derives the curve's fixed
// length. A caller asking for any other length has a fault of its own; it
// stops here rather than being answered with a key of another length.
inline ResultCode sm2_key_exchange(const std::uint8_t* ownTempPrivate,
                                   const std::uint8_t* ownTempPublic, bool isInitiator,
                                   const std::uint8_t* ownPrivate, const std::uint8_t* peerPublic,
                                   const std::uint8_t* peerTempPublic, const std::uint8_t* ownZ,
                                   const std::uint8_t* peerZ, std::uint8_t* keyOut,
                                   std::uint8_t* confirm02Out, std::uint8_t* confirm03Out,
                                   int keyLength) {
  const int fixed = lumetra::Curve::sm2().key_exchange_key_length().fixed;
  if (keyLength != fixed) {
    std::fprintf(stderr, "SM2_KeyExchange derives %d-byte keys only; %d asked\n", fixed, keyLength);
    std::abort();
  }
  return SM2_KeyExchange(ownTempPrivate, ownTempPublic, isInitiator, ownPrivate, peerPublic,
                         peerTempPublic, ownZ, peerZ, keyOut, confirm02Out, confirm03Out);
}

// GMECC512_ComputeZ with the identity digest (ZY512), the one signatures use,
// and with the key agreement's ZY256.
inline ResultCode ecc512_compute_z(std::uint8_t* out, const std::uint8_t* pub,
                                   const std::uint8_t* id, std::size_t idLength,
                                   std::size_t pubLength) {
  return GMECC512_ComputeZ(out, pub, id, idLength, pubLength, ZY_FINAL_512);
}
inline ResultCode ecc512_compute_z_exchange(std::uint8_t* out, const std::uint8_t* pub,
                                            const std::uint8_t* id, std::size_t idLength,
                                            std::size_t pubLength) {
  return GMECC512_ComputeZ(out, pub, id, idLength, pubLength, ZY_FINAL_256);
}

}  // namespace doors_detail

// Both tables, in the order of lumetra::Curve::all(); fuzz targets choose one
// by an input bit.
inline const CurveDoors kCurveDoors[] = {
    {
        &lumetra::Curve::sm2(),
        true,
        SM2_InitGroup,
        SM2_OctetsToPoint,
        SM2_CheckPoint,
        SM2_GenerateKeyPair,
        SM2_PublicKeyFromXY,
        SM2_ComputeZ,
        SM2_ComputeZ,
        SM2_ComputeZM,
        SM2_Sign,
        SM2_Verify,
        SM2_EncodeSignatureDER,
        SM2_DecodeSignatureDER,
        SM2_Encrypt,
        SM2_Decrypt,
        SM2_EncryptMessage,
        SM2_DecryptMessage,
        doors_detail::sm2_key_exchange,
        OpenSSL_SM2CreateCSR,
        OpenSSL_SM2SignCSR,
        OpenSSL_SM2VerifyCSR,
        OpenSSL_SM2CreateRootCert,
        OpenSSL_SM2CreateUserCert,
        OpenSSL_SM2SignCert,
        OpenSSL_SM2VerifyCert,
        OpenSSL_SM2WriteKeyFile,
    },
    {
        &lumetra::Curve::ecc512(),
        false,
        GMECC512_InitGroup,
        GMECC512_OctetsToPoint,
        GMECC512_CheckPoint,
        GMECC512_GenerateKeyPair,
        GMECC512_PublicKeyFromXY,
        doors_detail::ecc512_compute_z,
        doors_detail::ecc512_compute_z_exchange,
        GMECC512_ComputeZM,
        GMECC512_Sign,
        GMECC512_Verify,
        GMECC512_EncodeSignatureDER,
        GMECC512_DecodeSignatureDER,
        GMECC512_Encrypt,
        GMECC512_Decrypt,
        GMECC512_EncryptMessage,
        GMECC512_DecryptMessage,
        GMECC512_KeyExchange,
        OpenSSL_GMECC512CreateCSR,
        OpenSSL_GMECC512SignCSR,
        OpenSSL_GMECC512VerifyCSR,
        OpenSSL_GMECC512CreateRootCert,
        OpenSSL_GMECC512CreateUserCert,
        OpenSSL_GMECC512SignCert,
        OpenSSL_GMECC512VerifyCert,
        nullptr,
    },
};

inline const CurveDoors& kSm2Doors = kCurveDoors[0];
inline const CurveDoors& kEcc512Doors = kCurveDoors[1];

// The table of the other curve.
inline const CurveDoors& other_doors(const CurveDoors& c) {
  return c.facade == kSm2Doors.facade ? kEcc512Doors : kSm2Doors;
}

// Test failures and parameter names give the curve's label, not the table's
// bytes.
inline void PrintTo(const CurveDoors& c, std::ostream* os) { *os << c.facade->label(); }
inline void PrintTo(const CurveDoors* c, std::ostream* os) { *os << c->facade->label(); }

}  // namespace lumetra_test
