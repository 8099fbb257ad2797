// lumetra keyx: one party's side of the SM2 key agreement. Each party runs it
// with its own private keys and the peer's public values; both get the same
// key, and each compares the confirmation value it receives with its own.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include <openssl/crypto.h>

#include "Lumetra/gm-ecc-512/gmecc512.h"
#include "Lumetra/sm2/sm2.h"
#include "cli_io.h"
#include "commands.h"

namespace lumetra::cli {
namespace {

constexpr int kSm2KeyLength = 16;
constexpr int kMaxKeyLength = 2048;

struct KeyxOptions {
  CurveOption curve;
  std::string role;
  BytesArg key, pub, tempKey, tempPub, peerPub, peerTempPub, id, peerId;
  int keyLength = kSm2KeyLength;
};

struct WipedBytes {
  Bytes bytes;
  ~WipedBytes() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

Bytes uncompressed(const Bytes& xy) {
  Bytes p(1 + xy.size(), 0x04);
  std::copy(xy.begin(), xy.end(), p.begin() + 1);
  return p;
}

int run_keyx(const KeyxOptions& o, Io& io) {
  const Curve curve = o.curve.value();
  const bool sm2 = curve == Curve::Sm2;
  const bool initiator = o.role == "initiator";
  if (!initiator && o.role != "responder") {
    throw UsageError("--role: expected initiator or responder, got '" + o.role + "'");
  }
  int keyLength = o.keyLength;
  if (sm2 && keyLength != kSm2KeyLength) {
    throw UsageError("--key-length: the sm2 key agreement gives 16 bytes");
  }
  if (keyLength < 1 || keyLength > kMaxKeyLength) {
    throw UsageError("--key-length: expected 1 to 2048 bytes, got " + std::to_string(keyLength));
  }
  WipedBytes d{read_private_key(o.key, curve)};
  WipedBytes r{read_private_key(o.tempKey, curve)};
  const Bytes pub = uncompressed(read_public_key(o.pub, curve));
  const Bytes tempPub = uncompressed(read_public_key(o.tempPub, curve));
  const Bytes peerPub = uncompressed(read_public_key(o.peerPub, curve));
  const Bytes peerTempPub = uncompressed(read_public_key(o.peerTempPub, curve));
  const Bytes defaultId(SM2_DEFAULT_USER_ID, SM2_DEFAULT_USER_ID + SM2_DEFAULT_USER_ID_LENGTH);
  const Bytes id = o.id.bytes_or(defaultId);
  const Bytes peerId = o.peerId.bytes_or(defaultId);
  if (id.empty()) throw UsageError("--id: the identity is empty");
  if (peerId.empty()) throw UsageError("--peer-id: the identity is empty");

  CurveScope groups;
  // Both of the peer's keys must be points of the curve (the agreement
  // refuses them otherwise): name the one that is not.
  const auto on_curve = sm2 ? SM2_CheckPoint : GMECC512_CheckPoint;
  for (const auto& [option, point] :
       {std::pair{"--peer-pub", &peerPub}, std::pair{"--peer-temp-pub", &peerTempPub}}) {
    if (!on_curve(point->data())) {
      throw OperationFailed(std::string("keyx: key agreement failed: ") + option +
                            " is not a point of the curve");
    }
  }

  // Z of each party over its identity and static public key (ZY256 on ecc512).
  Bytes ownZ(32), peerZ(32);
  auto z = [&](Bytes& out, const Bytes& point, const Bytes& identity) {
    return sm2 ? SM2_ComputeZ(out.data(), point.data(), identity.data(), identity.size(),
                              point.size())
               : GMECC512_ComputeZ(out.data(), point.data(), identity.data(), identity.size(),
                                   point.size(), ZY_FINAL_256);
  };
  if (z(ownZ, pub, id) != RC_OK) {
    throw UsageError(on_curve(pub.data()) ? "--id: cannot compute Z for this identity"
                                          : "--pub: not a point of the curve");
  }
  if (z(peerZ, peerPub, peerId) != RC_OK) {
    throw UsageError("--peer-id: cannot compute Z for this identity");
  }

  WipedBytes key{Bytes(static_cast<std::size_t>(keyLength))};
  Bytes confirm02(32), confirm03(32);
  const ResultCode rc =
      sm2 ? SM2_KeyExchange(r.bytes.data(), tempPub.data(), initiator, d.bytes.data(),
                            peerPub.data(), peerTempPub.data(), ownZ.data(), peerZ.data(),
                            key.bytes.data(), confirm02.data(), confirm03.data())
          : GMECC512_KeyExchange(r.bytes.data(), tempPub.data(), initiator, d.bytes.data(),
                                 peerPub.data(), peerTempPub.data(), ownZ.data(), peerZ.data(),
                                 key.bytes.data(), confirm02.data(), confirm03.data(),
                                 keyLength);
  if (rc != RC_OK) throw OperationFailed("keyx: key agreement failed");
  print_named(io, {{"key", key.bytes}, {"confirm02", confirm02}, {"confirm03", confirm03}});
  return kExitOk;
}

}  // namespace

void register_keyx(Registry& r) {
  auto o = std::make_shared<KeyxOptions>();
  CLI::App& cmd = r.add(
      r.root(), "keyx",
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
  add_bytes_option(cmd, "--key", o->key, "own static private key")->required();
  add_bytes_option(cmd, "--pub", o->pub, "own static public key, x || y or 04 || x || y")
      ->required();
  add_bytes_option(cmd, "--temp-key", o->tempKey, "own temporary private key")->required();
  add_bytes_option(cmd, "--temp-pub", o->tempPub, "own temporary public key")->required();
  add_bytes_option(cmd, "--peer-pub", o->peerPub, "peer's static public key")->required();
  add_bytes_option(cmd, "--peer-temp-pub", o->peerTempPub, "peer's temporary public key")
      ->required();
  add_bytes_option(cmd, "--id", o->id, "own identity (default the 16 bytes 1234567812345678)");
  add_bytes_option(cmd, "--peer-id", o->peerId,
                   "peer's identity (default the 16 bytes 1234567812345678)");
  cmd.add_option("--key-length", o->keyLength,
                 "bytes of shared key: 16 on sm2; 1 to 2048 on ecc512 (default 16)")
      ->type_name("N")
      ->check(whole_number());
}

}  // namespace lumetra::cli
