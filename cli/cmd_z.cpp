// lumetra z: the identity digest Z of a public key.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "cli_bytes.h"
#include "cli_curve.h"
#include "cli_keys.h"
#include "cli_output.h"
#include "commands.h"
#include "sign_cli.h"

namespace lumetra::cli {
namespace {

struct ZOptions {
  CurveOption curve;
  BytesArg pub;
  IdentityOption id;
  std::string digest;
  CLI::Option* digest_option = nullptr;
  OutputOption out;
};

int run_z(const ZOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  Bytes point = read_public_key(o.pub, curve, io);
  point.insert(point.begin(), 0x04);
  const Identity id = read_identity(o.id, io);
  const Bytes id_bytes = identity_bytes(id);
  // SM2's Z is SM3. ECC512's is ZY512 (64 bytes) or, with --digest zy256, the
  // 32-byte ZY256 form that its key agreement uses.
  ZyFinalType type = curve.id_digest();
  if (o.digest_option->count() > 0) {
    if (curve.id_digest() == curve.aux_digest()) {
      throw UsageError("--digest: applies only to --curve ecc512");
    }
    type = o.digest == "zy256" ? curve.aux_digest() : curve.id_digest();
  }

  CurveScope groups;
  require_point(o.pub, curve, ByteView(point).subspan(1));
  Bytes z(ZY_DigestLength(type));
  const ResultCode rc =
      id.kind == Identity::Kind::Empty
          ? curve.compute_z_empty_identity(z.data(), point.data(), point.size(), type)
          : curve.compute_z(z.data(), point.data(), point.size(), id_bytes.data(), id_bytes.size(),
                            type);
  if (rc != RC_OK) throw OperationFailed("z: computing Z failed");
  write_result(o.out, io, z);
  return kExitOk;
}

}  // namespace

void register_z(Registry& r) {
  auto o = std::make_shared<ZOptions>();
  CLI::App& cmd = r.add(r.root(), "z", "Compute the identity digest Z of a public key",
                        [o](Io& io) { return run_z(*o, io); });
  add_curve_option(cmd, o->curve);
  add_public_key_option(cmd, "--pub", o->pub, "public key")->required();
  add_identity_options(cmd, o->id, "key owner's");
  o->digest_option =
      cmd.add_option("--digest", o->digest,
                     "ecc512 only: zy512 (64-byte Z, the default) or zy256 (32-byte Z)")
          ->check(CLI::IsMember({"zy512", "zy256"}));
  add_out_option(cmd, o->out, "write the raw Z to PATH instead of hex to stdout");
}

}  // namespace lumetra::cli
