// Ciphertext layouts: the structural readings of a byte string and the head
// (everything before C2) of each layout.
#include "Lumetra/cipher_layout.h"

#include <algorithm>
#include <cstring>

#include "Lumetra/curve_types.h"
#include "Lumetra/der.h"

namespace lumetra {

namespace {

// Lists the ways a ciphertext's first bytes can be split into C1, C2 and C3, writes the bytes that
// precede C2, and settles which decrypted candidate counts. Parsing goes through a bounds-checked
// cursor for DER and through plain offset arithmetic for the raw layouts; both fill the same
// reading record, with C1 normalized to 04 || x || y. The caller decrypts the listed candidates,
// then passes the outcomes to the chooser. No state is kept between calls. The assertion ties the
// record's C1 buffer to the widest curve, because coordinates are copied into it without a further
// size check.
static_assert(sizeof(CipherReading{}.c1) == 1 + 2 * kMaxCurveWidth);

constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kOctetString = 0x04;
constexpr std::uint8_t kPointPrefix = 0x04;

// The SM2Cipher fields over the bytes [p, end), read by the rules of
// Lumetra/der.h; every read checks the bounds.
class DerReader {
 public:
  DerReader(const std::uint8_t* p, const std::uint8_t* end) : p_(p), end_(end) {}

  std::size_t position(const std::uint8_t* base) const {
    return static_cast<std::size_t>(p_ - base);
  }

  // A tag and a definite length in its shortest form (Lumetra/der.h).
  bool header(std::uint8_t tag, std::uint64_t* length) {
    // Reads through a copy, so p_ moves only when the tag is the expected one. The declared length
    // is not compared with the bytes left here: the SEQUENCE and C2 may run past the head, so
    // callers that need the content check it themselves.
    const std::uint8_t* p = p_;
    std::uint8_t found = 0;
    if (!der::read_header(p, end_, &found, length) || found != tag) return false;
    p_ = p;
    return true;
  }

  // A non-negative minimal INTEGER of at most |width| bytes of value, written
  // left-padded into |out| (|width| bytes).
  bool coordinate(std::size_t width, std::uint8_t* out) {
    std::uint64_t length = 0;
    // The length is compared with the bytes left while still 64 bits wide, so the later narrowing
    // to size_t loses nothing and v[0] exists.
    if (!header(kInteger, &length) || length == 0 ||
        length > static_cast<std::uint64_t>(end_ - p_)) {
      return false;
    }
    const std::uint8_t* v = p_;
    std::size_t n = static_cast<std::size_t>(length);
    if (v[0] & 0x80) return false;                               // negative
    if (n > 1 && v[0] == 0 && (v[1] & 0x80) == 0) return false;  // not minimal
    p_ += n;
    // A 32-byte value with its top bit set arrives as 33 bytes and is back to 32 here, so the
    // width test must follow this step. The value 0 arrives as one 00 byte, leaves n = 0, and
    // |out| becomes all zeros.
    if (v[0] == 0) {  // the sign byte, or the value 0
      ++v;
      --n;
    }
    if (n > width) return false;
    std::memset(out, 0, width - n);
    std::memcpy(out + (width - n), v, n);
    return true;
  }

  void skip(std::size_t n) { p_ += n; }
  std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// The DER reading of the head, if the bytes begin with an SM2Cipher SEQUENCE.
bool read_der(const Curve& curve, const std::uint8_t* head, std::size_t headLength,
              CipherReading* r) {
  const std::size_t w = curve.width();
  DerReader in(head, head + headLength);
  std::uint64_t sequenceLength = 0;
  if (!in.header(kSequence, &sequenceLength)) return false;
  const std::size_t contentStart = in.position(head);
  // Keeps contentStart + sequenceLength from wrapping and below kCipherLengthUnknown, so a
  // declared length cannot be mistaken for the unknown marker.
  if (sequenceLength > kCipherLengthUnknown - 1 - contentStart) return false;
  r->c1[0] = kPointPrefix;
  if (!in.coordinate(w, r->c1 + 1) || !in.coordinate(w, r->c1 + 1 + w)) return false;
  std::uint64_t hashLength = 0;
  if (!in.header(kOctetString, &hashLength) || hashLength != kCipherC3Length ||
      in.left() < kCipherC3Length) {
    return false;
  }
  r->c3_offset = in.position(head);
  in.skip(kCipherC3Length);
  std::uint64_t c2Length = 0;
  if (!in.header(kOctetString, &c2Length) || c2Length == 0) return false;
  // This is where C2's content begins, which may be the very end of the head. For example, on SM2
  // with two 32-byte INTEGERs and 16 bytes of C2, the content starts at 2 and C2 at 106; the
  // SEQUENCE declares 120, and 120 - 16 = 106 - 2 holds.
  r->c2_offset = in.position(head);
  // The SEQUENCE holds exactly the four fields.
  if (c2Length > sequenceLength || sequenceLength - c2Length != r->c2_offset - contentStart) {
    return false;
  }
  r->layout = CipherLayout::kDer;
  r->c1_prefixed = false;
  r->c1_length = curve.point_length();
  r->c2_length = c2Length;
  r->length = contentStart + sequenceLength;
  return true;
}

// The two raw readings with C1 at the start, |c1Bytes| long (with or without
// the 04), when the head and total length leave room for C3 and some C2.
void add_raw(const Curve& curve, const std::uint8_t* head, std::size_t headLength,
             std::uint64_t total, bool prefixed, std::vector<CipherReading>* out) {
  const std::size_t w = curve.width();
  const std::size_t c1Bytes = prefixed ? curve.point_length() : 2 * w;
  const std::size_t before = c1Bytes + kCipherC3Length;  // C1 and, for c1c3c2, C3
  // With an unknown total, one byte beyond C1 and C3 must already be in the head to show that C2
  // is not empty. With a known total the total proves that, and the head need only reach the end
  // of |before|.
  if (total == kCipherLengthUnknown) {
    if (headLength <= before) return;
  } else if (total <= before || headLength < std::min<std::uint64_t>(total, before)) {
    return;
  }
  CipherReading r;
  r.c1_prefixed = prefixed;
  r.c1_length = curve.point_length();
  r.c1[0] = kPointPrefix;
  std::memcpy(r.c1 + 1, head + (prefixed ? 1 : 0), 2 * w);
  r.c1_on_curve = curve.check_point(r.c1);
  r.length = total;
  const bool known = total != kCipherLengthUnknown;
  // Both raw layouts have the same C2 length. With a prefixed SM2 C1 and a total of 122, |before|
  // is 97 and C2 has 25 bytes: c1c2c3 puts C2 at 65 and C3 at 90, c1c3c2 puts C3 at 65 and C2 at
  // 97.
  r.c2_length = known ? total - before : kCipherLengthUnknown;

  r.layout = CipherLayout::kC1C2C3;
  r.c2_offset = c1Bytes;
  r.c3_offset = known ? total - kCipherC3Length : kCipherLengthUnknown;
  out->push_back(r);

  // The record is reused for the second layout, so C1, its curve test and the lengths carry over;
  // only the layout and the two offsets differ.
  r.layout = CipherLayout::kC1C3C2;
  r.c3_offset = c1Bytes;
  r.c2_offset = before;
  out->push_back(r);
}

// Appends a DER definite length in its shortest form.
std::uint8_t* put_length(std::uint8_t* p, std::uint64_t length) {
  if (length < 0x80) {
    *p++ = static_cast<std::uint8_t>(length);
    return p;
  }
  // Long form: the first byte carries the count of length bytes, then they follow with the highest
  // first. 300 becomes 82 01 2C.
  std::size_t n = 0;
  for (std::uint64_t v = length; v != 0; v >>= 8) ++n;
  *p++ = static_cast<std::uint8_t>(0x80 | n);
  for (std::size_t i = n; i-- > 0;) *p++ = static_cast<std::uint8_t>(length >> (8 * i));
  return p;
}

// Must agree with put_length, since the SEQUENCE length is computed from these sizes before
// anything is written: 1 for 127, 2 for 128, 3 for 300.
std::size_t length_of_length(std::uint64_t length) {
  std::size_t n = 1;
  if (length >= 0x80) {
    for (std::uint64_t v = length; v != 0; v >>= 8) ++n;
  }
  return n;
}

// The minimal INTEGER content of the w-byte big-endian |v|: no leading zero
// bytes, a 00 before a top bit that is set, "00" for zero.
struct IntegerContent {
  std::uint8_t bytes[1 + kMaxCurveWidth];
  std::size_t length;
};
IntegerContent integer_content(const std::uint8_t* v, std::size_t w) {
  IntegerContent c{};
  std::size_t skip = 0;
  while (skip < w && v[skip] == 0) ++skip;
  std::size_t n = 0;
  // The extra 00 keeps a value with its top bit set from reading as negative, and supplies the
  // single content byte that zero needs. The buffer's one byte beyond the curve width is for this
  // case.
  if (skip == w || (v[skip] & 0x80)) c.bytes[n++] = 0;
  std::memcpy(c.bytes + n, v + skip, w - skip);
  c.length = n + (w - skip);
  return c;
}

}  // namespace

std::string_view cipher_layout_name(CipherLayout layout) {
  switch (layout) {
    case CipherLayout::kC1C2C3:
      return "c1c2c3";
    case CipherLayout::kC1C3C2:
      return "c1c3c2";
    case CipherLayout::kDer:
      return "der";
  }
  return "";
}

std::optional<CipherLayout> cipher_layout_by_name(std::string_view name) {
  // Names are matched through cipher_layout_name, so the spelling lives in one place; a new layout
  // must also join this list to be found by name.
  for (CipherLayout l : {CipherLayout::kC1C2C3, CipherLayout::kC1C3C2, CipherLayout::kDer}) {
    if (cipher_layout_name(l) == name) return l;
  }
  return std::nullopt;
}

std::vector<CipherReading> cipher_readings(const Curve& curve, const std::uint8_t* head,
                                           std::size_t headLength, std::uint64_t totalLength) {
  std::vector<CipherReading> out;
  if (head == nullptr || headLength == 0) return out;
  if (totalLength != kCipherLengthUnknown && headLength > totalLength) return out;

  CipherReading der;
  // A declared length that differs from a known total drops only the DER reading; the raw ones are
  // still tried below.
  if (read_der(curve, head, headLength, &der) &&
      (totalLength == kCipherLengthUnknown || der.length == totalLength)) {
    der.c1_on_curve = curve.check_point(der.c1);
    out.push_back(der);
  }
  if (head[0] == kPointPrefix) add_raw(curve, head, headLength, totalLength, true, &out);
  // Tried even when the first byte is 04 or the DER reading fitted, because x itself may begin
  // with any byte. One input can therefore give up to five readings.
  add_raw(curve, head, headLength, totalLength, false, &out);
  return out;
}

std::size_t encode_cipher_head(const Curve& curve, CipherLayout layout, bool c1Prefixed,
                               const std::uint8_t* c1, const std::uint8_t* c3,
                               std::uint64_t c2Length, std::uint8_t* out) {
  const std::size_t w = curve.width();
  if (c1 == nullptr || out == nullptr || c1[0] != kPointPrefix || c2Length == 0) return 0;
  if (layout != CipherLayout::kC1C2C3 && c3 == nullptr) return 0;

  if (layout != CipherLayout::kDer) {
    const std::size_t c1Bytes = c1Prefixed ? curve.point_length() : 2 * w;
    std::memcpy(out, c1 + (c1Prefixed ? 0 : 1), c1Bytes);
    // Returns before C3 is touched: in this layout it follows C2, and |c3| may be null.
    if (layout == CipherLayout::kC1C2C3) return c1Bytes;
    std::memcpy(out + c1Bytes, c3, kCipherC3Length);
    return c1Bytes + kCipherC3Length;
  }

  const IntegerContent x = integer_content(c1 + 1, w);
  const IntegerContent y = integer_content(c1 + 1 + w, w);
  // Counts everything inside the SEQUENCE except C2's content. At most, on ECC512, this is 67 + 67
  // + 34 + 10 = 178 bytes; a 10-byte SEQUENCE header brings the head to kMaxCipherHeadLength, 188.
  const std::uint64_t fields = (1 + length_of_length(x.length) + x.length) +
                               (1 + length_of_length(y.length) + y.length) + (2 + kCipherC3Length) +
                               (1 + length_of_length(c2Length));
  // The 10 covers the largest SEQUENCE header, a tag and up to nine length bytes, so neither the
  // sum below nor the whole ciphertext's length can wrap. The refusal comes before the first
  // write.
  if (c2Length > kCipherLengthUnknown - fields - 10) return 0;
  std::uint8_t* p = out;
  *p++ = kSequence;
  p = put_length(p, fields + c2Length);
  for (const IntegerContent* v : {&x, &y}) {
    *p++ = kInteger;
    p = put_length(p, v->length);
    std::memcpy(p, v->bytes, v->length);
    p += v->length;
  }
  *p++ = kOctetString;
  p = put_length(p, kCipherC3Length);
  std::memcpy(p, c3, kCipherC3Length);
  p += kCipherC3Length;
  *p++ = kOctetString;
  p = put_length(p, c2Length);
  return static_cast<std::size_t>(p - out);
}

CipherChoice choose_cipher_reading(
    View<CipherOutcome> outcomes,
    const std::function<bool(std::size_t, std::size_t)>& samePlaintext) {
  CipherChoice choice;
  bool found = false;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (!outcomes[i].c3_matched) continue;
    if (!found) {
      found = true;
      choice = {CipherChoice::kChosen, i};
    } else if (!samePlaintext || !samePlaintext(choice.index, i)) {
      return {CipherChoice::kAmbiguous, 0};
    }
  }
  // With no match this is still the default, kNoneMatched.
  return choice;
}

}  // namespace lumetra
