/*
 * Reads and writes DER tag-length-value elements over raw byte ranges, and checks whole encodings
 * against the strict rules. Decoding rests on prefix_problem, which judges the identifier and
 * length octets, and header_problem, which adds the test that the contents fit. Both give null for
 * success and a literal text for a refusal; the readers reduce that to a bool, while
 * strict_problem passes the text on. Elements point into the input and copy nothing, so the input
 * must outlive them. The writers append to a vector and need the content length before the
 * contents.
 */
#include "Lumetra/der.h"

namespace lumetra::der {
namespace {

constexpr std::uint8_t kConstructed = 0x20;
constexpr std::uint8_t kClassMask = 0xC0;
constexpr std::uint8_t kUniversal = 0x00;
constexpr std::uint8_t kBoolean = 0x01;
constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kBitString = 0x03;
constexpr std::uint8_t kNull = 0x05;
constexpr std::uint8_t kObjectIdentifier = 0x06;
constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kSet = 0x31;
// Bounds the recursion of elements_problem: 32 nested constructed elements pass, a 33rd is refused
// even when empty.
constexpr int kMaxDepth = 32;

// Why the identifier and length octets at |p| cannot be read; null when they
// can, with |p| moved past them. The contents need not be there.
const char* prefix_problem(const std::uint8_t*& p, const std::uint8_t* end, std::uint8_t* tag,
                           std::uint64_t* length) {
  if (end - p < 2) return "a structure cut short";
  // Work on a copy, so that every refusal below leaves the caller's |p| where it was.
  const std::uint8_t* q = p;
  const std::uint8_t identifier = *q++;
  if ((identifier & 0x1F) == 0x1F) return "a high tag number";
  const std::uint8_t first = *q++;
  std::uint64_t value = first;
  if (first == 0x80) return "an indefinite length";
  if (first > 0x80) {
    const std::size_t n = first & 0x7F;
    // Eight octets are what the 64-bit |value| can hold without losing high bits in the shift
    // below.
    if (n > 8) return "a length of more than 8 octets";
    if (static_cast<std::size_t>(end - q) < n) return "a structure cut short";
    if (*q == 0) return "a length not in its shortest form";
    // For 82 01 00, n is 2 and the value grows from 1 to 256.
    value = 0;
    for (std::size_t i = 0; i < n; ++i) value = (value << 8) | *q++;
    // 81 7F is refused, since 7F alone says the same; 81 80 is the smallest long form accepted.
    if (value < 0x80) return "a length not in its shortest form";
  }
  *tag = identifier;
  *length = value;
  p = q;
  return nullptr;
}

// Why the header at |p| cannot be read; null when it can.
const char* header_problem(const std::uint8_t* p, const std::uint8_t* end, Element* element,
                           const std::uint8_t** contents) {
  const std::uint8_t* const start = p;
  std::uint8_t tag = 0;
  std::uint64_t length = 0;
  if (const char* problem = prefix_problem(p, end, &tag, &length)) return problem;
  // |p| is already past the header here, so end - p counts content bytes. Comparing in 64 bits
  // comes before the narrowing to size_t below.
  if (length > static_cast<std::uint64_t>(end - p)) return "a length past the end of the data";
  element->tag = tag;
  element->contents = p;
  element->length = static_cast<std::size_t>(length);
  element->encoding = start;
  element->encoding_length = static_cast<std::size_t>(p - start) + element->length;
  *contents = p;
  return nullptr;
}

// Expects an element whose tag is universal and primitive; types without a case here pass
// unchecked.
const char* primitive_problem(const Element& e) {
  const std::uint8_t* v = e.contents;
  const std::size_t n = e.length;
  switch (e.tag) {
    case kBoolean:
      if (n != 1 || (v[0] != 0x00 && v[0] != 0xFF)) return "a BOOLEAN that is not 00 or FF";
      return nullptr;
    case kInteger:
      if (n == 0) return "an empty INTEGER";
      // The first nine bits may not all be equal: 00 7F is refused, while 00 80 (128) needs its
      // zero octet to stay positive.
      if (n > 1 && ((v[0] == 0x00 && (v[1] & 0x80) == 0) || (v[0] == 0xFF && (v[1] & 0x80) != 0))) {
        return "an INTEGER not in its shortest form";
      }
      return nullptr;
    case kBitString: {
      if (n == 0 || v[0] > 7 || (n == 1 && v[0] != 0))
        return "a BIT STRING with a bad unused-bits octet";
      // Three unused bits give the mask 0x07. With n == 1 the octet tested is the count itself,
      // already known to be 0.
      const std::uint8_t unused_mask = static_cast<std::uint8_t>((1u << v[0]) - 1);
      if ((v[n - 1] & unused_mask) != 0) return "a BIT STRING whose unused bits are not zero";
      return nullptr;
    }
    case kNull:
      return n == 0 ? nullptr : "a NULL with contents";
    case kObjectIdentifier:
      // Bit 8 set on the last octet would announce a continuation that is not there.
      if (n == 0 || (v[n - 1] & 0x80) != 0) return "a damaged OBJECT IDENTIFIER";
      for (std::size_t i = 0; i < n; ++i) {
        // A sub-identifier starts at the first octet or after one without
        // bit 8; it may not start with 0x80 (a leading zero group).
        if ((i == 0 || (v[i - 1] & 0x80) == 0) && v[i] == 0x80) {
          return "an OBJECT IDENTIFIER not in its shortest form";
        }
      }
      return nullptr;
    default:
      return nullptr;
  }
}

// Why the elements filling [p, end) are not strict DER; null when they are.
const char* elements_problem(const std::uint8_t* p, const std::uint8_t* end, int depth) {
  if (depth > kMaxDepth) return "nesting deeper than 32 levels";
  // Each pass consumes at least the two header octets and header_problem keeps the contents within
  // |end|, so |p| meets |end| exactly.
  while (p != end) {
    Element e;
    const std::uint8_t* contents = nullptr;
    if (const char* problem = header_problem(p, end, &e, &contents)) return problem;
    if (e.tag == 0x00) return "an end-of-contents marker";
    if ((e.tag & kConstructed) != 0) {
      // Other classes, such as a context tag 0xA0, may be constructed and are still descended
      // into.
      if ((e.tag & kClassMask) == kUniversal && e.tag != kSequence && e.tag != kSet) {
        return "a constructed string";
      }
      if (const char* problem = elements_problem(contents, contents + e.length, depth + 1)) {
        return problem;
      }
    } else if ((e.tag & kClassMask) == kUniversal) {
      if (const char* problem = primitive_problem(e)) return problem;
    }
    p = contents + e.length;
  }
  return nullptr;
}

}  // namespace

bool read_header(const std::uint8_t*& p, const std::uint8_t* end, std::uint8_t* tag,
                 std::uint64_t* length) {
  if (p == nullptr || end < p || tag == nullptr || length == nullptr) return false;
  return prefix_problem(p, end, tag, length) == nullptr;
}

bool read_element(const std::uint8_t*& p, const std::uint8_t* end, Element* element) {
  if (p == nullptr || end < p || element == nullptr) return false;
  const std::uint8_t* contents = nullptr;
  Element e;
  if (header_problem(p, end, &e, &contents) != nullptr) return false;
  *element = e;
  p = contents + e.length;
  return true;
}

const char* strict_problem(const std::uint8_t* der, std::size_t length) {
  if (der == nullptr || length == 0) return "no data";
  const std::uint8_t* p = der;
  const std::uint8_t* end = der + length;
  Element outer;
  const std::uint8_t* contents = nullptr;
  if (const char* problem = header_problem(p, end, &outer, &contents)) return problem;
  if (contents + outer.length != end) return "bytes after the structure";
  // Starts again at |der|, not at the contents, so the outer element itself meets the tag and
  // primitive checks too.
  return elements_problem(der, end, 0);
}

bool Reader::read(std::uint8_t tag, Element* element) {
  // Advance a copy: a tag mismatch is found only after the element has been read, and must not
  // move the reader.
  const std::uint8_t* p = p_;
  Element e;
  if (p == nullptr || !read_element(p, end_, &e) || e.tag != tag) return false;
  if (element != nullptr) *element = e;
  p_ = p;
  return true;
}

bool read_whole(const std::uint8_t* der, std::size_t length, std::uint8_t tag, Element* element) {
  if (der == nullptr) return false;
  Reader reader(der, length);
  return reader.read(tag, element) && reader.empty();
}

std::size_t header_length(std::size_t length) {
  std::size_t n = 2;
  if (length >= 0x80) {
    // One more octet for each significant byte of the length: 256 takes two, so the header is 4
    // octets.
    for (std::size_t v = length; v != 0; v >>= 8) ++n;
  }
  return n;
}

void append_header(std::vector<std::uint8_t>* out, std::uint8_t tag, std::size_t length) {
  out->push_back(tag);
  if (length < 0x80) {
    out->push_back(static_cast<std::uint8_t>(length));
    return;
  }
  std::uint8_t bytes[sizeof(std::size_t)] = {};
  std::size_t n = 0;
  // Collected lowest byte first and written out in reverse: 256 is stored as 00 01 and appended as
  // 82 01 00.
  for (std::size_t v = length; v != 0; v >>= 8) bytes[n++] = static_cast<std::uint8_t>(v);
  out->push_back(static_cast<std::uint8_t>(0x80 | n));
  while (n > 0) out->push_back(bytes[--n]);
}

void append_element(std::vector<std::uint8_t>* out, std::uint8_t tag, const std::uint8_t* contents,
                    std::size_t length) {
  append_header(out, tag, length);
  if (length > 0) out->insert(out->end(), contents, contents + length);
}

}  // namespace lumetra::der
