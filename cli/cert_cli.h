// Helpers shared by the request and certificate commands (req, cert root,
// cert user, cert verify): reading requests and certificates, signing them,
// and writing them as hex, DER or PEM.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Lumetra/curve.h"
#include "cli_bytes.h"
#include "cli_output.h"

namespace lumetra::cli {

// The DER of a request or certificate given as hex or @PATH (DER or PEM);
// UsageError naming the option when OpenSSL cannot read it as one.
Bytes read_request(const BytesArg& arg, Io& io);
Bytes read_certificate(const BytesArg& arg, Io& io);

// The uncompressed public key 04 || x || y that a request carries, or nothing
// when it cannot be found.
std::optional<Bytes> request_public_key(const Bytes& request);

// Writes a request or certificate: upper-case hex on standard output, or with
// |pem| the PEM text under |label|; with --out the DER bytes (or the PEM
// text) go to the file instead.
void write_object(const OutputOption& out, Io& io, const Bytes& der, bool pem, const char* label);

// A random serial number of 16 bytes whose first bit is clear (RFC 5280
// serials are positive and at most 20 octets).
Bytes random_serial();

}  // namespace lumetra::cli
