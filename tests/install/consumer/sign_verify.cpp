// A program that knows the library only as installed: a key pair on each
// curve, a signature over e = H(Z || M) and its check, and the check of the
// same signature over another message, which must fail.
#include <Lumetra/lumetra.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace

int main() {
  CurveScope groups;
  const std::vector<std::uint8_t> id = bytes_of("1234567812345678");
  int curves = 0;
  for (const lumetra::Curve* curve : lumetra::Curve::all()) {
    std::vector<std::uint8_t> x(curve->width()), y(curve->width()), d(curve->width());
    std::size_t xl = x.size(), yl = y.size(), dl = d.size();
    if (curve->generate_key_pair(x.data(), &xl, y.data(), &yl, d.data(), &dl) != RC_OK) return 2;
    std::vector<std::uint8_t> pub(x);
    pub.insert(pub.end(), y.begin(), y.end());

    const lumetra::BytesResult e = curve->compute_zm(id, pub, bytes_of("installed"));
    if (!e.ok()) return 3;
    const lumetra::BytesResult sig = curve->sign(e.bytes, d);
    if (!sig.ok() || sig.bytes.size() != curve->signature_length()) return 4;
    if (curve->verify(e.bytes, sig.bytes, pub) != RC_OK) return 5;

    const lumetra::BytesResult other = curve->compute_zm(id, pub, bytes_of("other"));
    if (!other.ok()) return 6;
    if (curve->verify(other.bytes, sig.bytes, pub) != RC_VERIFY_MISMATCH) return 7;
    std::printf("%s signed and verified\n", std::string(curve->name()).c_str());
    ++curves;
  }
  return curves == 2 ? 0 : 8;
}
