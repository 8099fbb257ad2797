// The point decoders of both curves on arbitrary octet strings:
//  - even or empty lengths and unknown tags are refused as bad arguments;
//  - a compressed string that decodes gives a point of the curve whose y has
//    the parity the tag names;
//  - a point that decodes and lies on the curve survives the round trip
//    through its uncompressed and compressed encodings, and the point check
//    accepts its uncompressed form;
//  - at the uncompressed length the point check agrees with decoding plus the
//    curve equation;
//  - a point that decodes was written with coordinates below p (a coordinate
//    c + p would be a second encoding of c); one that is not is refused as a
//    bad argument;
//  - the decoder leaves nothing in OpenSSL's error queue.
#include "fuzz_support.h"

using namespace lumetra::fuzz;

namespace {

Bytes encode_point(const Curve& curve, const EC_POINT* p, point_conversion_form_t form,
                   BN_CTX* ctx) {
  Bytes out(curve.point_length());
  const std::size_t n = EC_POINT_point2oct(curve.group(), p, form, out.data(), out.size(), ctx);
  FUZZ_CHECK(n > 0);
  out.resize(n);
  return out;
}

void decode_on(const Curve& curve, ByteView octets) {
  const EC_GROUP* group = curve.group();
  BnCtxPtr ctx(BN_CTX_new());
  PointPtr point(EC_POINT_new(group));
  FUZZ_CHECK(ctx && point);
  const auto copy = exact_copy(octets);
  ERR_clear_error();
  const ResultCode rc = curve.octets_to_point(octets.size(), ctx.get(), copy.get(), point.get());
  FUZZ_CHECK(rc == RC_OK || rc == RC_BAD_ARGUMENT || rc == RC_FAILED);
  FUZZ_CHECK(error_queue_empty());

  const std::uint8_t tag = octets.empty() ? 0 : octets[0];
  const bool known_tag = tag == 2 || tag == 3 || tag == 4 || tag == 6 || tag == 7;
  if (octets.empty() || octets.size() % 2 == 0 || !known_tag) FUZZ_CHECK(rc == RC_BAD_ARGUMENT);

  // The coordinates as written, when the length and tag give them.
  if (!octets.empty() && octets.size() % 2 == 1 && known_tag) {
    const bool compressed = tag == 2 || tag == 3;
    const std::size_t c = compressed ? octets.size() - 1 : (octets.size() - 1) / 2;
    if (c <= curve.width()) {
      const BIGNUM* p = EC_GROUP_get0_field(group);
      BnPtr x(BN_bin2bn(octets.data() + 1, static_cast<int>(c), nullptr));
      BnPtr y(compressed ? BN_new()
                         : BN_bin2bn(octets.data() + 1 + c, static_cast<int>(c), nullptr));
      FUZZ_CHECK(p && x && y);
      const bool below_p = BN_cmp(x.get(), p) < 0 && BN_cmp(y.get(), p) < 0;
      if (rc == RC_OK) FUZZ_CHECK(below_p);
      if (!below_p) FUZZ_CHECK(rc == RC_BAD_ARGUMENT);
    }
  }
  if (rc != RC_OK) return;

  const bool on_curve = EC_POINT_is_on_curve(group, point.get(), ctx.get()) == 1;
  if (tag == 2 || tag == 3) {
    FUZZ_CHECK(on_curve);
    BnPtr y(BN_new());
    FUZZ_CHECK(EC_POINT_get_affine_coordinates(group, point.get(), nullptr, y.get(), ctx.get()) ==
               1);
    FUZZ_CHECK(BN_is_odd(y.get()) == (tag == 3 ? 1 : 0));
  }
  if (octets.size() == curve.point_length()) {
    FUZZ_CHECK(curve.check_point(copy.get()) == on_curve);
  }
  if (!on_curve || EC_POINT_is_at_infinity(group, point.get())) return;

  for (point_conversion_form_t form :
       {POINT_CONVERSION_UNCOMPRESSED, POINT_CONVERSION_COMPRESSED}) {
    const Bytes encoded = encode_point(curve, point.get(), form, ctx.get());
    PointPtr again(EC_POINT_new(group));
    FUZZ_CHECK(again);
    FUZZ_CHECK(curve.octets_to_point(encoded.size(), ctx.get(), encoded.data(), again.get()) ==
               RC_OK);
    FUZZ_CHECK(EC_POINT_cmp(group, point.get(), again.get(), ctx.get()) == 0);
    if (form == POINT_CONVERSION_UNCOMPRESSED) FUZZ_CHECK(curve.check_point(encoded.data()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputScope scope;
  for (const Curve& curve : kCurves) decode_on(curve, ByteView(data, size));
  return 0;
}
