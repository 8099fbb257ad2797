// One object per curve: what the front ends ask instead of choosing between
// the SM2_ and GMECC512_ entry points themselves.
//
//   const lumetra::Curve& c = lumetra::Curve::ecc512();     // or by_name("sm2")
//   std::vector<std::uint8_t> sig(c.signature_length());
//   c.sign(e, eLength, d, sig.data());
//
// Every operation forwards to the same generic code as the curve's entry
// points (SM2_Sign and GMECC512_Sign, ...): same arguments, same result codes,
// same bytes. Byte forms: a private key d is w bytes; a public key is the two
// coordinates x and y of w bytes each; a point octet string is 04 || x || y
// (point_length() bytes); a raw signature is r || s (2w bytes).
//
// Every member that can fail returns a ResultCode (Lumetra/result_code.h),
// the entry points' codes where they have them: RC_OK; RC_BAD_ARGUMENT for a
// missing or malformed argument; RC_NO_MEMORY for an allocation failure or,
// under the size-query rule, a capacity below the result; RC_VERIFY_MISMATCH
// for a well-formed signature that does not verify; RC_CURVE_NOT_LOADED when
// the curve's group is not built (see CurveScope in Lumetra/curve/registry.h);
// RC_FAILED when a curve operation fails (an off-curve point, a wrong key, a
// changed ciphertext). Where an entry point answers 0, -1 or -2 instead, the
// member documents the ResultCode that stands for each. No exception leaves a
// member: an allocation that fails is RC_NO_MEMORY, any other exception
// RC_FAILED. The streams below allocate their state without throwing; one
// whose state could not be made answers RC_NO_MEMORY from every call.
//
// Size-query rule, wherever an output length is in/out: |*outLength| is the
// capacity on entry; a null |out| stores the length needed and returns RC_OK;
// a capacity below it stores the length needed and returns RC_NO_MEMORY.
// Nothing is written to |out| unless the call succeeds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "Lumetra/curve/registry.h"
#include "Lumetra/curve_types.h"
#include "Lumetra/result_code.h"
#include "Lumetra/sm3.h"
#include "Lumetra/view.h"

namespace lumetra {

namespace curve {
struct CurveProfile;
struct X509Profile;
class EncryptStream;
class DecryptStream;
class MultiDecryptStream;
}  // namespace curve

// The length in bytes of the key that the key agreement derives: fixed on
// SM2 (16), chosen by the caller on ECC512 (1 to 2048).
struct KeyLengthRule {
  int fixed;    // the fixed length, or 0 when the caller chooses
  int minimum;  // the range the caller may choose from (fixed..fixed when fixed)
  int maximum;

  bool chosen() const { return fixed == 0; }
  bool allows(int length) const { return length >= minimum && length <= maximum; }
};

// A result and the bytes it made: |bytes| holds the value when rc is RC_OK
// and is empty otherwise.
struct BytesResult {
  ResultCode rc = RC_FAILED;
  std::vector<std::uint8_t> bytes;

  bool ok() const { return rc == RC_OK; }
};

class Curve {
 public:
  static const Curve& sm2();
  static const Curve& ecc512();
  // "sm2" or "ecc512" (lower case, as on the command line); null otherwise.
  static const Curve* by_name(std::string_view name);
  // The window's key algorithm list: 1 SM2, 2 ECC512; null otherwise.
  static const Curve* by_key_alg_id(int id);
  // Both curves, SM2 first.
  static const std::array<const Curve*, 2>& all();

  Curve(const Curve&) = delete;
  Curve& operator=(const Curve&) = delete;

  // ---- what the curve is -------------------------------------------------
  std::string_view name() const { return name_; }    // "sm2" / "ecc512"
  std::string_view label() const { return label_; }  // "SM2" / "ECC512"
  int key_alg_id() const { return key_alg_id_; }     // 1 / 2
  std::size_t width() const;                         // w: 32 / 64
  std::size_t private_key_length() const { return width(); }
  std::size_t public_key_length() const { return 2 * width(); }  // x || y
  std::size_t point_length() const { return 1 + 2 * width(); }   // 04 || x || y
  std::size_t signature_length() const { return 2 * width(); }   // r || s
  std::size_t max_signature_der_length() const;                  // 72 / 137
  // Z, e = H(Z || M), request and certificate digests: SM3 / ZY512.
  ZyFinalType id_digest() const;
  std::size_t id_digest_length() const { return ZY_DigestLength(id_digest()); }  // 32 / 64
  // KDF, C3 and the key agreement with its Z values: SM3 / ZY256.
  ZyFinalType aux_digest() const;
  std::size_t aux_digest_length() const { return ZY_DigestLength(aux_digest()); }  // 32 / 32
  // C1 (point_length()) + C3 (32): a ciphertext is the message length plus this.
  std::size_t cipher_overhead() const;
  KeyLengthRule key_exchange_key_length() const;
  // The curve's group while it is built (see CurveScope), else null.
  const EC_GROUP* group() const;
  // Whether key and certificate files can be written for this curve.
  bool has_key_file_export() const { return key_file_export_; }

  // ---- the same operations on byte views, with values out ----------------
  // Each checks the lengths that the pointer forms take on trust (a public
  // key x || y of public_key_length() bytes or a point octet string of
  // point_length(); a private key of width() bytes), answers RC_BAD_ARGUMENT
  // for any other, and then gives the pointer form's code and bytes.
  //
  // e = H(Z || M) for the identity |id| and the public key |pub|.
  BytesResult compute_zm(ByteView id, ByteView pub, ByteView msg) const;
  // r || s over the digest |e| with the private key |d|.
  BytesResult sign(ByteView e, ByteView d) const;
  // The raw signature r || s over |e| checked with the public key |pub|.
  ResultCode verify(ByteView e, ByteView signature, ByteView pub) const;
  // C1 || C2 || C3 of |msg| under the public key |pub|.
  BytesResult encrypt(ByteView msg, ByteView pub) const;
  // The plaintext of C1 || C2 || C3 under |d|. The bytes are not wiped when
  // the result is released: a caller keeping secrets wipes them.
  BytesResult decrypt(ByteView cipher, ByteView d) const;

  // ---- keys and points ---------------------------------------------------
  // x, y and d, w bytes each, left-padded; lengths are capacities in and w
  // out. RC_OK, or RC_FAILED for any failure (a missing or short buffer, no
  // built group, OpenSSL failing); nothing is written then.
  ResultCode generate_key_pair(std::uint8_t* x, std::size_t* xLength, std::uint8_t* y,
                               std::size_t* yLength, std::uint8_t* d, std::size_t* dLength) const;
  // True when the point_length() octets at |point| encode a point of the curve.
  bool check_point(const std::uint8_t* point) const;
  // True when the width() bytes at |d| are a private key, 1 <= d <= n - 2
  // (0 and n have no public key but the point at infinity, n - 1 cannot sign,
  // d > n would stand for d mod n). Needs no built group.
  bool private_key_in_range(const std::uint8_t* d) const;
  // The public key [d]G of the private key d (w bytes), point_length() octets
  // 04 || x || y at |point|, written only on success. RC_BAD_ARGUMENT for a
  // missing argument or d outside [1, n - 2]; RC_CURVE_NOT_LOADED when the
  // group is not built; RC_FAILED or RC_NO_MEMORY when OpenSSL fails.
  ResultCode public_key_of(const std::uint8_t* d, std::uint8_t* point) const;

  // ---- identity digests --------------------------------------------------
  // Z = H(ENTL || ID || a || b || xG || yG || xA || yA) with the digest |type|
  // (ZY_DigestLength(type) bytes at |out|); |pub| is a point octet string of
  // |pubLength| bytes. RC_BAD_ARGUMENT for an empty identity or one longer
  // than 8191 bytes.
  ResultCode compute_z(std::uint8_t* out, const std::uint8_t* pub, std::size_t pubLength,
                       const std::uint8_t* id, std::size_t idLength, ZyFinalType type) const;
  // Z as compute_z with the empty identity: ENTL = 0 and no identity bytes,
  // the Z of signers and key agreements that set no identity.
  ResultCode compute_z_empty_identity(std::uint8_t* out, const std::uint8_t* pub,
                                      std::size_t pubLength, ZyFinalType type) const;
  // e = H(Z || M) with H = id_digest() for the public key 04 || x || y;
  // size-query rule on |out|. A null |msg| is the empty message.
  ResultCode compute_zm(const std::uint8_t* id, std::size_t idLength, const std::uint8_t* pub,
                        const std::uint8_t* msg, std::size_t msgLength, std::uint8_t* out,
                        std::size_t* outLength) const;

  // e = H(Z || M) as compute_zm, but with the empty identity (ENTL = 0, no
  // identity bytes): what a signer that sets no identity signs, OpenSSL 3.0's
  // default for SM2 certificates and requests. For checking such signatures;
  // size-query rule on |out|.
  ResultCode compute_zm_empty_identity(const std::uint8_t* pub, const std::uint8_t* msg,
                                       std::size_t msgLength, std::uint8_t* out,
                                       std::size_t* outLength) const;

  // ---- signatures --------------------------------------------------------
  // r || s (2w bytes) over the digest e with the private key d (w bytes).
  ResultCode sign(const std::uint8_t* e, std::size_t eLength, const std::uint8_t* d,
                  std::uint8_t* signature) const;
  // RC_OK valid; RC_VERIFY_MISMATCH well-formed but wrong; RC_BAD_ARGUMENT for
  // form errors (length not 2w, r or s out of [1, n-1], (r + s) mod n = 0).
  ResultCode verify(const std::uint8_t* e, std::size_t eLength, const std::uint8_t* signature,
                    std::size_t signatureLength, const std::uint8_t* x,
                    const std::uint8_t* y) const;
  // DER SEQUENCE { r, s } of w-byte r and s into |out| (null: length only; at
  // most max_signature_der_length() bytes). RC_OK; RC_BAD_ARGUMENT for a
  // missing r, s or |outLength|; RC_FAILED when OpenSSL cannot encode.
  ResultCode encode_signature_der(const std::uint8_t* r, const std::uint8_t* s, std::uint8_t* out,
                                  int* outLength) const;
  // r and s (buffers of w bytes) as minimal big-endian bytes with their
  // lengths. RC_OK; RC_BAD_ARGUMENT when |der| is not exactly the strict DER
  // SEQUENCE of two INTEGERs; RC_FAILED when it is, but an INTEGER is
  // negative or longer than w bytes, or a buffer is missing.
  ResultCode decode_signature_der(const std::uint8_t* der, int derLength, std::uint8_t* r,
                                  int* rLength, std::uint8_t* s, int* sLength) const;

  // ---- encryption --------------------------------------------------------
  // C1 || C2 || C3 of |msg| under (x, y); size-query rule. RC_BAD_ARGUMENT
  // for an empty message, one longer than INT_MAX bytes or a key that is not
  // a point.
  ResultCode encrypt(const std::uint8_t* msg, std::size_t msgLength, const std::uint8_t* x,
                     const std::uint8_t* y, std::uint8_t* out, std::size_t* outLength) const;
  // The plaintext of C1 || C2 || C3 under d; size-query rule. RC_BAD_ARGUMENT
  // for a ciphertext no longer than cipher_overhead(); RC_FAILED when C1 is
  // off the curve, the key is wrong or C2 or C3 were changed.
  ResultCode decrypt(const std::uint8_t* cipher, std::size_t cipherLength, const std::uint8_t* d,
                     std::uint8_t* out, std::size_t* outLength) const;
  // The window's forms: the operation into a scratch buffer, copied out.
  // RC_FAILED for a missing message or key; otherwise as above.
  ResultCode encrypt_message(const std::uint8_t* msg, const std::uint8_t* x, const std::uint8_t* y,
                             std::size_t msgLength, std::uint8_t* out,
                             std::size_t* outLength) const;
  ResultCode decrypt_message(const std::uint8_t* cipher, const std::uint8_t* d,
                             std::size_t cipherLength, std::uint8_t* out,
                             std::size_t* outLength) const;

  // ---- key agreement -----------------------------------------------------
  // One party's side. Points are point_length() octets, scalars w bytes, Z
  // values aux_digest_length() bytes (compute_z with aux_digest()). Writes
  // |keyLength| bytes of key and 32 bytes of each confirmation value, only on
  // success. RC_BAD_ARGUMENT when key_exchange_key_length() does not allow
  // |keyLength|.
  ResultCode key_exchange(const std::uint8_t* ownTempPrivate, const std::uint8_t* ownTempPublic,
                          bool isInitiator, const std::uint8_t* ownPrivate,
                          const std::uint8_t* peerPublic, const std::uint8_t* peerTempPublic,
                          const std::uint8_t* ownZ, const std::uint8_t* peerZ, std::uint8_t* keyOut,
                          std::uint8_t* confirm02Out, std::uint8_t* confirm03Out,
                          int keyLength) const;

  // ---- requests and certificates -----------------------------------------
  // Output lengths are in/out: capacity in, length written (or needed) out.
  // Unsigned request for (x, y). RC_OK; RC_BAD_ARGUMENT for a missing
  // argument; RC_NO_MEMORY for a small capacity; RC_FAILED otherwise.
  ResultCode create_csr(const CertSubjectInfo* subject, const std::uint8_t* x,
                        const std::uint8_t* y, std::uint8_t* out, int* outLength) const;
  // Signs the request with d (1 to w bytes); |out| may be |request|.
  ResultCode sign_csr(std::uint8_t* out, int* outLength, const std::uint8_t* request,
                      int requestLength, const std::uint8_t* d, int dLength) const;
  // RC_OK when the request's signature verifies with its own key.
  ResultCode verify_csr(const std::uint8_t* request, int requestLength) const;
  // Unsigned self-issued CA certificate from a request: RC_OK, RC_FAILED, or
  // RC_BAD_ARGUMENT for a missing |out| (no size query here).
  ResultCode create_root_cert(const std::uint8_t* request, int requestLength, int days,
                              const std::uint8_t* serial, int serialLength, std::uint8_t* out,
                              int* outLength) const;
  // Unsigned end-entity certificate under |root|; certUsage 0 signing, else
  // encryption. Codes as create_root_cert, with the size-query rule on |out|.
  ResultCode create_user_cert(int days, const std::uint8_t* request, int requestLength,
                              const std::uint8_t* root, int rootLength, const std::uint8_t* serial,
                              int serialLength, int certUsage, std::uint8_t* out,
                              int* outLength) const;
  // Signs a certificate with the issuer's key (x, y, d); |out| may be |cert|.
  ResultCode sign_cert(const std::uint8_t* cert, int certLength, const std::uint8_t* x,
                       const std::uint8_t* y, const std::uint8_t* d, int dLength, std::uint8_t* out,
                       int* outLength) const;
  // RC_OK when the certificate's signature verifies with (x, y);
  // RC_BAD_ARGUMENT also when the signature value is not a DER signature (an
  // unsigned certificate), where OpenSSL_SM2VerifyCert answers -2.
  ResultCode verify_cert(const std::uint8_t* cert, int certLength, const std::uint8_t* x,
                         const std::uint8_t* y) const;

  // ---- key files ---------------------------------------------------------
  // objectType 0 private key (w bytes), 1 public key (x || y), 2 DER
  // certificate; encoding 0 DER, 1 PEM; |password| encrypts a PEM private key
  // when not empty. RC_OK, or RC_FAILED (also when !has_key_file_export()).
  ResultCode write_key_file(const unsigned char* data, int dataLength, int objectType,
                            const char* fileName, int encoding, const char* password) const;
  // The file's bytes in memory instead, for either curve (ECC512 keys with
  // their own explicit parameters): size-query rule on |out|; RC_OK,
  // RC_NO_MEMORY, RC_BAD_ARGUMENT when the object cannot be built or encoded.
  // The caller writes them and wipes a private key's.
  ResultCode encode_key_file(const unsigned char* data, int dataLength, int objectType,
                             int encoding, const char* password, std::uint8_t* out,
                             std::size_t* outLength) const;

  // For the library's own use.
  const curve::CurveProfile& profile() const { return profile_; }

 private:
  Curve(const char* name, int keyAlgId, const curve::CurveProfile& profile,
        const curve::X509Profile& x509, bool keyFileExport);

  const char* name_;
  const char* label_;
  int key_alg_id_;
  const curve::CurveProfile& profile_;
  const curve::X509Profile& x509_;
  bool key_file_export_;
};

// e = H(Z || M) over a message that arrives in pieces, in constant memory:
//
//   lumetra::ZmStream zm;
//   if (zm.begin(curve, id, idLength, pub) != RC_OK) ...
//   while (...) zm.update(piece, pieceLength);
//   zm.finish(e, &eLength);
//
// The result equals Curve::compute_zm over the whole message.
class ZmStream {
 public:
  // Computes Z for the public key 04 || x || y and absorbs it. Codes as
  // compute_zm (RC_CURVE_NOT_LOADED, RC_BAD_ARGUMENT, RC_FAILED).
  ResultCode begin(const Curve& curve, const std::uint8_t* id, std::size_t idLength,
                   const std::uint8_t* pub);
  // The same with the empty identity (ENTL = 0, no identity bytes in Z):
  // the digest that signers setting no identity sign (OpenSSL 3.0 by
  // default). The result equals Curve::compute_zm_empty_identity.
  ResultCode begin_empty_identity(const Curve& curve, const std::uint8_t* pub);
  // Absorbs the next piece of the message (any length, 0 included).
  void update(const std::uint8_t* data, std::size_t length);
  // Writes e (curve.id_digest_length() bytes) under the size-query rule; the
  // stream is spent after a successful call. RC_BAD_ARGUMENT without a
  // successful begin().
  ResultCode finish(std::uint8_t* out, std::size_t* outLength);

 private:
  SM3_CTX ctx_{};
  ZyFinalType type_ = ZY_FINAL_SM3;
  bool started_ = false;
};

// Encryption of a message that arrives in pieces, in constant memory: C1,
// then C2 piece by piece, then C3. The bytes equal Curve::encrypt's for the
// same k.
//
//   lumetra::EncryptStream enc;
//   enc.begin(curve, x, y, lengthAtLeast);         // then write c1()
//   enc.update(piece, n, out);                       // n bytes of C2 at out
//   enc.finish(c3);                                  // 32 bytes of C3
class EncryptStream {
 public:
  EncryptStream();
  ~EncryptStream();
  EncryptStream(const EncryptStream&) = delete;
  EncryptStream& operator=(const EncryptStream&) = delete;

  // |lengthAtLeast| (at least 1): the message's length when known, else the
  // bytes already read of it. RC_BAD_ARGUMENT for a key that is not a point
  // or a length of 0; RC_CURVE_NOT_LOADED; RC_FAILED; RC_NO_MEMORY.
  ResultCode begin(const Curve& curve, const std::uint8_t* x, const std::uint8_t* y,
                   std::uint64_t lengthAtLeast);
  const std::uint8_t* c1() const;  // point_length() bytes, after begin
  std::size_t c1_length() const;
  // |out| may be |in|; a null |out| feeds C3 only. RC_BAD_ARGUMENT out of
  // order or past the longest message the key stream covers.
  ResultCode update(const std::uint8_t* in, std::size_t n, std::uint8_t* out);
  // RC_BAD_ARGUMENT when fewer than |lengthAtLeast| bytes came.
  ResultCode finish(std::uint8_t* c3);
  // Starts the message again with the same k and C1, for layouts that put C3
  // before C2: a first pass with a null |out| gives C3, a second one C2 (and
  // the same C3 again unless the message changed). RC_BAD_ARGUMENT before a
  // successful begin.
  ResultCode rewind();
  // Message bytes taken since begin or rewind.
  std::uint64_t length() const;

 private:
  std::unique_ptr<curve::EncryptStream> impl_;
};

// Decryption of C1 || C2 || C3 in pieces. THE PLAINTEXT THAT update WRITES IS
// UNCHECKED UNTIL finish RETURNS RC_OK: keep it where nobody else reads it,
// and discard it on any other result.
class DecryptStream {
 public:
  DecryptStream();
  ~DecryptStream();
  DecryptStream(const DecryptStream&) = delete;
  DecryptStream& operator=(const DecryptStream&) = delete;

  // C1 is point_length() bytes; d is w bytes. RC_FAILED when C1 is not a
  // point of the curve; RC_BAD_ARGUMENT for a malformed C1 or missing key.
  ResultCode begin(const Curve& curve, const std::uint8_t* c1, std::size_t c1Length,
                   const std::uint8_t* d);
  ResultCode update(const std::uint8_t* in, std::size_t n, std::uint8_t* out);
  // RC_OK only when C3 (32 bytes) matches: the plaintext may then be used.
  ResultCode finish(const std::uint8_t* c3);

 private:
  std::unique_ptr<curve::DecryptStream> impl_;
};

// Several readings of one ciphertext that share C1 and the length of C2 (the
// raw layouts C1 || C2 || C3 and C1 || C3 || C2 of the same bytes), checked
// in one pass: the key stream, which depends on C1 only, is computed once,
// and each reading gets its own plaintext and check digest. The same rule
// holds: THE PLAINTEXT OF READING r IS UNCHECKED UNTIL finish(r, ...)
// RETURNS RC_OK.
//
//   lumetra::MultiDecryptStream multi;
//   multi.begin(curve, c1, c1Length, d, 2);
//   multi.update(in, n, out);    // in[r]: n bytes of reading r's C2 at the
//                                // same position; out[r]: its plaintext or null
//   multi.finish(0, c3a); multi.finish(1, c3b);
class MultiDecryptStream {
 public:
  static constexpr std::size_t kMaxReadings = 4;

  MultiDecryptStream();
  ~MultiDecryptStream();
  MultiDecryptStream(const MultiDecryptStream&) = delete;
  MultiDecryptStream& operator=(const MultiDecryptStream&) = delete;

  // As DecryptStream::begin, for 1 to kMaxReadings readings.
  ResultCode begin(const Curve& curve, const std::uint8_t* c1, std::size_t c1Length,
                   const std::uint8_t* d, std::size_t readings);
  // |in| and |out| have one entry per reading; a null |out| or out[r] keeps no
  // plaintext (it is digested only). RC_BAD_ARGUMENT out of order.
  ResultCode update(const std::uint8_t* const* in, std::size_t n, std::uint8_t* const* out);
  // RC_OK only when reading r's C3 (32 bytes) matches; once per reading.
  ResultCode finish(std::size_t r, const std::uint8_t* c3);

 private:
  std::unique_ptr<curve::MultiDecryptStream> impl_;
};

}  // namespace lumetra
