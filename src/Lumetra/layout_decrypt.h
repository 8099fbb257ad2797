// Streaming decryption of a ciphertext of any size in any layout
// (C1 || C2 || C3, C1 || C3 || C2, DER; raw C1 with or without its 04), with
// the layout named by the caller or told by the ciphertext's structure and by
// which check value C3 matches.
//
// The guarantee of decryption holds for every path: no plaintext is released
// before the C3 of the reading taken matched. Plaintext goes to the ByteSink
// only in one of two ways:
//   - into a sink that can take it back (can_take_back(): a file replaced
//     only by commit()), which is committed after C3 matched and otherwise
//     dropped or left uncommitted;
//   - for a sink that cannot (a terminal, a pipe, a device), through a Spool
//     the operation owns: nothing is written to the sink before C3 matched,
//     then the spool is copied out and the sink committed.
// On any failure the sink is never committed. Memory stays constant whatever
// the size of the ciphertext; secrets pass through wiped buffers only.
//
// Both functions need the curve's group built (CurveScope, see
// Lumetra/curve/registry.h), like cipher_readings.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Lumetra/layout_io.h"

namespace lumetra {

// What a decryption found.
struct LayoutDecryptResult {
  LayoutStatus status;
  // The reading taken, described as describe_cipher_reading does; empty when
  // none was taken. It may be set on a failure after the choice (an input
  // that changed between the passes).
  std::string reading;
  // The same reading as values, for a front end that names it in its own
  // words: its layout (nothing when none was taken) and, for the raw
  // layouts, whether C1 was read as 04 || x || y.
  std::optional<CipherLayout> layout;
  bool c1_prefixed = false;
};

// decrypt_in_layout decrypts |in|, read once in order, as a ciphertext in
// |layout| under the private key |d| (width() bytes) and writes the
// plaintext to |out|. Every reading the layout allows (C1 with or without
// 04) whose C1 is on the curve is decrypted side by side; the one whose C3
// matches is released. |inputName| names the input in messages.
// |onChosen|, when given, is told the reading taken (as in the result) once
// it is chosen, before anything is released: a report made then still
// appears when releasing fails.
// Refusals:
//   kBadInput "NAME: not a DER ciphertext (...)", "NAME: the DER ciphertext
//             is truncated: ...", "NAME: N bytes after the ciphertext (...)",
//             "NAME: a ciphertext is longer than N bytes on CURVE, got M";
//             for an input whose end was not known before it ended,
//             "NAME: the ciphertext is truncated: N bytes expected, got M
//             (read as ...)" and "NAME: a ciphertext is longer than N bytes";
//             "NAME: ambiguous ciphertext: ... give --layout" (two readings
//             match with different plaintexts);
//   kFailed   "decryption failed (wrong key, wrong curve or altered
//             ciphertext)" (also when C1 is not a point of the curve),
//             "no temporary file: REASON", "temporary file: REASON".
LayoutDecryptResult decrypt_in_layout(const Curve& curve, const std::uint8_t* d,
                                      CipherLayout layout, ByteStream& in, ByteSink& out,
                                      const std::string& inputName,
                                      const std::function<void(const std::string&)>& onChosen = {});

// decrypt_any_layout decrypts |in| in whichever layout its structure and its
// C3 say. DER is read by its structure. Raw bytes are decided in one pass:
// the readings sharing C1 and the length of C2 share one key stream
// (MultiDecryptStream), each with its own check digest, and their plaintexts
// are compared piece by piece to tell two matching readings with one answer
// from an ambiguous ciphertext. The first reading's plaintext goes during
// that pass where decrypt_in_layout would put it; when another reading wins,
// that is dropped and the winner is decrypted once more from |in|, with its
// C3 checked again before anything is released.
// Refusals: those of decrypt_in_layout ("give --layout" included), and
//   kFailed   "NAME changed while it was read" (|in| ended early, or the
//             second pass's C3 did not match).
LayoutDecryptResult decrypt_any_layout(
    const Curve& curve, const std::uint8_t* d, RandomSource& in, ByteSink& out,
    const std::string& inputName, const std::function<void(const std::string&)>& onChosen = {});

}  // namespace lumetra
