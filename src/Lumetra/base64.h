// Base64 (RFC 4648, section 4): standard alphabet, "=" padding, no line breaks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Lumetra/result_code.h"

// Base64_Encode writes the encoding of |count| bytes and a terminating zero to
// |out|, which holds 4 * ceil(count / 3) + 1 characters. Returns the number of
// characters written, the terminating zero not counted.
std::size_t Base64_Encode(const std::uint8_t* data, std::size_t count, char* out);

// Base64_Decode decodes |length| characters into |out|, which holds at least
// 3 * (length / 4) bytes. Returns the number of bytes, or -1 for text that is
// not strict Base64 (wrong length, a character outside the alphabet, "=" other
// than in the last two places).
long Base64_Decode(const char* text, std::size_t length, std::uint8_t* out);

// Base64Stream is the state of an incremental Base64 decoder for text that
// arrives in pieces. White space (space, tab, line feed, carriage return,
// vertical tab, form feed) anywhere is skipped, as in text wrapped into lines;
// the other characters must form strict Base64 as Base64_Decode reads it.
// Decoding the pieces one after the other gives the bytes Base64_Decode gives
// for the whole text without its white space, and refuses exactly the texts
// it refuses. The caller owns the state; it holds nothing to release.
struct Base64Stream {
  std::uint64_t offset;   // characters read so far, white space included; after
                          // a refusal, the offset of the refused character
  std::uint8_t group[4];  // the values of the characters of an unfinished group
  unsigned count;         // characters in |group| (0 to 3), "=" included
  unsigned pads;          // "=" in the current group
  bool ended;             // a group with "=" is complete: nothing but white
                          // space may follow
  bool failed;            // a character was refused; the stream is finished
};

// Base64_StreamInit prepares |*state| for a new text.
void Base64_StreamInit(Base64Stream* state);

// Base64_StreamUpdate decodes the next |length| characters into |out|, which
// holds at least 3 * ((length + 3) / 4) bytes, and stores the number of bytes
// written in |*written|. Each group of four characters is decoded as soon as it
// is complete; the characters of an unfinished group wait in the state.
// Returns RC_OK, or RC_BAD_ARGUMENT for a missing pointer, a state that
// already failed, or a character that cannot stand where it is: one outside
// the alphabet, "=" in the first two places of a group, a data character
// after "=" in a group, or anything but white space after the group that
// holds "=". Then |state->offset| is that character's offset in the whole
// text, and the bytes of the groups before it are written and counted in
// |*written|.
ResultCode Base64_StreamUpdate(Base64Stream* state, const char* text, std::size_t length,
                               std::uint8_t* out, std::size_t* written);

// Base64_StreamFinal ends the text: RC_OK when every group is complete (no
// text at all is fine) and nothing was refused; RC_BAD_ARGUMENT otherwise
// (|state->count| characters of a last group are missing their rest).
ResultCode Base64_StreamFinal(const Base64Stream* state);
