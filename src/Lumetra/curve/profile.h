// One implementation of the curve operations serves both curves; a
// CurveProfile carries everything in which the SM2 and ECC512 members differ.
// The SM2_ / GMECC512_ entry points forward to the functions below with
// kSm2Profile or kGmEcc512Profile. Internal to the library.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "Lumetra/curve/registry.h"
#include "Lumetra/curve_types.h"
#include "Lumetra/ecc/ops.h"
#include "Lumetra/result_code.h"
#include "Lumetra/sm3.h"

namespace lumetra::curve {

struct CurveProfile {
  const char* label;                   // "SM2" or "ECC512"
  CurveSlot slot;                      // CurveRegistry slot
  const CurveDomain* domain;           // hex domain texts
  std::size_t width;                   // w: bytes of a coordinate or scalar (32 / 64)
  ZyFinalType id_digest;               // Z, ZM, request and certificate digests (SM3 / ZY512)
  ZyFinalType aux_digest;              // KDF, C3, key exchange and its Z values (SM3 / ZY256)
  int kx_fixed_key_length;             // SM2: 16; ECC512: -1 (the caller chooses)
  int sig_der_max;                     // longest DER signature value (72 / 137)
  const ASN1_ITEM* (*sig_der_item)();  // SM2SIGN_DATA / GMECC512SIGN_DATA template
  ecc::CurveId ecc_curve;              // the curve of our own arithmetic for this domain

  std::size_t point_length() const { return 1 + 2 * width; }  // 04 || x || y
  std::size_t id_digest_length() const { return ZY_DigestLength(id_digest); }
  const EC_GROUP* group() const { return CurveRegistry::Group(slot); }
  // The curve of our own arithmetic when |domain| is that curve's built-in
  // domain; null for any other domain (a profile copied with the standard's
  // example curve), whose operations run on OpenSSL's generic arithmetic.
  const ecc::CurveId* own_arithmetic() const;
};

extern const CurveProfile kSm2Profile;
extern const CurveProfile kGmEcc512Profile;

// Builds the profile's group into its registry slot (see SM2_InitGroup).
int init_group(const CurveProfile& profile);

// One-shot digest with a profile's finalisation over several pieces.
struct Piece {
  const std::uint8_t* data;
  std::size_t length;
};
void digest(ZyFinalType type, std::initializer_list<Piece> pieces, std::uint8_t* out);

// KDF of GB/T 32918.4 finalised with |type| (SM3 for SM2_KDF, ZY256 for GMECC512_KDF).
ResultCode kdf(ZyFinalType type, int keyLength, std::uint8_t* out, const std::uint8_t* secret,
               std::size_t secretLength);

// Point octets -> point (SM2_OctetsToPoint with the profile's width and slot).
ResultCode octets_to_point(const CurveProfile& profile, std::size_t length, BN_CTX* ctx,
                           const std::uint8_t* octets, EC_POINT* point);

// Writes |bn| as exactly |width| big-endian bytes; false when it needs more.
bool bn_to_fixed(const BIGNUM* bn, std::uint8_t* out, std::size_t width);

// Z over the public-key octets with finalisation |type|; out holds
// ZY_DigestLength(type) bytes.
ResultCode compute_z(const CurveProfile& profile, std::uint8_t* out, const std::uint8_t* pub,
                     std::size_t pubLength, const std::uint8_t* id, std::size_t idLength,
                     ZyFinalType type);
// The same with the empty identity (ENTL = 0, no identity bytes).
ResultCode compute_z_empty_identity(const CurveProfile& profile, std::uint8_t* out,
                                    const std::uint8_t* pub, std::size_t pubLength,
                                    ZyFinalType type);

// Starts e = H(Z || M): |ctx| is initialised and has absorbed Z (computed with
// the profile's id_digest for the uncompressed point |pub|). Finalise with
// ZY_Final(ctx, out, profile.id_digest) after absorbing M.
ResultCode zm_begin(const CurveProfile& profile, const std::uint8_t* id, std::size_t idLength,
                    const std::uint8_t* pub, SM3_CTX* ctx);
// The same with the empty identity (ENTL = 0, no identity bytes in Z).
ResultCode zm_begin_empty_identity(const CurveProfile& profile, const std::uint8_t* pub,
                                   SM3_CTX* ctx);

// e = H(Z || M) with H = the profile's id_digest; pub is the uncompressed point.
ResultCode compute_zm(const CurveProfile& profile, const std::uint8_t* id, std::size_t idLength,
                      const std::uint8_t* pub, const std::uint8_t* msg, std::size_t msgLength,
                      std::uint8_t* out, std::size_t* outLength);

// e = H(Z || M) as compute_zm, with the empty identity: ENTL = 0 and no
// identity bytes in Z. Signers that set no identity (OpenSSL 3.0 signing SM2
// certificates and requests by default) sign this digest.
ResultCode compute_zm_empty_identity(const CurveProfile& profile, const std::uint8_t* pub,
                                     const std::uint8_t* msg, std::size_t msgLength,
                                     std::uint8_t* out, std::size_t* outLength);

// Signature generation. |fixed_k| null draws a fresh random k per attempt;
// tests pass the published k of a known-answer vector.
ResultCode sign(const CurveProfile& profile, const std::uint8_t* e, std::size_t eLength,
                const std::uint8_t* d, std::uint8_t* signature, const BIGNUM* fixed_k = nullptr);

ResultCode verify(const CurveProfile& profile, const std::uint8_t* e, std::size_t eLength,
                  const std::uint8_t* signature, std::size_t signatureLength, const std::uint8_t* x,
                  const std::uint8_t* y);

EVP_PKEY* public_key_from_xy(const CurveProfile& profile, const std::uint8_t* x,
                             const std::uint8_t* y);

// DER signature values (SM2SIGN_DATA / GMECC512SIGN_DATA have one structure).
int encode_signature_der(const CurveProfile& profile, const std::uint8_t* r, const std::uint8_t* s,
                         std::uint8_t* out, int* outLength);
int decode_signature_der(const CurveProfile& profile, const std::uint8_t* der, int derLength,
                         std::uint8_t* r, int* rLength, std::uint8_t* s, int* sLength);

int generate_key_pair(const CurveProfile& profile, std::uint8_t* x, std::size_t* xLength,
                      std::uint8_t* y, std::size_t* yLength, std::uint8_t* d, std::size_t* dLength);

bool check_point(const CurveProfile& profile, const std::uint8_t* point);

// True when the w bytes at |d| are a private key: 1 <= d <= n - 2. Reads the
// order from the domain texts, so the group need not be built.
bool private_key_in_range(const CurveProfile& profile, const std::uint8_t* d);

// The public key [d]G of the private key d (w bytes) as 04 || x || y.
ResultCode public_key_of(const CurveProfile& profile, const std::uint8_t* d, std::uint8_t* point);

}  // namespace lumetra::curve
