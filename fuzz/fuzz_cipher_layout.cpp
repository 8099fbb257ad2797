// The structural readings of a ciphertext (Lumetra/cipher_layout.h) on both
// curves, over arbitrary bytes:
//  - every reading stays within the input and has the geometry of its layout
//    (C2 not empty; C3 32 bytes at the end for c1c2c3, before C2 otherwise;
//    nothing after C2 for c1c3c2 and der);
//  - every reading re-encodes to the input: the head its layout writes for its
//    C1 form, C1, C3 and C2 length is the input up to C2, and C2 and the tail
//    follow as the reading says;
//  - its C1 is a point octet string, and c1_on_curve is the curve's own check;
//  - the readings of the head alone (kMaxCipherHeadLength bytes, the whole
//    length given) are those of the whole input, and with the length unknown
//    a DER reading is still found (no reading needs bytes beyond the head);
//  - the input is read through a buffer of its exact size, so that the address
//    sanitizer reports any read beyond it.
// The first input byte chooses the curve (bit 0); the rest is the ciphertext.
#include "Lumetra/cipher_layout.h"
#include "fuzz_support.h"

using namespace lumetra::fuzz;
using lumetra::CipherLayout;
using lumetra::CipherReading;

namespace {

bool same_reading(const CipherReading& a, const CipherReading& b) {
  return a.layout == b.layout && a.c1_prefixed == b.c1_prefixed && a.c1_on_curve == b.c1_on_curve &&
         a.c1_length == b.c1_length && std::memcmp(a.c1, b.c1, a.c1_length) == 0 &&
         a.c2_offset == b.c2_offset && a.c2_length == b.c2_length && a.c3_offset == b.c3_offset &&
         a.length == b.length;
}

void check_reading(const Curve& curve, ByteView input, const CipherReading& r) {
  const std::uint64_t size = input.size();
  constexpr std::uint64_t kC3 = lumetra::kCipherC3Length;
  FUZZ_CHECK(r.length == size);
  FUZZ_CHECK(r.c1_length == curve.point_length() && r.c1[0] == 0x04);
  FUZZ_CHECK(r.c1_on_curve == curve.check_point(r.c1));
  FUZZ_CHECK(r.c2_length >= 1 && r.c2_offset <= size && r.c2_length <= size - r.c2_offset);
  FUZZ_CHECK(r.c3_offset <= size && kC3 <= size - r.c3_offset);
  if (r.layout == CipherLayout::kC1C2C3) {
    FUZZ_CHECK(r.c2_offset + r.c2_length == r.c3_offset && r.c3_offset + kC3 == size);
  } else {
    FUZZ_CHECK(r.c3_offset + kC3 <= r.c2_offset && r.c2_offset + r.c2_length == size);
  }
  if (r.layout == CipherLayout::kDer) FUZZ_CHECK(!r.c1_prefixed);

  std::uint8_t head[lumetra::kMaxCipherHeadLength];
  const std::size_t n = lumetra::encode_cipher_head(*curve.facade, r.layout, r.c1_prefixed, r.c1,
                                                    input.data() + r.c3_offset, r.c2_length, head);
  FUZZ_CHECK(n == r.c2_offset);
  FUZZ_CHECK(std::memcmp(head, input.data(), n) == 0);
}

void readings_of(const Curve& curve, ByteView input) {
  const auto copy = exact_copy(input);
  const std::vector<CipherReading> whole =
      lumetra::cipher_readings(*curve.facade, copy.get(), input.size(), input.size());
  for (const CipherReading& r : whole) check_reading(curve, input, r);

  // The head alone, at its own exact size.
  const std::size_t head_length = std::min(input.size(), lumetra::kMaxCipherHeadLength);
  const auto head = exact_copy(input.first(head_length));
  const std::vector<CipherReading> from_head =
      lumetra::cipher_readings(*curve.facade, head.get(), head_length, input.size());
  FUZZ_CHECK(from_head.size() == whole.size());
  for (std::size_t i = 0; i < whole.size(); ++i) {
    FUZZ_CHECK(same_reading(whole[i], from_head[i]));
  }

  // With the length unknown, the DER reading declares the length it has.
  const std::vector<CipherReading> unknown = lumetra::cipher_readings(
      *curve.facade, head.get(), head_length, lumetra::kCipherLengthUnknown);
  for (const CipherReading& r : whole) {
    if (r.layout != CipherLayout::kDer) continue;
    FUZZ_CHECK(!unknown.empty() && same_reading(unknown.front(), r));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputScope scope;
  if (size < 1) return 0;
  readings_of(kCurves[data[0] & 1], ByteView(data + 1, size - 1));
  return 0;
}
