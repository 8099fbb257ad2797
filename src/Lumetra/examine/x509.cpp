// Inspecting certificates and certificate requests: the library's facts
// (Lumetra/x509_facts.h) and signature verdict (Lumetra/signed_object.h)
// rendered into the report.
#include <optional>
#include <string>

#include "Lumetra/examine/recognisers.h"
#include "Lumetra/signed_object.h"
#include "Lumetra/x509_facts.h"

namespace lumetra::inspect::detail {
namespace {

// The match is exact, so an empty label, meaning input that was not PEM, matches none of the names
// and counts as unlabelled.
bool label_is(const Input& input, std::initializer_list<const char*> labels) {
  for (const char* label : labels) {
    if (input.pem_label == label) return true;
  }
  return false;
}

// The issuer given with --issuer: its facts, and its key when it is on one of
// our curves.
std::optional<CurveKey> describe_issuer(const x509_facts::Certificate& cert, Span cert_der,
                                        const Bytes& issuer_der, Report& report) {
  const std::optional<x509_facts::Certificate> issuer =
      x509_facts::certificate(issuer_der.data(), issuer_der.size());
  // The issuer was named explicitly, so a bad one refuses the whole inspection even though the
  // certificate itself has been read.
  if (!issuer) throw Refusal{"--issuer: not a certificate"};
  Report& facts = report.object("issuer_certificate");
  describe_name(facts, "subject", issuer->subject);
  // A comparison that gives no answer is shown as no match. Neither this field nor key_id_matches
  // stops the signature check; they only inform the reader.
  facts.set("name_matches", x509_facts::issuer_name_matches(cert_der.data(), cert_der.size(),
                                                            issuer_der.data(), issuer_der.size())
                                .value_or(false));
  // The field is left out when either certificate lacks its identifier, since false would wrongly
  // suggest that two identifiers differ.
  if (cert.authority_key_id && issuer->subject_key_id) {
    facts.set("key_id_matches", *cert.authority_key_id == *issuer->subject_key_id);
  }
  return describe_public_key(issuer->public_key, facts.object("public_key"));
}

}  // namespace

bool recognise_certificate(const Input& input, const Options& options, Report& report) {
  const bool labelled = label_is(input, {"CERTIFICATE", "X509 CERTIFICATE", "TRUSTED CERTIFICATE"});
  // A PEM block with some other label is left to the other recognisers; unlabelled bytes are tried
  // as a certificate.
  if (!input.pem_label.empty() && !labelled) return false;
  const std::optional<x509_facts::Certificate> cert =
      x509_facts::certificate(input.bytes.data(), input.bytes.size());
  if (!cert) {
    // The label promises a certificate, so failing to read one is an error. Unlabelled bytes may
    // still be something else, so false passes them on to the next recogniser.
    if (labelled)
      throw Refusal{"the data: its " + input.pem_label + " block holds no readable certificate"};
    return false;
  }
  // Nothing is added to the report before the parse has succeeded, because a recogniser that
  // returns false must leave it untouched.
  report.set("kind", "certificate");
  report.set("form", input.form);
  report.set("version", cert->version);
  report.set("serial", cert->serial);
  report.set("signature_algorithm", cert->signature_algorithm);
  describe_name(report, "issuer", cert->issuer);
  describe_name(report, "subject", cert->subject);
  const bool self_issued = cert->self_issued;
  report.set("self_issued", self_issued);
  report.object("validity").set("not_before", cert->not_before).set("not_after", cert->not_after);
  const std::optional<CurveKey> own =
      describe_public_key(cert->public_key, report.object("public_key"));
  describe_extensions(report.array("extensions"), cert->extensions);

  std::optional<CurveKey> issuer_key;
  std::string source;
  std::string why_not;
  // An issuer given by option takes precedence even for a self-issued certificate, whose own key
  // is then described but not used for the check. Each branch that ends without a key sets
  // why_not, which describe_signature prints as the reason.
  if (options.issuer) {
    issuer_key = describe_issuer(*cert, input.bytes, *options.issuer, report);
    source = "the --issuer certificate's key";
    if (!issuer_key) why_not = "the --issuer certificate's key is not a point of sm2 or ecc512";
  } else if (self_issued) {
    issuer_key = own;
    source = "the certificate's own key (self-issued)";
    if (!own) why_not = "its key is not a point of sm2 or ecc512";
  } else {
    // The option is named only when the caller asked for option hints; otherwise the reason is
    // worded without it.
    why_not = options.option_hints ? "issued by another certificate: give it with --issuer @CERT"
                                   : "issued by another certificate, whose key is not known here";
  }
  const std::optional<signed_object::Parts> object =
      signed_object::split(input.bytes.data(), input.bytes.size());
  // The certificate was readable, so its facts stand and the input counts as recognised; only the
  // signature goes unchecked.
  if (!object) {
    report.set("signature", "not checked (the certificate is not DER with definite lengths)");
    return true;
  }
  // The pointer refers to the local issuer_key, which outlives the call. The false argument rules
  // out the raw r || s form for certificates.
  describe_signature(report, *object, issuer_key ? &*issuer_key : nullptr, source, false,
                     options.identity, why_not);
  return true;
}

// Follows the same steps as recognise_certificate, but the signature is checked with the request's
// own key, so no issuer is looked for.
bool recognise_request(const Input& input, const Options& options, Report& report) {
  const bool labelled = label_is(input, {"CERTIFICATE REQUEST", "NEW CERTIFICATE REQUEST"});
  if (!input.pem_label.empty() && !labelled) return false;
  const std::optional<x509_facts::Request> request =
      x509_facts::request(input.bytes.data(), input.bytes.size());
  if (!request) {
    if (labelled)
      throw Refusal{"the data: its " + input.pem_label + " block holds no readable request"};
    return false;
  }
  // Tested only once the input has proved to be a request, so that --issuer does not refuse input
  // that another recogniser would take.
  if (options.issuer) throw Refusal{"--issuer: applies to a certificate, not to a request"};
  report.set("kind", "certificate request");
  report.set("form", input.form);
  report.set("version", request->version);
  report.set("signature_algorithm", request->signature_algorithm);
  describe_name(report, "subject", request->subject);
  const std::optional<CurveKey> key =
      describe_public_key(request->public_key, report.object("public_key"));

  // This reference remains usable while entries are pushed and while further fields are added to
  // the report.
  Report& attributes = report.array("attributes");
  for (const x509_facts::RequestAttribute& attribute : request->attributes) {
    Report& entry = attributes.push_object();
    entry.set("attribute", attribute.name).set("oid", attribute.oid);
    // An attribute without a value to show still gets an entry with its name and OID.
    if (attribute.value) entry.set("value", *attribute.value);
  }
  describe_extensions(report.array("requested_extensions"), request->requested_extensions);

  const std::optional<signed_object::Parts> object =
      signed_object::split(input.bytes.data(), input.bytes.size());
  if (!object) {
    report.set("signature", "not checked (the request is not DER with definite lengths)");
    return true;
  }
  // Curves are compared by address, which works because the key points to the library's own curve
  // object and not to a copy. A missing key also gives false.
  const bool raw_allowed = key && key->curve == &lumetra::Curve::sm2();
  // The reason is passed in every case, but describe_signature uses it only when the key pointer
  // is null.
  describe_signature(report, *object, key ? &*key : nullptr, "the request's own key", raw_allowed,
                     options.identity, "its key is not a point of sm2 or ecc512");
  return true;
}

}  // namespace lumetra::inspect::detail
