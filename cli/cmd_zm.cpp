// lumetra zm: the message digest e = H(Z || M) that signatures are made over.
#include <CLI/CLI.hpp>
#include <memory>

#include "cli_bytes.h"
#include "cli_curve.h"
#include "cli_input.h"
#include "cli_keys.h"
#include "cli_output.h"
#include "commands.h"
#include "sign_cli.h"

namespace lumetra::cli {
namespace {

struct ZmOptions {
  CurveOption curve;
  BytesArg pub;
  IdentityOption id;
  DataInput data;
  ProgressOption progress;
  OutputOption out;
};

int run_zm(const ZmOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  const Bytes xy = read_public_key(o.pub, curve, io);
  const Identity id = read_identity(o.id, io);
  Progress progress(o.progress, io, std::nullopt);
  CurveScope groups;
  require_point(o.pub, curve, xy);
  const Bytes e = message_digest(curve, xy, id, o.data, io, &progress);
  progress.finish();  // before the result, which may go to the same terminal
  write_result(o.out, io, e);
  return kExitOk;
}

}  // namespace

void register_zm(Registry& r) {
  auto o = std::make_shared<ZmOptions>();
  CLI::App& cmd =
      r.add(r.root(), "zm", "Compute the message digest e = H(Z || M) of a message for signing",
            [o](Io& io) { return run_zm(*o, io); });
  add_curve_option(cmd, o->curve);
  add_public_key_option(cmd, "--pub", o->pub, "signer's public key")->required();
  add_identity_options(cmd, o->id);
  add_data_options(cmd, o->data, "message");
  add_progress_options(cmd, o->progress);
  add_out_option(cmd, o->out, "write the raw digest to PATH instead of hex to stdout");
}

}  // namespace lumetra::cli
