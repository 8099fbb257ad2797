// Helpers shared by the z, zm, sign and verify commands: the identity option
// and the message digest e = ZM, streamed from the command's data input.
#pragma once

#include "Lumetra/curve.h"
#include "cli_bytes.h"
#include "cli_input.h"

namespace lumetra::cli {

// add_id_option binds --id HEX|@PATH; read_identity returns its bytes, or the
// default identity "1234567812345678" when it is not given. UsageError when
// the identity is empty or longer than 8191 bytes (its bit length must fit
// in two bytes).
CLI::Option* add_id_option(CLI::App& cmd, BytesArg& id);
Bytes read_identity(const BytesArg& id, Io& io);

// message_digest returns e = ZM for the public key x || y and the identity,
// over the data read in pieces (memory stays flat whatever its size); the
// groups must be built. OperationFailed when the library refuses.
Bytes message_digest(const lumetra::Curve& curve, const Bytes& xy, const Bytes& id,
                     const DataInput& data, Io& io);

}  // namespace lumetra::cli
