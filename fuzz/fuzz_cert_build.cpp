// The certificate builders and the certificate signer on arbitrary requests
// and root certificates, both curves. Input: one byte (bit 0: certificate
// usage; bit 1: the curve, clear for SM2 and set for ECC512), four bytes (days,
// as a signed 32-bit number), then three pieces: serial, request DER, root
// certificate DER (see fuzz_support.h for the framing). One curve per input
// keeps the target fast enough for long runs.
//
// Properties:
//  - every builder answers 0, -1 (RC_FAILED) or a documented code; a capacity
//    too small is answered with RC_NO_MEMORY and the length needed;
//  - a root or user certificate that was built, signed with the fixed key,
//    verifies with the fixed key;
//  - the root piece itself, signed with the fixed key, verifies with it.
#include "fuzz_support.h"

using namespace lumetra::fuzz;

namespace {

bool allowed(int rc) {
  return rc == RC_OK || rc == RC_FAILED || rc == RC_BAD_ARGUMENT || rc == RC_NO_MEMORY ||
         rc == RC_CURVE_NOT_LOADED;
}

// Calls |build| with a small buffer first, then with the length it asked for.
template <typename Build>
int build_with_retry(Build build, Bytes* out) {
  out->assign(64, 0);
  int length = static_cast<int>(out->size());
  int rc = build(out->data(), &length);
  FUZZ_CHECK(allowed(rc));
  if (rc == RC_NO_MEMORY) {
    FUZZ_CHECK(length > 64);
    out->assign(static_cast<std::size_t>(length), 0);
    const int needed = length;
    rc = build(out->data(), &length);
    FUZZ_CHECK(allowed(rc) && rc != RC_NO_MEMORY);
    if (rc == RC_OK) FUZZ_CHECK(length <= needed);
  }
  if (rc == RC_OK) {
    FUZZ_CHECK(length > 0 && static_cast<std::size_t>(length) <= out->size());
    out->resize(static_cast<std::size_t>(length));
  }
  return rc;
}

// Signs |cert| with the fixed key; when that works, the result must verify.
void sign_and_verify(const Curve& curve, ByteView cert) {
  const KeyPair& key = fixed_key(curve);
  const auto copy = exact_copy(cert);
  Bytes signed_cert;
  const int rc = build_with_retry(
      [&](std::uint8_t* out, int* length) {
        return curve.sign_cert(copy.get(), static_cast<int>(cert.size()), key.x.data(),
                               key.y.data(), key.d.data(), static_cast<int>(curve.width()), out,
                               length);
      },
      &signed_cert);
  if (rc != RC_OK) return;
  FUZZ_CHECK(curve.verify_cert(signed_cert.data(), static_cast<int>(signed_cert.size()),
                               key.x.data(), key.y.data()) == RC_OK);
}

void build(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const std::uint8_t flags = in.byte();
  const int usage = flags & 1;
  const Curve& curve = kCurves[(flags >> 1) & 1];
  const int days = static_cast<int>(in.u32());
  const ByteView serial = in.piece();
  const ByteView request = in.piece();
  const ByteView root = in.piece();
  const auto serial_copy = exact_copy(serial);
  const auto request_copy = exact_copy(request);
  const auto root_copy = exact_copy(root);
  const int serialLength = static_cast<int>(serial.size());
  const int requestLength = static_cast<int>(request.size());
  const int rootLength = static_cast<int>(root.size());

  Bytes root_cert;
  if (build_with_retry(
          [&](std::uint8_t* out, int* length) {
            return curve.create_root_cert(request_copy.get(), requestLength, days,
                                          serial_copy.get(), serialLength, out, length);
          },
          &root_cert) == RC_OK) {
    sign_and_verify(curve, root_cert);
  }

  Bytes user_cert;
  if (build_with_retry(
          [&](std::uint8_t* out, int* length) {
            return curve.create_user_cert(days, request_copy.get(), requestLength, root_copy.get(),
                                          rootLength, serial_copy.get(), serialLength, usage, out,
                                          length);
          },
          &user_cert) == RC_OK) {
    sign_and_verify(curve, user_cert);
  }

  sign_and_verify(curve, root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputScope scope;
  build(data, size);
  return 0;
}
