// lumetra keyx: one party's side of the SM2 key agreement. Each party runs it
// with its own private keys and the peer's public values; both get the same
// key, and each compares the confirmation value it receives with its own.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "cli_bytes.h"
#include "cli_curve.h"
#include "cli_keys.h"
#include "cli_output.h"
#include "commands.h"
#include "sign_cli.h"

namespace lumetra::cli {
namespace {

struct KeyxOptions {
  CurveOption curve;
  std::string role;
  BytesArg key, pub, tempKey, tempPub, peerPub, peerTempPub;
  IdentityOption id, peerId;
  PasswordOption password;
  int keyLength = lumetra::Curve::sm2().key_exchange_key_length().fixed;
};

Bytes uncompressed(const Bytes& xy) {
  Bytes p(1 + xy.size(), 0x04);
  std::copy(xy.begin(), xy.end(), p.begin() + 1);
  return p;
}

int run_keyx(const KeyxOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  const bool initiator = o.role == "initiator";
  if (!initiator && o.role != "responder") {
    throw UsageError("--role: expected initiator or responder, got '" + o.role + "'");
  }
  const int keyLength = o.keyLength;
  const lumetra::KeyLengthRule rule = curve.key_exchange_key_length();
  if (!rule.chosen() && keyLength != rule.fixed) {
    throw UsageError("--key-length: the " + std::string(curve.name()) + " key agreement gives " +
                     std::to_string(rule.fixed) + " bytes");
  }
  if (!rule.allows(keyLength)) {
    throw UsageError("--key-length: expected " + std::to_string(rule.minimum) + " to " +
                     std::to_string(rule.maximum) + " bytes, got " + std::to_string(keyLength));
  }
  PassPhrase pass(o.password, io);
  // A static or temporary key pair: the public half from --pub (--temp-pub)
  // or, left out, from the private key.
  KeyPair own = read_key_pair(o.key, o.pub, curve, io, &pass);
  KeyPair temp = read_key_pair(o.tempKey, o.tempPub, curve, io, &pass);
  const Bytes& d = own.d;
  const Bytes& r = temp.d;
  const Bytes pub = uncompressed(own.xy);
  const Bytes tempPub = uncompressed(temp.xy);
  const Bytes peerPub = uncompressed(read_public_key(o.peerPub, curve, io));
  const Bytes peerTempPub = uncompressed(read_public_key(o.peerTempPub, curve, io));
  const Identity id = read_identity(o.id, io);
  const Identity peerId = read_identity(o.peerId, io);

  CurveScope groups;
  // Every public key must be a point of the curve (the agreement refuses the
  // peer's otherwise, and Z of a non-point names no key): bad input, named.
  for (const auto& [arg, point] :
       {std::pair{&o.pub, &pub}, std::pair{&o.tempPub, &tempPub}, std::pair{&o.peerPub, &peerPub},
        std::pair{&o.peerTempPub, &peerTempPub}}) {
    require_point(*arg, curve, ByteView(*point).subspan(1));
  }

  // Z of each party over its identity and static public key, with the digest
  // of the key agreement (ZY256 on ecc512).
  Bytes ownZ(curve.aux_digest_length()), peerZ(curve.aux_digest_length());
  auto z = [&](Bytes& out, const Bytes& point, const Identity& identity) {
    if (identity.kind == Identity::Kind::Empty) {
      return curve.compute_z_empty_identity(out.data(), point.data(), point.size(),
                                            curve.aux_digest());
    }
    const Bytes bytes = identity_bytes(identity);
    return curve.compute_z(out.data(), point.data(), point.size(), bytes.data(), bytes.size(),
                           curve.aux_digest());
  };
  if (z(ownZ, pub, id) != RC_OK) throw OperationFailed("keyx: computing the own Z failed");
  if (z(peerZ, peerPub, peerId) != RC_OK) {
    throw OperationFailed("keyx: computing the peer's Z failed");
  }

  Bytes key(static_cast<std::size_t>(keyLength));
  WipeOnExit wipe_key(key);
  Bytes confirm02(32), confirm03(32);
  const ResultCode rc = curve.key_exchange(
      r.data(), tempPub.data(), initiator, d.data(), peerPub.data(), peerTempPub.data(),
      ownZ.data(), peerZ.data(), key.data(), confirm02.data(), confirm03.data(), keyLength);
  if (rc != RC_OK) throw OperationFailed("keyx: key agreement failed");
  print_named(io, {{"key", key}, {"confirm02", confirm02}, {"confirm03", confirm03}});
  return kExitOk;
}

}  // namespace

void register_keyx(Registry& r) {
  auto o = std::make_shared<KeyxOptions>();
  CLI::App& cmd = r.add(r.root(), "keyx",
                        "One party's side of the SM2 key agreement (key=, confirm02=, confirm03=)",
                        [o](Io& io) { return run_keyx(*o, io); });
  cmd.footer(
      "Both parties exchange only public values: static and temporary public keys and\n"
      "identities. The initiator sends its confirm03 (SA) and checks that the responder's\n"
      "confirm02 (SB) equals its own confirm02 (S1); the responder sends its confirm02 (SB)\n"
      "and checks that the initiator's confirm03 (SA) equals its own confirm03 (S2).");
  add_curve_option(cmd, o->curve);
  cmd.add_option("--role", o->role, "initiator or responder")
      ->required()
      ->check(CLI::IsMember({"initiator", "responder"}))
      ->type_name("ROLE");
  add_private_key_option(cmd, "--key", o->key, "own static private key")->required();
  add_public_key_option(cmd, "--pub", o->pub,
                        "own static public key (default: the public half of --key)");
  add_private_key_option(cmd, "--temp-key", o->tempKey, "own temporary private key")->required();
  add_public_key_option(cmd, "--temp-pub", o->tempPub,
                        "own temporary public key (default: the public half of --temp-key)");
  add_public_key_option(cmd, "--peer-pub", o->peerPub, "peer's static public key")->required();
  add_public_key_option(cmd, "--peer-temp-pub", o->peerTempPub, "peer's temporary public key")
      ->required();
  add_password_options(cmd, o->password);
  add_identity_options(cmd, o->id, "own");
  add_identity_options(cmd, o->peerId, "peer's", "--peer-");
  cmd.add_option("--key-length", o->keyLength,
                 "bytes of shared key: 16 on sm2; 1 to 2048 on ecc512 (default 16)")
      ->type_name("N")
      ->check(whole_number());
}

}  // namespace lumetra::cli
