// The public key of a certificate, request or public key file, rendered for
// `show` from the library's facts (Lumetra/x509_facts.h): its algorithm, how
// its parameters name the curve, which of our curves it is on, and whether
// the point lies on it.
#pragma once

#include <optional>

#include "Lumetra/x509_facts.h"
#include "show_report.h"
#include "show_signed.h"

namespace lumetra::cli {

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

}  // namespace lumetra::cli
