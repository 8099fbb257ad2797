// lumetra encrypt: C1 || C2 || C3 of a message of any size under a public key.
#include <climits>
#include <memory>
#include <string>

#include "cli_bytes.h"
#include "cli_keys.h"
#include "cli_input.h"
#include "cli_output.h"
#include "commands.h"

namespace lumetra::cli {
namespace {

struct EncryptOptions {
  CurveOption curve;
  BytesArg pub;
  DataInput data;
  OutputOption out;
};

int run_encrypt(const EncryptOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  const std::size_t w = curve.width();
  const Bytes xy = read_public_key(o.pub, curve, io);
  const Bytes msg = read_all(o.data, io);
  if (msg.empty()) throw UsageError(o.data.source_name() + ": the message is empty");
  // The key stream of one ciphertext is limited to INT_MAX bytes.
  if (msg.size() > static_cast<std::size_t>(INT_MAX)) {
    throw UsageError(o.data.source_name() + ": the message is longer than 2 GiB - 1 bytes");
  }

  CurveScope groups;
  std::size_t len = 0;
  if (curve.encrypt(msg.data(), msg.size(), xy.data(), xy.data() + w, nullptr, &len) != RC_OK) {
    throw OperationFailed("encrypt: encryption failed");
  }
  Bytes cipher(len);
  const ResultCode rc = curve.encrypt(msg.data(), msg.size(), xy.data(), xy.data() + w, cipher.data(),
                                &len);
  if (rc == RC_BAD_ARGUMENT) {
    throw UsageError("--pub: not a point of the " + std::string(curve.name()) + " curve");
  }
  if (rc != RC_OK) throw OperationFailed("encrypt: encryption failed");
  write_result(o.out, io, ByteView(cipher.data(), len));
  return kExitOk;
}

}  // namespace

void register_encrypt(Registry& r) {
  auto o = std::make_shared<EncryptOptions>();
  CLI::App& cmd = r.add(r.root(), "encrypt",
                        "Encrypt a message of any size to C1 || C2 || C3 under a public key",
                        [o](Io& io) { return run_encrypt(*o, io); });
  add_curve_option(cmd, o->curve);
  add_public_key_option(cmd, "--pub", o->pub, "recipient's public key")
      ->required();
  add_data_options(cmd, o->data, "message");
  add_out_option(cmd, o->out, "write the raw ciphertext to PATH instead of hex to stdout");
}

}  // namespace lumetra::cli
