// The public key of a certificate, request or public key file, for `show`:
// its algorithm, how its parameters name the curve, which of our curves it
// is on, and whether the point lies on it.
#pragma once

#include <openssl/x509.h>

#include <optional>

#include "show_report.h"
#include "show_signed.h"

namespace lumetra::cli {

// describe_public_key fills |report| with the facts of |info| and returns
// the key when it is a point of one of our curves (the curve groups must be
// built).
std::optional<CurveKey> describe_public_key(const X509_PUBKEY* info, Report& report);

// describe_parameters adds "algorithm", "parameters" and what they name to
// |report|, and returns the curve they give (null: none of ours). A named SM2
// curve with a |point_length| of an ECC512 point is ECC512: lumetra writes
// ECC512 keys with the SM2 curve OID.
const lumetra::Curve* describe_parameters(const X509_ALGOR* algorithm, std::size_t point_length,
                                          Report& report);

// describe_point adds "point" (hex) and "on_curve" for the octets |point| on
// |curve|, and returns x || y when they are an uncompressed point on it.
std::optional<Bytes> describe_point(ByteView point, const lumetra::Curve& curve, Report& report);

}  // namespace lumetra::cli
