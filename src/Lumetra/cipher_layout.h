// Ciphertext layouts: the ways the parts C1, C2 and C3 of a public-key
// ciphertext are put together, on either curve.
//
//   c1c2c3  C1 || C2 || C3   (what Curve::encrypt writes)
//   c1c3c2  C1 || C3 || C2
//   der     SEQUENCE { x INTEGER, y INTEGER, hash OCTET STRING (C3),
//                      ciphertext OCTET STRING (C2) }
//
// In the raw layouts C1 is the point octet string 04 || x || y
// (point_length() bytes) or, as some programs write it, x || y without the
// 04 (2w bytes). In the DER form x and y are minimal non-negative INTEGERs of
// at most w bytes of value (32 on SM2, 64 on ECC512); C3 is 32 bytes on both
// curves. Decoding is strict DER: definite minimal lengths, minimal INTEGERs,
// nothing after the SEQUENCE -- so a value has exactly one encoding.
//
// A byte string can often be read in more than one way: the two raw layouts
// cannot be told apart by their bytes (only the key can tell which C3
// matches), and C1 may be read with or without the 04. cipher_readings lists
// every reading that the bytes' structure allows; choose_cipher_reading picks
// the one whose C3 matched, refusing a choice it cannot make.
//
// The on-curve tests need the curve's group built (CurveScope, see
// Lumetra/curve/registry.h); without it no C1 counts as on the curve.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "Lumetra/curve.h"
#include "Lumetra/curve_types.h"
#include "Lumetra/view.h"

namespace lumetra {

enum class CipherLayout { kC1C2C3, kC1C3C2, kDer };

// "c1c2c3", "c1c3c2", "der": the names the command line uses.
std::string_view cipher_layout_name(CipherLayout layout);
// The layout of that name; nothing for any other text.
std::optional<CipherLayout> cipher_layout_by_name(std::string_view name);

inline constexpr std::size_t kCipherC3Length = 32;
// The longest part of a ciphertext that comes before C2 in any layout, on
// either curve: the DER header (SEQUENCE, x, y, hash and the header of the
// ciphertext OCTET STRING, lengths of up to 8 bytes) on ECC512.
inline constexpr std::size_t kMaxCipherHeadLength = 188;
// A length that is not known (yet): standard input before its end.
inline constexpr std::uint64_t kCipherLengthUnknown = UINT64_MAX;

// One way of reading a byte string as a ciphertext. Offsets count from the
// string's first byte.
struct CipherReading {
  CipherLayout layout = CipherLayout::kC1C2C3;
  // Raw layouts: C1 is written as 04 || x || y (true) or as x || y (false).
  // Always false for der, which has no 04.
  bool c1_prefixed = false;
  // Whether C1 is a point of the curve (Curve::check_point).
  bool c1_on_curve = false;
  // C1 as the point octet string 04 || x || y (point_length() bytes), x and
  // y left-padded to w bytes.
  std::uint8_t c1[1 + 2 * kMaxCurveWidth] = {};
  std::size_t c1_length = 0;
  // C2: |c2_length| bytes from |c2_offset|. With an unknown total length the
  // end of a raw reading is not known: c2_length and, for c1c2c3,
  // c3_offset are kCipherLengthUnknown.
  std::uint64_t c2_offset = 0;
  std::uint64_t c2_length = 0;
  // C3: kCipherC3Length bytes from |c3_offset|.
  std::uint64_t c3_offset = 0;
  // The whole ciphertext's length under this reading: the total given, or
  // for der the length its SEQUENCE declares (which may differ from an
  // unknown total; the caller checks it at the end).
  std::uint64_t length = 0;
};

// cipher_readings lists the readings of a ciphertext whose first |headLength|
// bytes are at |head| and whose whole length is |totalLength| (or
// kCipherLengthUnknown). The head must hold the whole ciphertext or at least
// kMaxCipherHeadLength bytes of it. The list holds, in this order:
//   - der, when the bytes begin with a strict DER SM2Cipher SEQUENCE whose x
//     and y fit in w bytes, whose hash is 32 bytes and whose ciphertext is
//     not empty, and (total known) nothing follows it;
//   - c1c2c3 and c1c3c2 with C1 as 04 || x || y, when the first byte is 04;
//   - c1c2c3 and c1c3c2 with C1 as x || y;
// raw readings only when C2 has at least one byte (total known) or the head
// holds at least C1 and 33 more bytes (total unknown). Readings whose C1 is
// off the curve are listed too, with c1_on_curve false. An empty list: no
// structure fits (too short, a null head).
std::vector<CipherReading> cipher_readings(const Curve& curve, const std::uint8_t* head,
                                           std::size_t headLength, std::uint64_t totalLength);

// The same for a ciphertext held whole in memory.
inline std::vector<CipherReading> cipher_readings(const Curve& curve, ByteView cipher) {
  return cipher_readings(curve, cipher.data(), cipher.size(), cipher.size());
}

// encode_cipher_head writes what comes before C2 in |layout| into |out|
// (kMaxCipherHeadLength bytes of room) and returns its length:
//   c1c2c3  C1 (04 || x || y, or x || y when !c1Prefixed);
//   c1c3c2  C1, then the 32 bytes of C3;
//   der     the SEQUENCE's header, x, y, the hash and the header of the
//           ciphertext OCTET STRING of |c2Length| bytes.
// What follows C2 is C3 for c1c2c3 and nothing otherwise. |c1| is the point
// octet string 04 || x || y (point_length() bytes). |c3| may be null for
// c1c2c3. c1Prefixed is ignored for der. Returns 0 with nothing written for
// a null |c1| or |out|, a |c1| not beginning with 04, a null |c3| where it is
// needed, or a |c2Length| of 0.
std::size_t encode_cipher_head(const Curve& curve, CipherLayout layout, bool c1Prefixed,
                               const std::uint8_t* c1, const std::uint8_t* c3,
                               std::uint64_t c2Length, std::uint8_t* out);

// What decryption found for one candidate reading.
struct CipherOutcome {
  bool c3_matched = false;
};

// The reading to take among decrypted candidates.
struct CipherChoice {
  enum Kind {
    kChosen,  // |index| is the reading to use
    kNoneMatched,
    kAmbiguous,  // two readings matched and gave different plaintexts
  } kind = kNoneMatched;
  std::size_t index = 0;
};

// choose_cipher_reading takes the one candidate whose C3 matched. When
// several matched, |samePlaintext(i, j)| tells whether candidates i and j gave
// the same plaintext: if all did they are one answer (the first is chosen),
// otherwise the choice is ambiguous and no plaintext may be released. It is
// asked only then, which for readings of real ciphertexts is never: that two
// readings' C3 both match takes a collision of the digest.
CipherChoice choose_cipher_reading(
    View<CipherOutcome> outcomes,
    const std::function<bool(std::size_t, std::size_t)>& samePlaintext);

}  // namespace lumetra
