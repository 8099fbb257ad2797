// The recognisers behind inspect(): each kind of object is one recogniser in
// an ordered list (examine.cpp); the first that takes the input describes it.
// A recogniser that does not know the input returns false and leaves the
// report alone; one that knows it but finds it damaged throws Refusal, which
// inspect() turns into its BadInput result.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Lumetra/curve.h"
#include "Lumetra/examine.h"
#include "Lumetra/signed_object.h"
#include "Lumetra/x509_facts.h"

namespace lumetra::inspect::detail {

using Bytes = std::vector<std::uint8_t>;
using Span = std::span<const std::uint8_t>;

// The input is refused: |message| is the whole one-line reason.
struct Refusal {
  std::string message;
};

// The input as the recognisers see it: DER or raw bytes, and where they came
// from.
struct Input {
  Span bytes;               // the DER of a PEM block, the decoded hex text, or the raw bytes
  std::string pem_label;    // the PEM block's label; empty when the input was not PEM
  std::string pem_headers;  // the PEM block's headers (Proc-Type, DEK-Info)
  std::string form;         // "PEM (LABEL)", "hex text", "hex (--hex)" or "binary"
};

using Recogniser = bool (*)(const Input& input, const Options& options, Report& report);

// to_hex returns |data| as upper-case hex digits.
std::string to_hex(Span data);

// The recognisers of each group of kinds (x509.cpp, keyfile.cpp, values.cpp,
// ciphertext.cpp).
bool recognise_certificate(const Input& input, const Options& options, Report& report);
bool recognise_request(const Input& input, const Options& options, Report& report);
bool recognise_key_file(const Input& input, const Options& options, Report& report);
bool recognise_der_signature(const Input& input, const Options& options, Report& report);
bool recognise_ciphertext(const Input& input, const Options& options, Report& report);
bool recognise_point(const Input& input, const Options& options, Report& report);
bool recognise_two_halves(const Input& input, const Options& options, Report& report);

// A public key on one of our curves.
struct CurveKey {
  const lumetra::Curve* curve = nullptr;
  Bytes xy;  // x || y, 2w bytes
};

// describe_name sets |name| to the one-line form "C=CN, O=..., CN=..." and
// |name|_attributes to each attribute with its decoded value and ASN.1
// string type.
void describe_name(Report& report, const std::string& name, const x509_facts::Name& value);

// describe_extensions pushes one object per extension onto |array|: its name
// and OID, whether it is critical, and its decoded value (basic constraints,
// key usage names, key identifiers, alternative names, extended key usages;
// other extensions OpenSSL knows as its text, unknown ones as hex).
void describe_extensions(Report& array, const std::vector<x509_facts::Extension>& extensions);

// describe_public_key fills |report| with the facts of |key| and returns the
// key when it is a point of one of our curves.
std::optional<CurveKey> describe_public_key(const x509_facts::PublicKey& key, Report& report);

// describe_parameters adds "algorithm", "parameters" and what they name to
// |report|, and returns the key's curve (null: none of ours).
const lumetra::Curve* describe_parameters(const x509_facts::KeyAlgorithm& algorithm,
                                          Report& report);

// describe_point adds "point" (hex) and "on_curve" for |point|, and returns
// x || y when it is a point of the curve.
std::optional<Bytes> describe_point(const x509_facts::Point& point, Report& report);

// describe_signature adds the signature's fields to |report|: "signature" (a
// one-line verdict) and "signature_value" (r, s). |key| null: not checked,
// with |why_not| as the reason. |allow_raw| accepts the raw r || s form of
// requests. A Given |identity| is tried before the default and the empty one.
void describe_signature(Report& report, const signed_object::Parts& object, const CurveKey* key,
                        const std::string& key_source, bool allow_raw,
                        const std::optional<signed_object::Identity>& identity,
                        const std::string& why_not = {});

}  // namespace lumetra::inspect::detail
