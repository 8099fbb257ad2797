// The certificate checkers of both curves on arbitrary certificates and keys.
// Input: one piece, the key x || y (cut or zero-padded to 2w bytes), then the
// certificate DER (see fuzz_support.h for the framing).
//
// Properties: the checker answers only with its documented codes and leaves
// nothing in OpenSSL's error queue; a certificate that verifies stops
// verifying when one bit of its to-be-signed part changes, and is DER as far
// as the checker looks: one object of exactly the input's length (a byte
// more and it no longer verifies) whose signature BIT STRING has no unused
// bits.
#include <openssl/x509.h>

#include "fuzz_support.h"

using namespace lumetra::fuzz;

namespace {

bool allowed(int rc) {
  // The entry point's own codes, -2 for a certificate it cannot read among them.
  return rc == RC_OK || rc == RC_VERIFY_MISMATCH || rc == RC_BAD_ARGUMENT || rc == RC_FAILED ||
         rc == -2;
}

// Offset just past the to-be-signed element of a signed object, or 0.
std::size_t end_of_to_be_signed(ByteView der) {
  std::size_t at = 0;
  // Skips one tag and length; returns the contents length.
  auto header = [&](std::size_t* contents) {
    if (der.size() - at < 2) return false;
    std::size_t length = der[at + 1];
    at += 2;
    if (length & 0x80) {
      const std::size_t octets = length & 0x7F;
      if (octets == 0 || octets > 4 || der.size() - at < octets) return false;
      length = 0;
      for (std::size_t i = 0; i < octets; ++i) length = (length << 8) | der[at++];
    }
    *contents = length;
    return true;
  };
  std::size_t outer = 0;
  std::size_t tbs = 0;
  if (!header(&outer) || !header(&tbs) || tbs > der.size() - at) return 0;
  return at + tbs;
}

void verify_on(const Curve& curve, const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const Bytes key = fixed_width(in.piece(), 2 * curve.width());
  const ByteView cert = in.rest();
  const auto copy = exact_copy(cert);
  const auto x = exact_copy(ByteView(key.data(), curve.width()));
  const auto y = exact_copy(ByteView(key.data() + curve.width(), curve.width()));
  ERR_clear_error();
  const int rc = curve.verify_cert(copy.get(), static_cast<int>(cert.size()), x.get(), y.get());
  FUZZ_CHECK(allowed(rc));
  FUZZ_CHECK(error_queue_empty());
  if (rc != RC_OK) return;

  const unsigned char* p = cert.data();
  X509* parsed = d2i_X509(nullptr, &p, static_cast<long>(cert.size()));
  FUZZ_CHECK(parsed != nullptr);
  FUZZ_CHECK(p == cert.data() + cert.size());
  const ASN1_BIT_STRING* signature = nullptr;
  X509_get0_signature(&signature, nullptr, parsed);
  FUZZ_CHECK(signature != nullptr);
  FUZZ_CHECK((signature->flags & ASN1_STRING_FLAG_BITS_LEFT) == 0 ||
             (signature->flags & 0x07) == 0);
  X509_free(parsed);
  Bytes longer(cert.begin(), cert.end());
  longer.push_back(0x00);
  FUZZ_CHECK(curve.verify_cert(longer.data(), static_cast<int>(longer.size()), x.get(), y.get()) !=
             RC_OK);

  const std::size_t end = end_of_to_be_signed(cert);
  FUZZ_CHECK(end > 0);
  Bytes changed(cert.begin(), cert.end());
  changed[end - 1] ^= 0x01;
  FUZZ_CHECK(curve.verify_cert(changed.data(), static_cast<int>(changed.size()), x.get(),
                               y.get()) != RC_OK);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputScope scope;
  if (size > (1u << 20)) return 0;
  for (const Curve& curve : kCurves) verify_on(curve, data, size);
  return 0;
}
