// Helpers shared by the z, zm, sign and verify commands: the identity option
// and the message digest e = ZM, streamed from the command's data input.
#pragma once

#include "Lumetra/curve.h"
#include "cli_bytes.h"
#include "cli_input.h"
#include "cli_progress.h"

namespace lumetra::cli {

// add_id_option binds --id HEX|@PATH; read_identity returns its bytes, or the
// default identity "1234567812345678" when it is not given. UsageError when
// the identity is empty or longer than signed_object::max_identity_length().
CLI::Option* add_id_option(CLI::App& cmd, BytesArg& id);
Bytes read_identity(const BytesArg& id, Io& io);

// The identity of a message digest: --id, or --empty-id for the empty
// identity (ENTL = 0), which signers that set no identity use -- OpenSSL 3.0
// signs SM2 that way unless told a distinguishing identifier.
struct IdentityOption {
  BytesArg id;
  bool empty = false;
  CLI::Option* empty_option = nullptr;

  bool given() const {
    return id.given() || (empty_option != nullptr && empty_option->count() > 0);
  }
};

// add_identity_options binds --id and --empty-id (which exclude each other).
void add_identity_options(CLI::App& cmd, IdentityOption& identity);
// read_identity returns the identity's bytes: empty for --empty-id.
Bytes read_identity(const IdentityOption& identity, Io& io);

// decode_der_signature is signed_object::signature_to_rs as the commands'
// messages test it: 0, -2 (not the SEQUENCE of two INTEGERs in its one
// encoding) or -1 (r or s negative or longer than w bytes); |raw| is set
// only on success.
int decode_der_signature(const lumetra::Curve& curve, ByteView der, Bytes& raw);

// message_digest returns e = ZM for the public key x || y and the identity
// (empty: the empty identity), over the data read in pieces (memory stays flat whatever its size);
// the groups must be built. OperationFailed when the library refuses. The
// pieces are counted on |progress| when given.
Bytes message_digest(const lumetra::Curve& curve, const Bytes& xy, const Bytes& id,
                     const DataInput& data, Io& io, Progress* progress = nullptr);

}  // namespace lumetra::cli
