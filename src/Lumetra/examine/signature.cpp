// The verdict on a certificate's or request's signature (which identity it
// verifies with, Lumetra/signed_object.h) and its value, rendered.
#include "Lumetra/examine/recognisers.h"

namespace lumetra::inspect::detail {

namespace {

// The identity's bytes as a message shows them: as text when they are
// printable, else as hex.
std::string identity_words(const std::vector<std::uint8_t>& bytes) {
  // An identity of plain ASCII letters is shown in quotes, while the bytes 00 01 are shown as 0001
  // (hex).
  const std::string text(bytes.begin(), bytes.end());
  if (printable(text) == text) return "'" + text + "'";
  static const char* digits = "0123456789ABCDEF";
  std::string hex;
  for (std::uint8_t b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex + " (hex)";
}

}  // namespace

void describe_signature(Report& report, const signed_object::Parts& object, const CurveKey* key,
                        const std::string& key_source, bool allow_raw,
                        const std::optional<signed_object::Identity>& identity,
                        const std::string& why_not) {
  using signed_object::Diagnosis;
  std::string verdict;
  std::string prefix;
  // Other kinds of identity are not tried separately here and go straight to diagnose().
  const bool given = identity && identity->kind == signed_object::Identity::Kind::Given;
  if (key != nullptr && given) {
    if (signed_object::verify(*key->curve, object, *identity, key->xy.data()) == RC_OK) {
      verdict = "verifies with the identity given, " + identity_words(identity->bytes);
    } else {
      // The failure is kept as the start of a sentence that the diagnosis below completes, as in
      // "does not verify with the identity given, 'abc'; it verifies with the identity
      // 1234567812345678".
      prefix =
          "does not verify with the identity given, " + identity_words(identity->bytes) + "; it ";
    }
  }
  if (!verdict.empty()) {
    // Verified with the identity given.
  } else if (key == nullptr) {
    verdict = "not checked (" + why_not + ")";
  } else {
    // allow_raw comes from the caller: false for certificates, and true for requests with an sm2
    // key.
    switch (signed_object::diagnose(*key->curve, object, key->xy.data(), allow_raw)) {
      case Diagnosis::DefaultIdentity:
        verdict = "verifies with the identity 1234567812345678";
        break;
      case Diagnosis::EmptyIdentity:
        verdict =
            "verifies only with the empty identity, not with 1234567812345678: it was signed "
            "without an identity, as OpenSSL 3.0 does unless given -sigopt "
            "distid:1234567812345678; tools that use the standard identity reject it";
        break;
      case Diagnosis::RawNoZ:
        verdict = "verifies as a raw r || s over the digest of the request alone (no Z)";
        break;
      case Diagnosis::Fails:
        verdict = "does not verify (with the identity 1234567812345678 or the empty identity)";
        break;
      case Diagnosis::Malformed:
        verdict = "does not verify: the signature value is not a DER signature of " +
                  std::string(key->curve->name());
        break;
    }
    // The prefix is empty unless a given identity was tried and failed.
    verdict = prefix + verdict;
  }
  report.set("signature", verdict);
  Report& value = report.object("signature_value");
  if (key != nullptr) value.set("checked_with", key_source);
  value.set("length", static_cast<long long>(object.signature.size()));
  bool decoded = false;
  for (const lumetra::Curve* curve : lumetra::Curve::all()) {
    // With a key, only its own curve may decode the value. Without one, the first curve that fits
    // is taken, so the width of r and s then does not prove which curve signed.
    if (key != nullptr && curve != key->curve) continue;
    Bytes rs;
    // whole_octets is tested first, so a BIT STRING with unused bits is never passed to the
    // decoder.
    if (!object.whole_octets ||
        signed_object::signature_to_rs(*curve, object.signature.data(), object.signature.size(),
                                       &rs) != signed_object::SignatureDecoding::Ok) {
      continue;
    }
    const std::size_t w = curve->width();
    value.set("form", "DER (SEQUENCE of r and s)");
    // rs holds both halves at the curve's full width, so s starts exactly at offset w.
    value.set_hex("r", Span(rs.data(), w));
    value.set_hex("s", Span(rs.data() + w, w));
    decoded = true;
    break;
  }
  // A raw r || s value ends here as well, so a request can have a verdict that it verifies while
  // its form is given as not DER and its bytes are shown undivided.
  if (!decoded) {
    value.set("form",
              object.whole_octets ? "not a DER signature value" : "BIT STRING with unused bits");
    value.set_hex("bytes", object.signature);
  }
}

}  // namespace lumetra::inspect::detail
