// Hexadecimal text <-> bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Lumetra/result_code.h"

// Hex_Decode decodes |length| hex digits (either case) from |text| into
// |length| / 2 bytes at |out|, which the caller sizes. Returns RC_BAD_ARGUMENT
// for a missing pointer, an odd length, or a non-hex character (bytes decoded
// before that character stay written); RC_OK otherwise. A zero length writes
// nothing.
ResultCode Hex_Decode(const char* text, std::size_t length, std::uint8_t* out);

// Hex_DecodeLoose decodes character pairs without validating them (an odd last
// character is ignored). It stores n = length / 2 into |*capacity|; when n
// exceeds the capacity passed in it returns -1 and writes nothing. With |out|
// null it is a size query and returns 0. Otherwise it writes n bytes and
// returns 0.
int Hex_DecodeLoose(const char* text, std::size_t length, std::uint8_t* out, std::size_t* capacity);

// Hex_Encode writes |count| bytes as 2 * count upper-case hex digits plus a
// terminating zero. |*capacity| is the size of |out| in characters, the
// terminating zero included. On success (or a size query with |out| null, which
// stores 2 * count + 1) it returns 0 and stores 2 * count, the digits written.
// When 2 * count + 1 characters do not fit it returns -1, stores 2 * count + 1
// and writes nothing.
int Hex_Encode(const std::uint8_t* data, std::size_t count, char* out, std::size_t* capacity);

// HexStream is the state of an incremental decoder of hex text that arrives in
// pieces: the text read so far need not be kept. White space (space, tab, line
// feed, carriage return, vertical tab, form feed) anywhere is skipped; every
// other character must be a hex digit of either case. Decoding the pieces one
// after the other gives the bytes Hex_Decode gives for the whole text without
// its white space, and refuses exactly the texts it refuses. The caller owns
// the state; it holds nothing to release.
struct HexStream {
  std::uint64_t offset;  // characters read so far, white space included; after
                         // a refusal, the offset of the refused character
  std::uint64_t digits;  // hex digits read so far
  int high;              // the value of a digit waiting for its pair, or -1
  bool failed;           // a character was refused; the stream is finished
};

// Hex_StreamInit prepares |*state| for a new text.
void Hex_StreamInit(HexStream* state);

// Hex_StreamUpdate decodes the next |length| characters of the text into
// |out|, which holds at least (length + 1) / 2 bytes, and stores the number of
// bytes written in |*written|. A digit without its pair at the end of a piece
// waits for the next one. Returns RC_OK, or RC_BAD_ARGUMENT for a missing
// pointer, a state that already failed, or a character that is neither a hex
// digit nor white space: then |state->offset| is that character's offset in
// the whole text (the one at text[state->offset - offset before the call]),
// and the bytes before it are written and counted in |*written|.
ResultCode Hex_StreamUpdate(HexStream* state, const char* text, std::size_t length,
                            std::uint8_t* out, std::size_t* written);

// Hex_StreamFinal ends the text: RC_OK when it held an even number of digits
// (none is fine) and nothing was refused, RC_BAD_ARGUMENT otherwise (an odd
// count leaves one digit that no byte took; |state->digits| says how many).
ResultCode Hex_StreamFinal(const HexStream* state);

namespace lumetra {

// What read_hex_text found in a text.
struct HexText {
  enum class Kind {
    NotHex,     // a byte that is neither a hex digit nor white space, or no digit at all
    OddDigits,  // hex digits and white space only, but an odd number of digits
    Bytes,      // |bytes| holds what the digits spell
  };
  Kind kind = Kind::NotHex;
  std::uint64_t digits = 0;  // the hex digits counted (OddDigits, Bytes)
  std::vector<std::uint8_t> bytes;
};

// read_hex_text reads the |length| bytes at |data| as hex text that may be
// wrapped: white space (spaces, tabs, line ends) anywhere is skipped, digits
// of either case. The bytes are made in one allocation (no copy is left
// behind by a reallocation) and wiped when the text is refused.
HexText read_hex_text(const std::uint8_t* data, std::size_t length);

}  // namespace lumetra
