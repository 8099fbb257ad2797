// The point checks of both curves on arbitrary strings of the uncompressed
// length (the input cut or zero-padded to 1 + 2w bytes):
//  - a point that passes, re-encoded uncompressed from its decoded coordinates,
//    passes again and decodes to the same point;
//  - its coordinates are below p, and with tag 04 that re-encoding is the
//    input itself (one encoding per point);
//  - a string that fails is one the decoder refuses or whose point is off the
//    curve.
#include "fuzz_support.h"

using namespace lumetra::fuzz;

namespace {

void check_on(const Curve& curve, ByteView input) {
  const EC_GROUP* group = curve.group();
  const std::size_t length = curve.point_length();
  // Exactly the uncompressed length: the check reads that many octets.
  Bytes octets(input.begin(),
               input.begin() + static_cast<std::ptrdiff_t>(std::min(input.size(), length)));
  octets.resize(length, 0);
  const auto copy = exact_copy(octets);
  const bool passes = curve.check_point(copy.get());

  BnCtxPtr ctx(BN_CTX_new());
  PointPtr point(EC_POINT_new(group));
  FUZZ_CHECK(ctx && point);
  const bool decodes = curve.octets_to_point(length, ctx.get(), copy.get(), point.get()) == RC_OK;
  if (!passes) {
    FUZZ_CHECK(!decodes || EC_POINT_is_on_curve(group, point.get(), ctx.get()) != 1);
    return;
  }
  FUZZ_CHECK(decodes);
  FUZZ_CHECK(octets[0] == 4 || octets[0] == 6 || octets[0] == 7);

  Bytes canonical(length);
  FUZZ_CHECK(EC_POINT_point2oct(group, point.get(), POINT_CONVERSION_UNCOMPRESSED, canonical.data(),
                                canonical.size(), ctx.get()) == length);
  FUZZ_CHECK(curve.check_point(canonical.data()));
  PointPtr again(EC_POINT_new(group));
  FUZZ_CHECK(again);
  FUZZ_CHECK(curve.octets_to_point(length, ctx.get(), canonical.data(), again.get()) == RC_OK);
  FUZZ_CHECK(EC_POINT_cmp(group, point.get(), again.get(), ctx.get()) == 0);

  BnPtr p(BN_new());
  BnPtr x(BN_bin2bn(octets.data() + 1, static_cast<int>(curve.width()), nullptr));
  BnPtr y(BN_bin2bn(octets.data() + 1 + curve.width(), static_cast<int>(curve.width()), nullptr));
  FUZZ_CHECK(p && x && y && EC_GROUP_get_curve(group, p.get(), nullptr, nullptr, ctx.get()) == 1);
  FUZZ_CHECK(BN_cmp(x.get(), p.get()) < 0 && BN_cmp(y.get(), p.get()) < 0);
  if (octets[0] == 4) FUZZ_CHECK(equal(canonical, octets));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputScope scope;
  for (const Curve& curve : kCurves) check_on(curve, ByteView(data, size));
  return 0;
}
