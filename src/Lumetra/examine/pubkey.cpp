// The public key of a certificate, request or public key file, rendered from
// the facts (Lumetra/x509_facts.h): its algorithm, how its parameters name the
// curve, which of our curves it is on, and whether the point lies on it.
#include "Lumetra/curve.h"
#include "Lumetra/examine/recognisers.h"

namespace lumetra::inspect::detail {

using x509_facts::ParameterForm;

// Two curve facts are used. parameters_curve serves only the wording of the explicit_parameters
// line, while parameters.curve is the curve reported and returned. A null return makes
// describe_public_key show the raw key octets and skip describe_point.
const lumetra::Curve* describe_parameters(const x509_facts::KeyAlgorithm& parameters,
                                          Report& report) {
  report.set("algorithm", parameters.name + " (" + parameters.oid + ")");
  if (!parameters.elliptic) {
    report.set("curve", "none: not an elliptic-curve key");
    return nullptr;
  }
  const lumetra::Curve* curve = parameters.parameters_curve;
  switch (parameters.form) {
    case ParameterForm::Named:
      report.set("parameters", "named");
      // A curve OID without a known name is shown alone, so no empty brackets follow it.
      report.set("curve_oid", parameters.curve_oid + (parameters.curve_name.empty()
                                                          ? std::string()
                                                          : " (" + parameters.curve_name + ")"));
      break;
    case ParameterForm::Explicit:
      report.set("parameters", "explicit");
      if (!parameters.explicit_readable) {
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
  // Here curve_oid names SM2 while the key is on another curve, so curve_note explains the
  // mismatch. The curve pointer is used without a null test: the facts must set it whenever this
  // flag is set.
  if (parameters.ecc512_in_sm2_form) {
    report.set("curve", std::string(parameters.curve->name()));
    report.set("curve_note", "the SM2 curve OID with a " +
                                 std::to_string(parameters.curve->point_length()) +
                                 "-byte point: lumetra's form of an ECC512 key");
    return parameters.curve;
  }
  report.set("curve", parameters.curve != nullptr
                          ? std::string(parameters.curve->name())
                          : std::string("unknown (neither sm2 nor ecc512)"));
  return parameters.curve;
}

std::optional<Bytes> describe_point(const x509_facts::Point& point, Report& report) {
  report.set_hex("point", point.octets);
  // The octets are already 04 || x || y, so no point_uncompressed field is needed.
  if (point.uncompressed) {
    report.set("on_curve", point.on_curve);
    return point.xy;
  }
  report.set("point_form", point.compressed ? "compressed" : "not 04 || x || y");
  report.set("on_curve", point.on_curve);
  // Without a point on the curve there is no full form to show, and the empty result tells
  // describe_public_key that no signature can be checked with this key.
  if (!point.on_curve) return std::nullopt;
  report.set_hex("point_uncompressed", point.full);
  return point.xy;
}

std::optional<CurveKey> describe_public_key(const x509_facts::PublicKey& key, Report& report) {
  if (!key.readable) {
    // An unreadable key is reported as a fact and not thrown as a Refusal, so the rest of the
    // certificate or request is still described.
    report.set("algorithm", "cannot be read");
    return std::nullopt;
  }
  const lumetra::Curve* curve = describe_parameters(key.algorithm, report);
  if (curve == nullptr) {
    report.set_hex("key", key.point.octets);
    return std::nullopt;
  }
  std::optional<Bytes> xy = describe_point(key.point, report);
  if (!xy) return std::nullopt;
  // A CurveKey built here has a non-null curve, so describe_signature can use key->curve without
  // testing it.
  return CurveKey{curve, std::move(*xy)};
}

}  // namespace lumetra::inspect::detail
