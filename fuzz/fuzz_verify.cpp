// Signature verification on arbitrary digests, signatures and public keys,
// both curves. The input is three pieces (e, signature, x || y; see
// fuzz_support.h for the framing). Verification answers only with its
// documented codes; a signature of the wrong length, or with r or s zero, is a
// bad argument; and a signature that verifies stops verifying when its digest
// changes in one bit.
#include "fuzz_support.h"

using namespace lumetra::fuzz;

namespace {

bool all_zero(ByteView v) {
  for (std::uint8_t b : v) {
    if (b != 0) return false;
  }
  return true;
}

void verify_on(const Curve& curve, const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const ByteView e = in.piece();
  const ByteView signature = in.piece();
  const Bytes key = fixed_width(in.piece(), 2 * curve.width());
  const auto e_copy = exact_copy(e);
  const auto sig_copy = exact_copy(signature);
  const auto x = exact_copy(ByteView(key.data(), curve.width()));
  const auto y = exact_copy(ByteView(key.data() + curve.width(), curve.width()));

  const ResultCode rc =
      curve.verify(e_copy.get(), e.size(), sig_copy.get(), signature.size(), x.get(), y.get());
  FUZZ_CHECK(rc == RC_OK || rc == RC_VERIFY_MISMATCH || rc == RC_BAD_ARGUMENT || rc == RC_FAILED);
  const std::size_t w = curve.width();
  if (e.empty() || signature.size() != 2 * w) FUZZ_CHECK(rc == RC_BAD_ARGUMENT);
  if (signature.size() == 2 * w &&
      (all_zero(signature.first(w)) || all_zero(signature.subspan(w)))) {
    FUZZ_CHECK(rc == RC_BAD_ARGUMENT);
  }
  if (rc != RC_OK) return;

  Bytes changed(e.begin(), e.end());
  changed[changed.size() - 1] ^= 0x01;
  FUZZ_CHECK(curve.verify(changed.data(), changed.size(), sig_copy.get(), signature.size(), x.get(),
                          y.get()) != RC_OK);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputScope scope;
  for (const Curve& curve : kCurves) verify_on(curve, data, size);
  return 0;
}
