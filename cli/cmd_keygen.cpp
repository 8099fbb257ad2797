// lumetra keygen: a fresh key pair.
#include <memory>

#include <openssl/crypto.h>

#include "cli_bytes.h"
#include "cli_output.h"
#include "commands.h"
#include "sign_cli.h"

namespace lumetra::cli {
namespace {

struct KeygenOptions {
  CurveOption curve;
};

int run_keygen(const KeygenOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  const std::size_t w = curve.width();
  Bytes xy(2 * w), d(w);
  std::size_t xl = w, yl = w, dl = w;
  int rc = 0;
  {
    CurveScope groups;
    rc = curve.generate_key_pair(xy.data(), &xl, xy.data() + w, &yl, d.data(),
                                                 &dl);
  }
  if (rc != 0) throw OperationFailed("keygen: key generation failed");
  print_named(io, {{"private", d}, {"public", xy}});
  OPENSSL_cleanse(d.data(), d.size());
  return kExitOk;
}

}  // namespace

void register_keygen(Registry& r) {
  auto o = std::make_shared<KeygenOptions>();
  CLI::App& cmd = r.add(r.root(), "keygen",
                        "Generate a key pair: prints private=d and public=x || y",
                        [o](Io& io) { return run_keygen(*o, io); });
  add_curve_option(cmd, o->curve);
}

}  // namespace lumetra::cli
