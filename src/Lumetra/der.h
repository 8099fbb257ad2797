// Strict DER (X.690, 10): one reader and one writer for the structures the
// library takes apart by hand (signed objects, key files), and the check that
// an encoding is the one DER allows and nothing looser, for structures read
// from other tools' files before a decoder that accepts BER sees them.
//
// Every length is definite and in its shortest form; a structure is all of
// its input, with nothing after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumetra::der {

// One TLV: its identifier octet and its contents.
struct Element {
  std::uint8_t tag = 0;
  const std::uint8_t* contents = nullptr;
  std::size_t length = 0;
  // The whole TLV, identifier and length octets included, as in the input.
  const std::uint8_t* encoding = nullptr;
  std::size_t encoding_length = 0;
};

// Universal tags that the hand parsers read.
constexpr std::uint8_t kTagInteger = 0x02;
constexpr std::uint8_t kTagBitString = 0x03;
constexpr std::uint8_t kTagOctetString = 0x04;
constexpr std::uint8_t kTagNull = 0x05;
constexpr std::uint8_t kTagObjectIdentifier = 0x06;
constexpr std::uint8_t kTagSequence = 0x30;
constexpr std::uint8_t kTagSet = 0x31;

// read_element reads one TLV at |p| (before |end|) and moves |p| past it.
// False, with |p| unchanged, when the identifier has a high tag number (key
// files and signed objects use none), when the length is indefinite (0x80),
// not in its shortest form (a long form below 128 or with a leading zero
// octet), longer than 8 octets, or runs past |end|.
bool read_element(const std::uint8_t*& p, const std::uint8_t* end, Element* element);

// read_header reads the identifier and length octets at |p| (before |end|)
// by the rules of read_element, without asking for the contents to be there
// (the head of an input that goes on), and moves |p| past them. False, with
// |p| unchanged, when read_element would refuse them.
bool read_header(const std::uint8_t*& p, const std::uint8_t* end, std::uint8_t* tag,
                 std::uint64_t* length);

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

// Reader walks the elements that fill a byte range, one read_element at a
// time. A failed read leaves the reader where it was.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t length) : p_(data), end_(data + length) {}
  // The contents of |element| as a reader of their own.
  explicit Reader(const Element& element)
      : p_(element.contents), end_(element.contents + element.length) {}

  bool empty() const { return p_ == end_; }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }

  // read reads the next element whatever its tag; false when read_element
  // refuses it or nothing is left.
  bool read(Element* element) { return p_ != nullptr && read_element(p_, end_, element); }
  // read reads the next element and requires its identifier octet to be
  // |tag|; false (and the reader unmoved) otherwise.
  bool read(std::uint8_t tag, Element* element);

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// read_whole reads |length| bytes at |der| as exactly one element with the
// identifier |tag|: false when read_element refuses it, the tag differs or
// any byte follows it.
bool read_whole(const std::uint8_t* der, std::size_t length, std::uint8_t tag, Element* element);

// append_header appends the identifier |tag| and the shortest length octets
// of |length| contents to |out|.
void append_header(std::vector<std::uint8_t>* out, std::uint8_t tag, std::size_t length);

// header_length is the number of octets append_header writes for |length|
// contents.
std::size_t header_length(std::size_t length);

// append_element appends the TLV of |tag| over the |length| bytes at
// |contents|.
void append_element(std::vector<std::uint8_t>* out, std::uint8_t tag, const std::uint8_t* contents,
                    std::size_t length);

}  // namespace lumetra::der
