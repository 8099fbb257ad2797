// Helpers shared by the z, zm, keygen, sign and verify commands: the curve's
// entry points, the identity option, and the message digest e = ZM.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Lumetra/openssl_func_def/sm2_pkey.h"
#include "Lumetra/sm3.h"
#include "cli_io.h"

namespace lumetra::cli {

// The identity digest, key and signature functions of one curve.
struct SignFunctions {
  ZyFinalType zm_digest;  // the finalisation of Z and e = H(Z || M)
  ResultCode (*compute_zm)(const std::uint8_t*, std::size_t, const std::uint8_t*,
                           const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t*);
  int (*generate_key_pair)(std::uint8_t*, std::size_t*, std::uint8_t*, std::size_t*,
                           std::uint8_t*, std::size_t*);
  ResultCode (*sign)(const std::uint8_t*, std::size_t, const std::uint8_t*, std::uint8_t*);
  ResultCode (*verify)(const std::uint8_t*, std::size_t, const std::uint8_t*, std::size_t,
                       const std::uint8_t*, const std::uint8_t*);
  int (*encode_der)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, int*);
  int (*decode_der)(const std::uint8_t*, int, std::uint8_t*, int*, std::uint8_t*, int*);
};

const SignFunctions& sign_functions(Curve curve);

// add_id_option binds --id HEX|@PATH; read_identity returns its bytes, or the
// default identity "1234567812345678" when it is not given. UsageError when
// the identity is empty or longer than 8191 bytes (its bit length must fit
// in two bytes).
CLI::Option* add_id_option(CLI::App& cmd, BytesArg& id);
Bytes read_identity(const BytesArg& id);

// message_digest returns e = ZM of the message for the public key x || y and
// the identity; the groups must be built. OperationFailed when the library
// refuses.
Bytes message_digest(Curve curve, const Bytes& xy, const Bytes& id, const Bytes& msg);

}  // namespace lumetra::cli
