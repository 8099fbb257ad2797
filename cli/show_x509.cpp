// `show` for certificates and certificate requests.
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "Lumetra/curve/ossl_ptr.h"
#include "cli_curve_id.h"
#include "cli_der.h"
#include "show_extensions.h"
#include "show_kinds.h"
#include "show_pubkey.h"
#include "show_signed.h"

namespace lumetra::cli {
namespace {

// An empty label matches nothing in the callers' lists, so they test for input without a label
// separately.
bool label_is(const ShowInput& input, std::initializer_list<const char*> labels) {
  for (const char* label : labels) {
    if (input.pem_label == label) return true;
  }
  return false;
}

std::string time_text(const ASN1_TIME* time) {
  std::tm tm{};
  // This test must come before the conversion: ASN1_TIME_to_tm fills in the current time when
  // given null, and an absent date would be shown as now.
  if (time == nullptr) return "absent";
  if (ASN1_TIME_to_tm(time, &tm) != 1) {
    const unsigned char* data = ASN1_STRING_get0_data(time);
    const int length = ASN1_STRING_length(time);
    return "unreadable (" +
           (data != nullptr && length > 0
                ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length))
                : std::string()) +
           ")";
  }
  // The text takes 20 characters and a terminating zero, as in 2030-01-02T03:04:05Z, so 32 bytes
  // are enough for a four-digit year.
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

// BN_bn2bin writes the magnitude only, so the sign is added by hand: -5 becomes "-05". Zero has no
// magnitude bytes at all and is given as "00".
std::string serial_text(const ASN1_INTEGER* serial) {
  auto bn = ossl::adopt(ASN1_INTEGER_to_BN(serial, nullptr));
  if (!bn) return "unreadable";
  Bytes bytes(static_cast<std::size_t>(BN_num_bytes(bn.get())));
  BN_bn2bin(bn.get(), bytes.data());
  if (bytes.empty()) return "00";
  return (BN_is_negative(bn.get()) ? "-" : "") + to_hex(bytes);
}

std::string algorithm_text(const X509_ALGOR* algorithm) {
  const ASN1_OBJECT* oid = nullptr;
  X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
  return oid_name(oid) + " (" + oid_text(oid) + ")";
}

// The key identifier of an extension |nid| (subject or authority key
// identifier) of |cert|, or nothing.
std::optional<Bytes> key_id(X509* cert, int nid) {
  // Any |nid| other than the subject key identifier selects the authority one. The pointer belongs
  // to |cert|, so the octets are copied for the caller.
  const ASN1_OCTET_STRING* id = nid == NID_subject_key_identifier
                                    ? X509_get0_subject_key_id(cert)
                                    : X509_get0_authority_key_id(cert);
  if (id == nullptr) return std::nullopt;
  const unsigned char* data = ASN1_STRING_get0_data(id);
  return Bytes(data, data + ASN1_STRING_length(id));
}

// The issuer given with --issuer: its facts, and its key when it is on one of
// our curves.
std::optional<CurveKey> describe_issuer(X509* cert, const Bytes& issuer_der, Report& report) {
  // The user named this file as a certificate, so failing to parse it ends the command instead of
  // becoming a line in the report.
  auto issuer = parse_whole<X509>(issuer_der, d2i_X509);
  if (!issuer) throw UsageError("--issuer: not a certificate");
  Report& facts = report.object("issuer_certificate");
  describe_name(facts, "subject", X509_get_subject_name(issuer.get()));
  // The name and key identifier comparisons are only reported. A mismatch does not hold back the
  // key, and the signature is still checked with it.
  facts.set("name_matches",
            X509_NAME_cmp(X509_get_issuer_name(cert), X509_get_subject_name(issuer.get())) == 0);
  const std::optional<Bytes> authority = key_id(cert, NID_authority_key_identifier);
  const std::optional<Bytes> subject = key_id(issuer.get(), NID_subject_key_identifier);
  // The field appears only when both certificates carry an identifier; one that is missing is not
  // reported as a mismatch.
  if (authority && subject) facts.set("key_id_matches", *authority == *subject);
  return describe_public_key(X509_get_X509_PUBKEY(issuer.get()), facts.object("public_key"));
}

}  // namespace

// Three outcomes: false for input of another kind, true once a certificate has parsed, and
// UsageError when the PEM label promises a certificate but the block does not parse. Nothing is
// written to |report| before parsing succeeds, so a later recogniser starts with it unchanged.
bool show_certificate(const ShowInput& input, ShowContext& context, Report& report) {
  const bool labelled = label_is(input, {"CERTIFICATE", "X509 CERTIFICATE", "TRUSTED CERTIFICATE"});
  if (!input.pem_label.empty() && !labelled) return false;
  auto cert = parse_whole<X509>(input.bytes, d2i_X509);
  if (!cert) {
    if (labelled)
      throw UsageError("the data: its " + input.pem_label + " block holds no readable certificate");
    return false;
  }
  X509* c = cert.get();
  report.set("kind", "certificate");
  report.set("form", input.form);
  // The encoded version counts from zero: a v3 certificate stores 2 and is shown as 3.
  report.set("version", static_cast<long long>(X509_get_version(c) + 1));
  report.set("serial", serial_text(X509_get0_serialNumber(c)));
  const X509_ALGOR* outer = nullptr;
  X509_get0_signature(nullptr, &outer, c);
  report.set("signature_algorithm", algorithm_text(outer));
  describe_name(report, "issuer", X509_get_issuer_name(c));
  describe_name(report, "subject", X509_get_subject_name(c));
  // This compares names only and proves nothing about who signed. Further down it selects the
  // certificate's own key for the check when no --issuer is given.
  const bool self_issued = X509_NAME_cmp(X509_get_issuer_name(c), X509_get_subject_name(c)) == 0;
  report.set("self_issued", self_issued);
  report.object("validity")
      .set("not_before", time_text(X509_get0_notBefore(c)))
      .set("not_after", time_text(X509_get0_notAfter(c)));
  const std::optional<CurveKey> own =
      describe_public_key(X509_get_X509_PUBKEY(c), report.object("public_key"));
  describe_extensions(report.array("extensions"), X509_get0_extensions(c));

  std::optional<CurveKey> issuer_key;
  std::string source;
  std::string why_not;
  // --issuer takes precedence even for a self-issued certificate. In each branch that leaves
  // |issuer_key| empty, |why_not| is set, because the verdict then prints it as the reason.
  if (context.issuer) {
    issuer_key = describe_issuer(c, *context.issuer, report);
    source = "the --issuer certificate's key";
    if (!issuer_key) why_not = "the --issuer certificate's key is not a point of sm2 or ecc512";
  } else if (self_issued) {
    issuer_key = own;
    source = "the certificate's own key (self-issued)";
    if (!own) why_not = "its key is not a point of sm2 or ecc512";
  } else {
    why_not = "issued by another certificate: give it with --issuer @CERT";
  }
  // The check runs over the input octets as they arrived, not over a new encoding of the parsed
  // certificate. If they cannot be split, the input is still a certificate, so the result is true
  // without a verdict.
  const std::optional<signed_object::Parts> object =
      signed_object::split(input.bytes.data(), input.bytes.size());
  if (!object) {
    report.set("signature", "not checked (the certificate is not DER with definite lengths)");
    return true;
  }
  // The false argument refuses a raw r || s, a form that is accepted only in requests.
  describe_signature(report, *object, issuer_key ? &*issuer_key : nullptr, source, false, why_not);
  return true;
}

bool show_request(const ShowInput& input, ShowContext& context, Report& report) {
  const bool labelled = label_is(input, {"CERTIFICATE REQUEST", "NEW CERTIFICATE REQUEST"});
  if (!input.pem_label.empty() && !labelled) return false;
  auto request = parse_whole<X509_REQ>(input.bytes, d2i_X509_REQ);
  if (!request) {
    if (labelled)
      throw UsageError("the data: its " + input.pem_label + " block holds no readable request");
    return false;
  }
  // Raised only after the input has parsed as a request; earlier, --issuer would be rejected for
  // input that another recogniser might take.
  if (context.issuer) throw UsageError("--issuer: applies to a certificate, not to a request");
  X509_REQ* r = request.get();
  report.set("kind", "certificate request");
  report.set("form", input.form);
  report.set("version", static_cast<long long>(X509_REQ_get_version(r) + 1));
  const X509_ALGOR* algorithm = nullptr;
  X509_REQ_get0_signature(r, nullptr, &algorithm);
  report.set("signature_algorithm", algorithm_text(algorithm));
  describe_name(report, "subject", X509_REQ_get_subject_name(r));
  const std::optional<CurveKey> key =
      describe_public_key(X509_REQ_get_X509_PUBKEY(r), report.object("public_key"));

  Report& attributes = report.array("attributes");
  for (int i = 0; i < X509_REQ_get_attr_count(r); ++i) {
    X509_ATTRIBUTE* attribute = X509_REQ_get_attr(r, i);
    const ASN1_OBJECT* oid = X509_ATTRIBUTE_get0_object(attribute);
    // Extension requests are skipped here because their contents are listed under
    // "requested_extensions" below.
    if (OBJ_obj2nid(oid) == NID_ext_req || OBJ_obj2nid(oid) == NID_ms_ext_req) continue;
    Report& entry = attributes.push_object();
    entry.set("attribute", oid_name(oid)).set("oid", oid_text(oid));
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
    // OBJECT, BOOLEAN and NULL values are not held as an ASN1_STRING, so reading asn1_string for
    // them would be wrong. SEQUENCE and SET hold raw DER, which is not text. Such attributes keep
    // their name and OID but get no value. Only the first value of an attribute is looked at.
    if (value != nullptr && value->type != V_ASN1_OBJECT && value->type != V_ASN1_BOOLEAN &&
        value->type != V_ASN1_NULL && value->type != V_ASN1_SEQUENCE && value->type != V_ASN1_SET) {
      unsigned char* utf8 = nullptr;
      ossl::ErrorMark mark;
      const int n = ASN1_STRING_to_UTF8(&utf8, value->value.asn1_string);
      // A negative count means the conversion failed and there is no buffer to free. Zero is a
      // valid empty string.
      if (n >= 0) {
        entry.set("value", std::string(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(n)));
        OPENSSL_free(utf8);
      }
    }
  }
  Report& requested = report.array("requested_extensions");
  {
    ossl::ErrorMark mark;
    // The stack is a new one owned by this function, so it is freed together with its elements,
    // and only after describe_extensions has used it. It is null when the request asks for no
    // extensions, which pop_free accepts.
    STACK_OF(X509_EXTENSION)* extensions = X509_REQ_get_extensions(r);
    describe_extensions(requested, extensions);
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
  }

  const std::optional<signed_object::Parts> object =
      signed_object::split(input.bytes.data(), input.bytes.size());
  if (!object) {
    report.set("signature", "not checked (the request is not DER with definite lengths)");
    return true;
  }
  // The raw form is tried only for keys on the SM2 curve. An ECC512 request must carry a DER
  // value.
  const bool raw_allowed = key && key->curve == &lumetra::Curve::sm2();
  describe_signature(report, *object, key ? &*key : nullptr, "the request's own key", raw_allowed,
                     "its key is not a point of sm2 or ecc512");
  return true;
}

}  // namespace lumetra::cli
