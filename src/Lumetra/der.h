// Strict DER (X.690, 10): the check that an encoding is the one DER allows
// and nothing looser, for structures read from other tools' files before a
// decoder that accepts BER sees them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumetra::der {

// One TLV: its identifier octet and its contents.
struct Element {
  std::uint8_t tag = 0;
  const std::uint8_t* contents = nullptr;
  std::size_t length = 0;
};

// read_element reads one TLV at |p| (before |end|) and moves |p| past it.
// False, with |p| unchanged, when the identifier has a high tag number (key
// files and signed objects use none), when the length is indefinite (0x80),
// not in its shortest form (a long form below 128 or with a leading zero
// octet), longer than 8 octets, or runs past |end|.
bool read_element(const std::uint8_t*& p, const std::uint8_t* end, Element* element);

// strict_problem returns null when the |length| bytes at |der| are exactly one
// DER element (nothing after it), every element inside its constructed
// encodings read as read_element does, and the primitive encodings DER pins
// down are in their one form: INTEGER minimal and not empty, BOOLEAN 00 or
// FF, NULL empty, BIT STRING with 0 to 7 unused bits that are zero, OBJECT
// IDENTIFIER with minimal sub-identifiers; universal types other than
// SEQUENCE and SET are primitive. Otherwise a short text for a message ("an
// indefinite length", "bytes after the structure", ...). Nesting deeper than
// 32 levels is refused.
const char* strict_problem(const std::uint8_t* der, std::size_t length);

}  // namespace lumetra::der
