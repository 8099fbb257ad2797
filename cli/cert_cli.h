// Helpers shared by the request and certificate commands (req, cert root,
// cert user, cert verify): the curve's entry points, reading requests and
// certificates, and writing them as hex, DER or PEM.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Lumetra/openssl_func_def/sm2_cert.h"
#include "cli_io.h"

namespace lumetra::cli {

// The request and certificate functions of one curve.
struct CertFunctions {
  int (*create_csr)(const CertSubjectInfo*, const std::uint8_t*, const std::uint8_t*, std::uint8_t*,
                    int*);
  ResultCode (*sign_csr)(std::uint8_t*, int*, const std::uint8_t*, int, const std::uint8_t*, int);
  ResultCode (*verify_csr)(const std::uint8_t*, int);
  int (*create_root)(const std::uint8_t*, int, int, const std::uint8_t*, int, std::uint8_t*, int*);
  int (*create_user)(int, const std::uint8_t*, int, const std::uint8_t*, int, const std::uint8_t*,
                     int, int, std::uint8_t*, int*);
  ResultCode (*sign_cert)(const std::uint8_t*, int, const std::uint8_t*, const std::uint8_t*,
                          const std::uint8_t*, int, std::uint8_t*, int*);
  int (*verify_cert)(const std::uint8_t*, int, const std::uint8_t*, const std::uint8_t*);
};

const CertFunctions& cert_functions(Curve curve);

// The DER of a request or certificate given as hex or @PATH (DER or PEM);
// UsageError naming the option when OpenSSL cannot read it as one.
Bytes read_request(const BytesArg& arg);
Bytes read_certificate(const BytesArg& arg);

// The uncompressed public key 04 || x || y that a request carries, or nothing
// when it cannot be found.
std::optional<Bytes> request_public_key(const Bytes& request);

// Signs a to-be-signed object with |sign| and the key pair (pub = x || y, d),
// growing the buffer as the signer asks. OperationFailed on any other error.
Bytes sign_object(ResultCode (*sign)(const std::uint8_t*, int, const std::uint8_t*,
                                     const std::uint8_t*, const std::uint8_t*, int, std::uint8_t*,
                                     int*),
                  const Bytes& object, const Bytes& pub, const Bytes& d, const char* what);

// Writes a request or certificate: upper-case hex on standard output, or with
// |pem| the PEM text under |label|; with --out the DER bytes (or the PEM
// text) go to the file instead.
void write_object(const OutputOption& out, Io& io, const Bytes& der, bool pem, const char* label);

// A random serial number of 16 bytes whose first bit is clear (RFC 5280
// serials are positive and at most 20 octets).
Bytes random_serial();

}  // namespace lumetra::cli
