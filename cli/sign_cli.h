// Helpers shared by the commands that compute Z, sign or verify: the identity
// options and the message digest e = ZM, streamed from the command's data
// input.
#pragma once

#include <string>

#include "Lumetra/curve.h"
#include "Lumetra/signed_object.h"
#include "cli_bytes.h"
#include "cli_input.h"
#include "cli_progress.h"

namespace lumetra::cli {

using Identity = lumetra::signed_object::Identity;

// One identity as the user gives it, at most one of:
//   --id TEXT          the UTF-8 bytes of TEXT ("ALICE", "1234567812345678")
//   --id-hex HEX|@FILE the bytes themselves
//   --empty-id         no identity bytes at all (ENTL = 0), what signers
//                      that set no identity sign with
// and, with none of them, the default identity "1234567812345678". The peer's
// identity of the key agreement is the same group under --peer-id,
// --peer-id-hex and --peer-empty-id.
struct IdentityOption {
  std::string prefix;  // "--" or "--peer-"
  std::string text;
  CLI::Option* text_option = nullptr;
  BytesArg hex;
  bool empty = false;
  CLI::Option* empty_option = nullptr;

  bool given() const;
  // The option given ("--id-hex"); empty when none was.
  std::string given_name() const;
  std::string text_name() const { return prefix + "id"; }
  std::string hex_name() const { return prefix + "id-hex"; }
  std::string empty_name() const { return prefix + "empty-id"; }
};

// add_identity_options binds the group under |prefix| ("--" or "--peer-");
// |whose| starts the help texts ("signer's", "peer's"). Two options of one
// group are a usage error that names both.
void add_identity_options(CLI::App& cmd, IdentityOption& identity,
                          const std::string& whose = "signer's", const std::string& prefix = "--");

// read_identity returns the identity given (Kind Default when none was).
// UsageError for an empty --id or --id-hex (--empty-id is the empty
// identity) or one longer than signed_object::max_identity_length().
Identity read_identity(const IdentityOption& identity, Io& io);

// The bytes that enter Z for |identity|: "1234567812345678" for the default,
// none for the empty identity.
Bytes identity_bytes(const Identity& identity);

// How a message names |kind|, with the option that selects it: "the empty
// identity (--empty-id)".
std::string describe_identity(Identity::Kind kind, const std::string& prefix = "--");

// decode_der_signature is signed_object::signature_to_rs as the commands'
// messages test it: 0, -2 (not the SEQUENCE of two INTEGERs in its one
// encoding) or -1 (r or s negative or longer than w bytes); |raw| is set
// only on success.
int decode_der_signature(const lumetra::Curve& curve, ByteView der, Bytes& raw);

// begin_message_digest starts e = ZM for the public key x || y and
// |identity|: Z is absorbed, the message comes next. OperationFailed when the
// library refuses.
lumetra::ZmStream begin_message_digest(const lumetra::Curve& curve, const Bytes& xy,
                                       const Identity& identity);

// message_digest returns e = ZM for the public key x || y and |identity|,
// over the data read in pieces (memory stays flat whatever its size); the
// groups must be built. OperationFailed when the library refuses. The pieces
// are counted on |progress| when given.
Bytes message_digest(const lumetra::Curve& curve, const Bytes& xy, const Identity& identity,
                     const DataInput& data, Io& io, Progress* progress = nullptr);

}  // namespace lumetra::cli
