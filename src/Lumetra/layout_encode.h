// Streaming encryption into a ciphertext layout, and conversion of a
// ciphertext from one layout into another, for inputs of any size in
// constant memory.
//
// Both need the curve's group built (CurveScope, see
// Lumetra/curve/registry.h). Nothing is committed to the ByteSink on a
// failure.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Lumetra/layout_io.h"

namespace lumetra {

// encrypt_streaming encrypts |in|, read once in order, under the public key
// x || y at |xy| (2w bytes) into C1 || C2 || C3: C1 first, C2 as each piece
// is encrypted, C3 at the end. |c1Prefixed| false writes C1 as x || y
// without its 04. |inputName| names the input in messages.
// Refusals:
//   kBadKey   "not a point of the CURVE curve";
//   kBadInput "NAME: the message is empty", "NAME: the message is longer
//             than one ciphertext covers";
//   kFailed   "encryption failed", "the message changed while it was read".
LayoutStatus encrypt_streaming(const Curve& curve, const std::uint8_t* xy, bool c1Prefixed,
                               ByteStream& in, ByteSink& out, const std::string& inputName);

// encrypt_rereading encrypts |in| into |layout|. C1 || C3 || C2 and DER put
// C3 (and the length) before C2: a first pass over |in| gives C3, a second
// one C2, and the second pass must give the same C3. The refusals of
// encrypt_streaming, and kFailed "encoding the ciphertext failed".
LayoutStatus encrypt_rereading(const Curve& curve, const std::uint8_t* xy, CipherLayout layout,
                               bool c1Prefixed, RandomSource& in, ByteSink& out,
                               const std::string& inputName);

// What a conversion read.
struct LayoutConvertResult {
  LayoutStatus status;
  std::string reading;  // describe_cipher_reading of the reading taken, or empty
};

// convert_cipher_layout rewrites the ciphertext |in| from |from| (nothing:
// DER by its structure, a raw layout only when it is the one reading) into
// |to|, without a key. The input's one reading that |from| allows and whose
// C1 is on the curve is taken; C2 is copied in pieces. |c1Prefixed| false
// writes raw C1 as x || y. |onRead|, when given, is told the reading taken
// as soon as it is chosen, before the output is opened.
// Refusals:
//   kBadInput "NAME: not a ciphertext ...", "NAME: not a DER ciphertext
//             (...)", a DER length that does not fit, "NAME: C1 is not a
//             point of the CURVE curve (...)", "NAME: C1 || C2 || C3 and
//             C1 || C3 || C2 cannot be told apart without the key; ...",
//             "NAME: ambiguous ciphertext: ...", "NAME: changed while it
//             was read";
//   kFailed   "encoding the ciphertext failed".
LayoutConvertResult convert_cipher_layout(
    const Curve& curve, std::optional<CipherLayout> from, CipherLayout to, bool c1Prefixed,
    RandomSource& in, ByteSink& out, const std::string& inputName,
    const std::function<void(const std::string&)>& onRead = {});

}  // namespace lumetra
