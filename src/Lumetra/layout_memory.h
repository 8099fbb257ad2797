// Ciphertext layouts for values held whole in memory: encryption into a
// chosen layout and decryption by detection, for front ends whose input and
// result fit in a buffer (a window's text boxes, say). They run the streaming
// operations of layout_encode.h and layout_decrypt.h over memory, so the
// readings, the checks and the refusals are theirs; no temporary file is
// made.
//
// Both need the curve's group built (CurveScope, see
// Lumetra/curve/registry.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Lumetra/cipher_layout.h"
#include "Lumetra/layout_decrypt.h"
#include "Lumetra/layout_io.h"

namespace lumetra {

// encrypt_to_layout encrypts the |length| bytes at |message| under the public
// key x || y at |xy| (2w bytes) into |layout|, with C1 written as
// 04 || x || y, and stores the ciphertext in |*cipher| (replacing what it
// held) only on success. |inputName| names the message in messages. The
// refusals of encrypt_rereading: kBadKey for a key that is not a point of the
// curve, kBadInput for an empty message, kFailed when encryption fails; and
// kBadInput for a null |cipher|, or a null |message| with a non-zero length.
LayoutStatus encrypt_to_layout(const Curve& curve, const std::uint8_t* xy, CipherLayout layout,
                               const std::uint8_t* message, std::size_t length,
                               std::vector<std::uint8_t>* cipher, const std::string& inputName);

// decrypt_any_layout_in_memory decrypts the |length| bytes at |cipher| under
// the private key |d| (w bytes) in whichever layout they are, as
// decrypt_any_layout does, and stores the plaintext in |*plain| (replacing
// what it held) only when C3 matched; on any failure |*plain| is left empty.
// The result names the reading taken (layout, c1_prefixed and its
// description). The plaintext passes through buffers that are wiped; the
// caller wipes |*plain|. The refusals of decrypt_any_layout, and kBadInput for
// a null |plain| or a null |cipher| with a non-zero length.
LayoutDecryptResult decrypt_any_layout_in_memory(const Curve& curve, const std::uint8_t* d,
                                                 const std::uint8_t* cipher, std::size_t length,
                                                 std::vector<std::uint8_t>* plain,
                                                 const std::string& inputName);

}  // namespace lumetra
