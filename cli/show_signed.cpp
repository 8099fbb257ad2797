/*
 * Takes a signed DER object apart, checks its signature under the conventions in use and writes
 * the verdict and the signature value to the report. split_signed_object comes first and yields
 * views into the caller's buffer, which must outlive them. check_signature works on those views
 * and returns one verdict; describe_signature words it and then decodes r and s on its own, so the
 * value is shown even when the check fails or no key is at hand.
 */
#include "show_signed.h"

#include <algorithm>
#include <cstring>

#include "Lumetra/curve_types.h"
#include "sign_cli.h"

namespace lumetra::cli {
namespace {

// One DER element at |p|: its tag (low tag numbers only) and contents.
// Definite lengths of at most four octets.
struct Element {
  std::uint8_t tag = 0;
  ByteView whole;
  ByteView contents;
};

// Takes one element off the front of |rest|. |rest| moves on only when the whole element was read;
// on failure it is left as it was.
std::optional<Element> read_element(ByteView& rest) {
  if (rest.size() < 2) return std::nullopt;
  Element e;
  e.tag = rest[0];
  // Five low bits all set announce a tag number that continues in further octets.
  if ((e.tag & 0x1F) == 0x1F) return std::nullopt;
  std::size_t length = rest[1];
  std::size_t header = 2;
  // Long form: the low seven bits count the length octets. For 82 01 00 that is two octets, giving
  // length 256 and header 4. A count of zero is the indefinite form, which is refused.
  if (length & 0x80) {
    const std::size_t octets = length & 0x7F;
    if (octets == 0 || octets > 4 || rest.size() < 2 + octets) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < octets; ++i) length = length << 8 | rest[2 + i];
    header += octets;
  }
  // |header| is known to fit by now, so the subtraction cannot wrap. Adding |length| to |header|
  // instead could overflow a 32-bit size_t for a length such as FFFFFFFF.
  if (rest.size() - header < length) return std::nullopt;
  e.whole = rest.subspan(0, header + length);
  e.contents = rest.subspan(header, length);
  rest = rest.subspan(header + length);
  return e;
}

// Puts back the 04 octet that CurveKey leaves out, because the ZM functions are given the full
// point.
Bytes uncompressed(const CurveKey& key) {
  Bytes point{0x04};
  point.insert(point.end(), key.xy.begin(), key.xy.end());
  return point;
}

// r || s of a DER signature value on |curve|, 2w bytes; nothing when the
// value is not one.
std::optional<Bytes> raw_of_der(const lumetra::Curve& curve, ByteView der) {
  Bytes raw;
  if (decode_der_signature(curve, der, raw) != 0) return std::nullopt;
  return raw;
}

// |rs| and key.xy are both two halves of w bytes, so y starts at offset w. Any result code other
// than RC_OK counts as not verifying.
bool verifies(const lumetra::Curve& curve, const Bytes& e, const Bytes& rs, const CurveKey& key) {
  const std::size_t w = curve.width();
  return curve.verify(e.data(), e.size(), rs.data(), rs.size(), key.xy.data(), key.xy.data() + w) ==
         RC_OK;
}

}  // namespace

// Accepts one SEQUENCE holding exactly a SEQUENCE, a SEQUENCE and a BIT STRING, with nothing left
// over inside or after it.
std::optional<SignedObject> split_signed_object(ByteView der) {
  ByteView rest = der;
  const std::optional<Element> outer = read_element(rest);
  if (!outer || outer->tag != 0x30 || !rest.empty()) return std::nullopt;
  ByteView body = outer->contents;
  const std::optional<Element> tbs = read_element(body);
  // Each element is read only if the one before it was, so testing |bits| alone proves that all
  // three are present.
  const std::optional<Element> algorithm = tbs ? read_element(body) : std::nullopt;
  const std::optional<Element> bits = algorithm ? read_element(body) : std::nullopt;
  if (!bits || tbs->tag != 0x30 || algorithm->tag != 0x30 || bits->tag != 0x03 ||
      bits->contents.empty() || !body.empty()) {
    return std::nullopt;
  }
  SignedObject object;
  // The signature covers the tag and length octets too, hence the whole element and not its
  // contents.
  object.to_be_signed = tbs->whole;
  // The first content octet of a BIT STRING counts the unused bits at its end; the signature value
  // follows it.
  object.signature = bits->contents.subspan(1);
  object.whole_octets = bits->contents[0] == 0;
  return object;
}

// The order of the attempts gives the verdicts their meaning: EmptyIdentity is returned only after
// the default identity has failed, and the raw form is considered only when the value does not
// decode as DER.
SignatureCheck check_signature(const SignedObject& object, const CurveKey& key, bool allow_raw) {
  const lumetra::Curve& curve = *key.curve;
  const Bytes pub = uncompressed(key);
  const ByteView tbs = object.to_be_signed;
  std::optional<Bytes> rs =
      object.whole_octets ? raw_of_der(curve, object.signature) : std::nullopt;
  if (!rs) {
    // A request may carry r || s itself, signed over H(M) without Z.
    if (allow_raw && object.whole_octets && object.signature.size() == curve.signature_length()) {
      Bytes e(curve.id_digest_length());
      ZY_Digest(tbs.data(), static_cast<std::uint32_t>(tbs.size()), e.data(), curve.id_digest());
      const Bytes raw(object.signature.begin(), object.signature.end());
      return verifies(curve, e, raw, key) ? SignatureCheck::RawNoZ : SignatureCheck::Fails;
    }
    return SignatureCheck::Malformed;
  }
  Bytes e(curve.id_digest_length());
  std::size_t length = e.size();
  if (curve.compute_zm(reinterpret_cast<const std::uint8_t*>(SM2_DEFAULT_USER_ID),
                       SM2_DEFAULT_USER_ID_LENGTH, pub.data(), tbs.data(), tbs.size(), e.data(),
                       &length) == RC_OK &&
      verifies(curve, e, *rs, key)) {
    return SignatureCheck::DefaultIdentity;
  }
  // |length| is the buffer's capacity going in and may have been changed by the first call, so it
  // is set again.
  length = e.size();
  if (curve.compute_zm_empty_identity(pub.data(), tbs.data(), tbs.size(), e.data(), &length) ==
          RC_OK &&
      verifies(curve, e, *rs, key)) {
    return SignatureCheck::EmptyIdentity;
  }
  return SignatureCheck::Fails;
}

void describe_signature(Report& report, const SignedObject& object, const CurveKey* key,
                        const std::string& key_source, bool allow_raw, const std::string& why_not) {
  std::string verdict;
  if (key == nullptr) {
    verdict = "not checked (" + why_not + ")";
  } else {
    switch (check_signature(object, *key, allow_raw)) {
      case SignatureCheck::DefaultIdentity:
        verdict = "verifies with the identity 1234567812345678";
        break;
      case SignatureCheck::EmptyIdentity:
        verdict =
            "verifies only with the empty identity, not with 1234567812345678: it was signed "
            "without an identity, as OpenSSL 3.0 does unless given -sigopt "
            "distid:1234567812345678; tools that use the standard identity reject it";
        break;
      case SignatureCheck::RawNoZ:
        verdict = "verifies as a raw r || s over the digest of the request alone (no Z)";
        break;
      case SignatureCheck::Fails:
        verdict = "does not verify (with the identity 1234567812345678 or the empty identity)";
        break;
      case SignatureCheck::Malformed:
        verdict = "does not verify: the signature value is not a DER signature of " +
                  std::string(key->curve->name());
        break;
    }
  }
  report.set("signature", verdict);
  Report& value = report.object("signature_value");
  if (key != nullptr) value.set("checked_with", key_source);
  value.set("length", static_cast<long long>(object.signature.size()));
  bool decoded = false;
  // With a key only its own curve is tried, so the value shown agrees with the verdict. Without
  // one, the first curve whose decoding succeeds is used.
  for (const lumetra::Curve* curve : lumetra::Curve::all()) {
    if (key != nullptr && curve != key->curve) continue;
    const std::optional<Bytes> rs =
        object.whole_octets ? raw_of_der(*curve, object.signature) : std::nullopt;
    if (!rs) continue;
    const std::size_t w = curve->width();
    value.set("form", "DER (SEQUENCE of r and s)");
    value.set_hex("r", ByteView(rs->data(), w));
    value.set_hex("s", ByteView(rs->data() + w, w));
    decoded = true;
    break;
  }
  // A raw r || s that verified also ends here: its verdict names the raw form, and its octets are
  // printed undivided.
  if (!decoded) {
    value.set("form",
              object.whole_octets ? "not a DER signature value" : "BIT STRING with unused bits");
    value.set_hex("bytes", object.signature);
  }
}

}  // namespace lumetra::cli
