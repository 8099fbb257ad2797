/*
 * Turns a public key structure into report fields and, where it can, into a CurveKey.
 * describe_public_key splits the structure into algorithm and point octets, lets
 * describe_parameters choose the curve, then has describe_point test the octets against that
 * curve. A null curve or an empty optional ends the path early, but the fields set so far stay in
 * the report, so a key that cannot be used for checking is still described.
 */
#include "show_pubkey.h"

#include <openssl/objects.h>

#include "cli_curve_id.h"

namespace lumetra::cli {

// The parameters alone do not settle the curve: |point_length| is needed to tell an ECC512 key
// from an SM2 key under the same OID. Null means the key is not elliptic or its group was not
// recognised.
const lumetra::Curve* describe_parameters(const X509_ALGOR* algorithm, std::size_t point_length,
                                          Report& report) {
  const CurveParameters parameters = read_curve_parameters(algorithm);
  report.set("algorithm", parameters.algorithm_name + " (" + parameters.algorithm_oid + ")");
  if (!parameters.elliptic) {
    report.set("curve", "none: not an elliptic-curve key");
    return nullptr;
  }
  const lumetra::Curve* curve = recognise_curve(parameters.group.get());
  switch (parameters.form) {
    case ParameterForm::Named:
      report.set("parameters", "named");
      report.set("curve_oid", parameters.curve_oid + (parameters.curve_name.empty()
                                                          ? std::string()
                                                          : " (" + parameters.curve_name + ")"));
      break;
    case ParameterForm::Explicit:
      report.set("parameters", "explicit");
      if (!parameters.group) {
        report.set("explicit_parameters", "cannot be read");
      } else {
        report.set("explicit_parameters",
                   curve != nullptr
                       ? "equal to the " + std::string(curve->name()) + " domain"
                       : std::string("equal to neither the sm2 nor the ecc512 domain"));
      }
      break;
    case ParameterForm::Absent:
      report.set("parameters", "absent");
      break;
    case ParameterForm::Other:
      report.set("parameters", "neither a curve OID nor explicit parameters");
      break;
  }
  // The SM2 curve OID over an ECC512-sized point: the form lumetra gives
  // ECC512 keys in requests and certificates.
  const lumetra::Curve& ecc512 = lumetra::Curve::ecc512();
  // Explicit parameters are left out because they spell out their own domain, which the point
  // length must not override. Curves are compared by address, here and in the callers.
  if (curve == &lumetra::Curve::sm2() && parameters.form != ParameterForm::Explicit &&
      point_length == ecc512.point_length()) {
    curve = &ecc512;
    report.set("curve", "ecc512");
    report.set("curve_note", "the SM2 curve OID with a " + std::to_string(point_length) +
                                 "-byte point: lumetra's form of an ECC512 key");
    return curve;
  }
  report.set("curve", curve != nullptr ? std::string(curve->name())
                                       : std::string("unknown (neither sm2 nor ecc512)"));
  return curve;
}

std::optional<Bytes> describe_point(ByteView point, const lumetra::Curve& curve, Report& report) {
  report.set_hex("point", point);
  // The size is tested before point[0] is read, so an empty point goes to the path below. The
  // result drops the 04 byte: on a curve with w = 32, 65 octets in give 64 octets of x || y.
  if (point.size() == curve.point_length() && point[0] == 0x04) {
    const bool on = curve.check_point(point.data());
    report.set("on_curve", on);
    if (!on) return std::nullopt;
    return Bytes(point.begin() + 1, point.end());
  }
  // Another encoding (compressed 02/03 || x): decoded on the curve.
  const EC_GROUP* group = curve.group();
  auto ctx = ossl::adopt(BN_CTX_new());
  auto decoded = ossl::adopt(group != nullptr ? EC_POINT_new(group) : nullptr);
  Bytes full(curve.point_length());
  ossl::ErrorMark mark;
  // The && order keeps null objects and an empty point away from the OpenSSL calls. Requiring the
  // full output size also turns away the point at infinity, whose encoding is a single octet.
  const bool on =
      ctx && decoded && !point.empty() &&
      EC_POINT_oct2point(group, decoded.get(), point.data(), point.size(), ctx.get()) == 1 &&
      EC_POINT_point2oct(group, decoded.get(), POINT_CONVERSION_UNCOMPRESSED, full.data(),
                         full.size(), ctx.get()) == full.size();
  // The form is judged by the first octet alone, so a 02 octet with a wrong length after it reads
  // "compressed" and on_curve false.
  report.set("point_form", !point.empty() && (point[0] == 0x02 || point[0] == 0x03)
                               ? "compressed"
                               : "not 04 || x || y");
  report.set("on_curve", on);
  if (!on) return std::nullopt;
  report.set_hex("point_uncompressed", full);
  return Bytes(full.begin() + 1, full.end());
}

std::optional<CurveKey> describe_public_key(const X509_PUBKEY* info, Report& report) {
  ASN1_OBJECT* oid = nullptr;
  const unsigned char* octets = nullptr;
  int length = 0;
  X509_ALGOR* algorithm = nullptr;
  if (info == nullptr || X509_PUBKEY_get0_param(&oid, &octets, &length, &algorithm, info) != 1 ||
      algorithm == nullptr) {
    report.set("algorithm", "cannot be read");
    return std::nullopt;
  }
  // The octets still belong to |info|, and this is only a view of them. The CurveKey returned
  // below holds its own copy of x || y.
  const ByteView point(octets, length > 0 ? static_cast<std::size_t>(length) : 0);
  const lumetra::Curve* curve = describe_parameters(algorithm, point.size(), report);
  // Without a curve the octets cannot be read as a point, so they are shown under "key" instead of
  // "point".
  if (curve == nullptr) {
    report.set_hex("key", point);
    return std::nullopt;
  }
  std::optional<Bytes> xy = describe_point(point, *curve, report);
  if (!xy) return std::nullopt;
  return CurveKey{curve, std::move(*xy)};
}

}  // namespace lumetra::cli
