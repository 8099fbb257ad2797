// Verifying a signature over a message that arrives in pieces, e = H(Z || M),
// and telling which identity it verifies with when it fails with the one
// asked for.
//
// Signers differ in the identity they put in Z: this library and GB/T 35276
// use "1234567812345678" unless told otherwise, while signers that set no
// identity sign with the empty one (ENTL = 0). A signature checked with the
// wrong identity fails like a forged one. With the diagnosis on, the message
// is digested once per identity in the same pass (the default and the empty
// identity besides the one asked for), so that a failure can say which one it
// verifies with; the message is still read only once, in constant memory.
//
//   lumetra::MessageVerifier check;
//   check.begin(curve, identity, xy, /*diagnose=*/true);
//   while (...) check.update(piece, pieceLength);
//   lumetra::MessageVerifier::Outcome outcome = check.finish(rs, rsLength);
//
// The curve's groups must be built (CurveScope). Nothing throws except
// std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Lumetra/curve.h"
#include "Lumetra/result_code.h"
#include "Lumetra/signed_object.h"

namespace lumetra {

class MessageVerifier {
 public:
  using Identity = signed_object::Identity;

  struct Outcome {
    // The answer for the identity asked for: RC_OK valid; RC_VERIFY_MISMATCH
    // well formed but wrong; RC_BAD_ARGUMENT for a signature of the wrong
    // form (length not 2w, r or s outside [1, n - 1]); RC_NO_MEMORY.
    ResultCode rc = RC_FAILED;
    // Only when rc is RC_VERIFY_MISMATCH and the diagnosis was asked for:
    // the signature verifies with another identity, |verifies_with| (Default
    // or Empty; the default is tried first).
    bool other_identity = false;
    Identity::Kind verifies_with = Identity::Kind::Default;
  };

  // begin starts e = H(Z || M) for the public key x || y (2w bytes at |xy|)
  // and |identity|; with |diagnose| also for the default and the empty
  // identity where they differ from it (a Given identity whose bytes are
  // "1234567812345678" is the default). RC_BAD_ARGUMENT for a Given identity
  // that is empty or longer than signed_object::max_identity_length(), or a
  // null key; RC_CURVE_NOT_LOADED; the curve's errors for a key that is not
  // a point of it.
  ResultCode begin(const Curve& curve, const Identity& identity, const std::uint8_t* xy,
                   bool diagnose);
  // Absorbs the next piece of the message (any length, 0 included).
  void update(const std::uint8_t* data, std::size_t length);
  // Checks the raw signature r || s over the message absorbed. The verifier
  // is spent afterwards. rc RC_BAD_ARGUMENT without a successful begin().
  Outcome finish(const std::uint8_t* rs, std::size_t rsLength);

 private:
  struct Lane {
    Identity::Kind kind;
    ZmStream zm;
  };
  const Curve* curve_ = nullptr;
  std::vector<std::uint8_t> xy_;
  std::vector<Lane> lanes_;  // the identity asked for first
};

}  // namespace lumetra
