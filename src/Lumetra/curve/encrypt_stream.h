// Public-key encryption and decryption (GB/T 32918.4, clauses 6 and 7) of a
// message that passes through in pieces: the memory used does not grow with
// the message, and the work per byte is the key stream's and the check
// digest's compressions. encrypt() and decrypt() of pke.h are one-shot runs
// of these. Internal to the library; both work over a CurveProfile.
//
// Encrypting a file read in chunks, ciphertext C1 || C2 || C3:
//
//   EncryptStream enc;
//   n = read(chunk)                            // the first chunk, before begin
//   rc = enc.begin(profile, x, y, n);          // n: see begin
//   write(enc.c1(), enc.c1_length());
//   do { enc.update(chunk, n, chunk); write(chunk, n); } while ((n = read(chunk)) > 0);
//   enc.finish(c3); write(c3, kC3Length);
//
// For C1 || C3 || C2, run the message through once with a null output (C3
// only, cheaper), finish, rewind(), run it again for C2 and finish again: the
// second C3 equals the first unless the message changed between the passes.
//
// Decrypting C1 || C2 || C3:
//
//   DecryptStream dec;
//   rc = dec.begin(profile, c1, c1Length, d);
//   for each piece of C2: dec.update(piece, n, out) into storage that nobody
//     else reads (a temporary file, a buffer);
//   rc = dec.finish(c3);   // RC_OK: now, and only now, release the plaintext
//
// Every call returns a ResultCode. An object may be begun again at any time;
// k never leaves begin, and the object wipes the rest of its secrets (x2 || y2,
// the key stream and digest states) when begun again and when destroyed.
#pragma once

#include <openssl/bn.h>

#include <cstddef>
#include <cstdint>

#include "Lumetra/curve/pke.h"
#include "Lumetra/curve/profile.h"
#include "Lumetra/kdf_stream.h"
#include "Lumetra/result_code.h"
#include "Lumetra/sm3.h"

namespace lumetra::curve {

namespace pke_detail {

// What encryption and decryption share once (x2, y2) is known: the key
// stream t = KDF(x2 || y2) and the check digest Hash(x2 || M || y2), with
// the profile's finalisation.
class Shared {
 public:
  Shared() = default;
  ~Shared() { wipe(); }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  void start(const CurveProfile& profile, const std::uint8_t* x2y2);
  void rewind();  // the key stream at 0, the digest over x2 only
  void wipe();

  KdfStream& key() { return key_; }
  void absorb(const std::uint8_t* m, std::size_t n);  // M into the check digest
  void check_digest(std::uint8_t out[kC3Length]);     // y2, finalised; rewind() to reuse

  // A further check digest over the same (x2, y2), for another message that
  // shares this key stream: open_digest starts it over x2, close_digest
  // absorbs y2 and finalises it (the context is spent).
  void open_digest(SM3_CTX* ctx) const;
  void close_digest(SM3_CTX* ctx, std::uint8_t out[kC3Length]) const;

  std::uint64_t length() const { return key_.position(); }  // message bytes so far

 private:
  const CurveProfile* profile_ = nullptr;
  std::uint8_t x2y2_[2 * kMaxCurveWidth]{};
  KdfStream key_;
  SM3_CTX digest_{};
};

}  // namespace pke_detail

// EncryptStream: C1, then C2 piece by piece, then C3.
class EncryptStream {
 public:
  EncryptStream() = default;
  ~EncryptStream() { reset(); }
  EncryptStream(const EncryptStream&) = delete;
  EncryptStream& operator=(const EncryptStream&) = delete;

  // begin draws k, computes C1 = [k]G and (x2, y2) = [k]P for the recipient
  // P = (x, y) (w bytes each), and prepares the key stream and C3.
  //
  // |lengthAtLeast| is what the caller knows of the whole message's length: a
  // lower bound, at least 1 -- its exact length when known (a regular file,
  // a message in memory), otherwise the bytes read so far (read the first
  // chunk before begin). The standard draws a new k while t = KDF(x2 || y2,
  // mlen) is all zero; begin does so while the first |lengthAtLeast| bytes of
  // the key stream are all zero, and finish refuses a shorter message. With
  // the exact length that is the standard's rule, and the result is the
  // one-shot encrypt()'s for the same k. With a lower bound N, a k is
  // replaced that the standard would keep only when the first N key bytes
  // are zero and a later one of the message is not: probability 2^(-8N),
  // nil from N = 32 on.
  //
  // Codes: RC_CURVE_NOT_LOADED (slot empty, tested first); RC_BAD_ARGUMENT
  // (x or y missing, |lengthAtLeast| 0 or above KdfStream::kMaxLength, (x, y)
  // refused as a point); RC_NO_MEMORY; RC_FAILED when a curve operation or
  // the random generator fails, or, with |fixed_k| (known-answer tests; null
  // draws k at random), when that k gives an all-zero key stream.
  ResultCode begin(const CurveProfile& profile, const std::uint8_t* x, const std::uint8_t* y,
                   std::uint64_t lengthAtLeast, const BIGNUM* fixed_k = nullptr);

  // C1 = 04 || x1 || y1 (profile.point_length() bytes), once begin succeeded.
  const std::uint8_t* c1() const { return c1_; }
  std::size_t c1_length() const { return c1Length_; }

  // update encrypts the next |n| message bytes: out[i] = in[i] XOR t[i], n
  // bytes of C2, and absorbs them into C3. |out| may be |in| but must not
  // otherwise overlap it; a null |out| absorbs into C3 only (the key stream
  // still advances). RC_BAD_ARGUMENT, with nothing done, when begin has not
  // succeeded, finish has been called, |in| is null with n > 0, or the message
  // would pass KdfStream::kMaxLength bytes.
  ResultCode update(const std::uint8_t* in, std::size_t n, std::uint8_t* out);

  // finish writes C3 (kC3Length bytes). RC_BAD_ARGUMENT, with nothing
  // written, when begin has not succeeded, finish was called already, |c3| is
  // null, or the message so far is shorter than begin's |lengthAtLeast| (the
  // rest of it may still come; C1 and C2 are not to be used unless finish
  // succeeds).
  ResultCode finish(std::uint8_t* c3);

  // rewind starts the message again with the same k and C1: a second pass
  // over the same message gives the same C2 and C3 (compare the two C3 to
  // find a message that changed in between). RC_BAD_ARGUMENT when begin has
  // not succeeded.
  ResultCode rewind();

  // Message bytes taken since begin or rewind.
  std::uint64_t length() const { return shared_.length(); }

 private:
  enum class State { kIdle, kOpen, kFinished };
  ResultCode start(const CurveProfile& profile, const std::uint8_t* x, const std::uint8_t* y,
                   std::uint64_t lengthAtLeast, const BIGNUM* fixed_k);
  void reset();

  pke_detail::Shared shared_;
  std::uint8_t c1_[1 + 2 * kMaxCurveWidth]{};
  std::size_t c1Length_ = 0;
  std::uint64_t lengthAtLeast_ = 0;
  State state_ = State::kIdle;
};

// DecryptStream: C1 and the key, then C2 piece by piece, then C3 is checked.
//
// THE PLAINTEXT IS UNCHECKED UNTIL finish RETURNS RC_OK. update writes
// plaintext into the caller's storage as it goes; the caller keeps all of it
// where nobody else can read or act on it (a buffer of its own, a temporary
// file), must not release, print, rename into place or otherwise pass on any
// of it before finish has returned RC_OK, and must discard all of it (wipe
// the buffer, delete the temporary file) on any other result. A changed C2
// or C3 is only found at finish.
class DecryptStream {
 public:
  DecryptStream() = default;
  ~DecryptStream() { reset(); }
  DecryptStream(const DecryptStream&) = delete;
  DecryptStream& operator=(const DecryptStream&) = delete;

  // begin takes C1 (|c1Length| = profile.point_length() bytes; its first byte
  // is not examined) and the private key d (w bytes), and computes
  // (x2, y2) = [d]C1. Codes: RC_BAD_ARGUMENT (C1 or d missing, C1 of another
  // length, C1's coordinates refused); RC_CURVE_NOT_LOADED (slot empty);
  // RC_NO_MEMORY; RC_FAILED (C1 not on the curve, [h]C1 at infinity, or a
  // curve operation failed).
  ResultCode begin(const CurveProfile& profile, const std::uint8_t* c1, std::size_t c1Length,
                   const std::uint8_t* d);

  // update decrypts the next |n| bytes of C2 into |out| (M' = C2 XOR t; see
  // the rule above) and absorbs them into the check digest. |out| may be |in|
  // but must not otherwise overlap it. RC_BAD_ARGUMENT, with nothing done,
  // when begin has not succeeded, finish has been called, |in| or |out| is
  // null with n > 0, or C2 would pass KdfStream::kMaxLength bytes.
  ResultCode update(const std::uint8_t* in, std::size_t n, std::uint8_t* out);

  // finish compares Hash(x2 || M' || y2) with the expected C3 (kC3Length
  // bytes, in constant time). RC_OK: the plaintext may be released.
  // RC_BAD_ARGUMENT: begin has not succeeded, finish was called already, |c3|
  // is null, or C2 was empty. RC_FAILED: the key stream over C2 was all zero,
  // or C3 does not match (a changed C1, C2 or C3, or the wrong key).
  ResultCode finish(const std::uint8_t* c3);

  // C2 bytes taken since begin.
  std::uint64_t length() const { return shared_.length(); }

 private:
  enum class State { kIdle, kOpen, kFinished };
  ResultCode start(const CurveProfile& profile, const std::uint8_t* c1, std::size_t c1Length,
                   const std::uint8_t* d);
  void reset();

  pke_detail::Shared shared_;
  State state_ = State::kIdle;
};

// MultiDecryptStream: several readings of one ciphertext that share C1, as
// the raw layouts C1 || C2 || C3 and C1 || C3 || C2 of the same bytes do,
// checked side by side in one pass.
//
// The key stream t = KDF(x2 || y2, klen) depends on (x2, y2) = [d]C1 only,
// so readings with the same C1 and the same length of C2 share it: it is
// computed once, and each reading r gets its own M'_r = C2_r XOR t and its
// own check digest Hash(x2 || M'_r || y2). Per byte of C2 the pass costs one
// key stream and one digest per reading, where separate DecryptStreams would
// cost a key stream per reading as well.
//
//   MultiDecryptStream multi;
//   rc = multi.begin(profile, c1, c1Length, d, 2);
//   for each position p of C2, in pieces of n bytes:
//     in[r] = the n bytes of reading r's C2 from p on;
//     multi.update(in, n, out);   // out[r]: storage nobody else reads, or null
//   rc = multi.finish(r, c3_r) for each r;   // RC_OK: reading r matched
//
// The plaintexts written to out[r] are UNCHECKED, with the same rule as
// DecryptStream: nothing of reading r may be released before finish(r, ...)
// returned RC_OK. Codes, state and wiping as DecryptStream's; finish may be
// called once per reading, in any order, and after the first finish no more
// update is taken.
class MultiDecryptStream {
 public:
  static constexpr std::size_t kMaxReadings = 4;

  MultiDecryptStream() = default;
  ~MultiDecryptStream() { reset(); }
  MultiDecryptStream(const MultiDecryptStream&) = delete;
  MultiDecryptStream& operator=(const MultiDecryptStream&) = delete;

  // begin: as DecryptStream::begin, for |readings| readings (1 to
  // kMaxReadings; RC_BAD_ARGUMENT otherwise).
  ResultCode begin(const CurveProfile& profile, const std::uint8_t* c1, std::size_t c1Length,
                   const std::uint8_t* d, std::size_t readings);

  // update decrypts the next |n| bytes of every reading's C2: in[r] holds
  // reading r's bytes at the current position, out[r] receives its
  // plaintext (a null out[r] keeps none: the plaintext is only digested, in
  // a buffer that is wiped). |in| and |out| have readings() entries (|out|
  // itself may be null: no plaintext kept at all). out[r] may be in[r] but
  // must not otherwise overlap any in[] or out[]. RC_BAD_ARGUMENT, with
  // nothing done, when begin has not succeeded, a finish was called, |in| or
  // an in[r] is null with n > 0, or C2 would pass KdfStream::kMaxLength bytes.
  ResultCode update(const std::uint8_t* const* in, std::size_t n, std::uint8_t* const* out);

  // finish compares reading r's Hash(x2 || M'_r || y2) with |c3| (kC3Length
  // bytes, in constant time). RC_OK: reading r's plaintext may be released.
  // RC_BAD_ARGUMENT: begin has not succeeded, r is not a reading, reading r
  // was finished already, |c3| is null, or C2 was empty. RC_FAILED: the key
  // stream over C2 was all zero, or C3 does not match.
  ResultCode finish(std::size_t r, const std::uint8_t* c3);

  std::size_t readings() const { return readings_; }
  // C2 bytes taken by each reading since begin.
  std::uint64_t length() const { return shared_.length(); }

 private:
  void reset();

  pke_detail::Shared shared_;
  SM3_CTX digests_[kMaxReadings]{};
  bool finished_[kMaxReadings]{};
  std::size_t readings_ = 0;  // 0 until begin succeeds
  bool open_ = false;         // update taken: begun, and no finish yet
};

}  // namespace lumetra::curve
