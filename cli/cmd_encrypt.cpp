// lumetra encrypt: C1 || C2 || C3 of a message of any size under a public key.
#include <algorithm>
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

  // The message streams through: C1 first, C2 as each piece is encrypted,
  // C3 at the end, so memory stays flat whatever the message's size.
  ByteSource source(o.data, io);
  Bytes chunk(kStreamChunk);
  std::size_t got = source.read(chunk);
  if (got == 0) throw UsageError(o.data.source_name() + ": the message is empty");
  // The exact length when it is known; otherwise what the first piece holds.
  const std::uint64_t length_at_least = source.known_size().value_or(got);

  CurveScope groups;
  lumetra::EncryptStream enc;
  const ResultCode rc = enc.begin(curve, xy.data(), xy.data() + w, std::max<std::uint64_t>(
                                                                       length_at_least, got));
  if (rc == RC_BAD_ARGUMENT) {
    throw UsageError("--pub: not a point of the " + std::string(curve.name()) + " curve");
  }
  if (rc != RC_OK) throw OperationFailed("encrypt: encryption failed");

  ResultSink sink(o.out, io, Rendering::Hex);
  sink.write(ByteView(enc.c1(), enc.c1_length()));
  while (got > 0) {
    if (enc.update(chunk.data(), got, chunk.data()) != RC_OK) {
      throw UsageError(o.data.source_name() + ": the message is longer than one ciphertext covers");
    }
    sink.write(ByteView(chunk.data(), got));
    if (got < chunk.size()) break;
    got = source.read(chunk);
  }
  std::uint8_t c3[32];
  if (enc.finish(c3) != RC_OK) {
    throw OperationFailed("encrypt: the message changed while it was read");
  }
  sink.write(ByteView(c3, sizeof c3));
  sink.commit();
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
