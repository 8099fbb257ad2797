// The DER signature value decoders and encoders of both curves:
//  - decoding arbitrary bytes gives 0, -1 or -2, and on success two minimal
//    big-endian halves of at most w bytes each, written within w bytes;
//  - decode -> encode -> decode gives the same halves, and the encoder's output
//    is a fixed point (encoding what it decodes to gives it back);
//  - an accepted input is DER: encoding the halves it decodes to gives exactly
//    the input (no BER lengths, no bytes after the value);
//  - the decoder leaves nothing in OpenSSL's error queue;
//  - the first 2w input bytes taken as r || s encode within the longest length
//    and decode to their minimal forms.
#include "fuzz_support.h"

using namespace lumetra::fuzz;

namespace {

struct Halves {
  Bytes r;
  Bytes s;
};

// Decodes into buffers of exactly w bytes each.
int decode(const Curve& curve, ByteView der, Halves* out) {
  const auto copy = exact_copy(der);
  std::unique_ptr<std::uint8_t[]> r(new std::uint8_t[curve.width()]);
  std::unique_ptr<std::uint8_t[]> s(new std::uint8_t[curve.width()]);
  int rLength = -1;
  int sLength = -1;
  ERR_clear_error();
  // The entry point's own codes: 0; -2 for bytes that are not a DER
  // SEQUENCE of two INTEGERs; -1 for an INTEGER that is negative or too long.
  const int rc = curve.decode_signature_der(copy.get(), static_cast<int>(der.size()), r.get(),
                                            &rLength, s.get(), &sLength);
  FUZZ_CHECK(rc == 0 || rc == -1 || rc == -2);
  FUZZ_CHECK(error_queue_empty());
  if (rc != 0) return rc;
  FUZZ_CHECK(rLength >= 0 && static_cast<std::size_t>(rLength) <= curve.width());
  FUZZ_CHECK(sLength >= 0 && static_cast<std::size_t>(sLength) <= curve.width());
  out->r.assign(r.get(), r.get() + rLength);
  out->s.assign(s.get(), s.get() + sLength);
  // Minimal: no leading zero byte.
  FUZZ_CHECK(out->r.empty() || out->r[0] != 0);
  FUZZ_CHECK(out->s.empty() || out->s[0] != 0);
  return 0;
}

// Encodes w-byte halves into a buffer of exactly the longest length.
Bytes encode(const Curve& curve, const Bytes& r, const Bytes& s) {
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[curve.max_signature_der_length()]);
  int length = -1;
  FUZZ_CHECK(curve.encode_signature_der(r.data(), s.data(), out.get(), &length) == 0);
  FUZZ_CHECK(length > 0 && static_cast<std::size_t>(length) <= curve.max_signature_der_length());
  // The size query agrees with the encoding.
  int queried = -1;
  FUZZ_CHECK(curve.encode_signature_der(r.data(), s.data(), nullptr, &queried) == 0);
  FUZZ_CHECK(queried == length);
  return Bytes(out.get(), out.get() + length);
}

Bytes minimal(const Bytes& v) {
  std::size_t i = 0;
  while (i < v.size() && v[i] == 0) ++i;
  return Bytes(v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
}

void round_trip(const Curve& curve, ByteView input) {
  Halves h;
  if (decode(curve, input, &h) == 0) {
    const Bytes der =
        encode(curve, fixed_width(h.r, curve.width()), fixed_width(h.s, curve.width()));
    FUZZ_CHECK(equal(der, input));
    Halves again;
    FUZZ_CHECK(decode(curve, der, &again) == 0);
    FUZZ_CHECK(again.r == h.r && again.s == h.s);
    FUZZ_CHECK(encode(curve, fixed_width(again.r, curve.width()),
                      fixed_width(again.s, curve.width())) == der);
  }

  if (input.size() >= 2 * curve.width()) {
    const Bytes r(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(curve.width()));
    const Bytes s(input.begin() + static_cast<std::ptrdiff_t>(curve.width()),
                  input.begin() + static_cast<std::ptrdiff_t>(2 * curve.width()));
    const Bytes der = encode(curve, r, s);
    Halves back;
    FUZZ_CHECK(decode(curve, der, &back) == 0);
    FUZZ_CHECK(back.r == minimal(r) && back.s == minimal(s));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputScope scope;
  if (size > (1u << 20)) return 0;  // the decoders take an int length
  for (const Curve& curve : kCurves) round_trip(curve, ByteView(data, size));
  return 0;
}
