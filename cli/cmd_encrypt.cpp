// lumetra encrypt: a ciphertext of a message of any size under a public key,
// in the layout asked for (C1 || C2 || C3 by default).
#include <openssl/crypto.h>

#include <algorithm>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "Lumetra/cipher_layout.h"
#include "cli_bytes.h"
#include "cli_cipher.h"
#include "cli_input.h"
#include "cli_keys.h"
#include "cli_output.h"
#include "commands.h"

namespace lumetra::cli {
namespace {

struct EncryptOptions {
  CurveOption curve;
  BytesArg pub;
  DataInput data;
  std::string layout = "c1c2c3";
  bool bare_c1 = false;
  OutputOption out;
};

void begin_encryption(lumetra::EncryptStream& enc, const lumetra::Curve& curve, const Bytes& xy,
                      std::uint64_t lengthAtLeast) {
  const ResultCode rc = enc.begin(curve, xy.data(), xy.data() + curve.width(), lengthAtLeast);
  if (rc == RC_BAD_ARGUMENT) {
    throw UsageError("--pub: not a point of the " + std::string(curve.name()) + " curve");
  }
  if (rc != RC_OK) throw OperationFailed("encrypt: encryption failed");
}

[[noreturn]] void too_long(const DataInput& data) {
  throw UsageError(data.source_name() + ": the message is longer than one ciphertext covers");
}

// C1 || C2 || C3 in one pass: C1 first, C2 as each piece is encrypted, C3 at
// the end, so memory stays flat whatever the message's size.
void encrypt_in_one_pass(const EncryptOptions& o, const lumetra::Curve& curve, const Bytes& xy,
                         Io& io) {
  ByteSource source(o.data, io);
  Bytes chunk(kStreamChunk);
  WipeOnExit wipe_chunk(chunk);
  std::size_t got = source.read(chunk);
  if (got == 0) throw UsageError(o.data.source_name() + ": the message is empty");
  // The exact length when it is known; otherwise what the first piece holds.
  const std::uint64_t length_at_least = source.known_size().value_or(got);

  CurveScope groups;
  lumetra::EncryptStream enc;
  begin_encryption(enc, curve, xy, std::max<std::uint64_t>(length_at_least, got));

  ResultSink sink(o.out, io, Rendering::Hex);
  std::uint8_t head[lumetra::kMaxCipherHeadLength];
  const std::size_t head_length = lumetra::encode_cipher_head(
      curve, lumetra::CipherLayout::kC1C2C3, !o.bare_c1, enc.c1(), nullptr, 1, head);
  sink.write(ByteView(head, head_length));
  while (got > 0) {
    if (enc.update(chunk.data(), got, chunk.data()) != RC_OK) too_long(o.data);
    sink.write(ByteView(chunk.data(), got));
    if (got < chunk.size()) break;
    got = source.read(chunk);
  }
  std::uint8_t c3[lumetra::kCipherC3Length];
  if (enc.finish(c3) != RC_OK) {
    throw OperationFailed("encrypt: the message changed while it was read");
  }
  sink.write(ByteView(c3, sizeof c3));
  sink.commit();
}

// C1 || C3 || C2 and the DER form put C3 (and the length) before C2: a first
// pass over the message gives C3, a second one C2. A regular file, --text
// and --hex are read twice; standard input, FIFOs and devices are copied to
// an unnamed temporary file first.
void encrypt_in_two_passes(const EncryptOptions& o, const lumetra::Curve& curve, const Bytes& xy,
                           lumetra::CipherLayout layout, Io& io) {
  RereadableInput input(o.data, io, "encrypt");
  const std::uint64_t length = input.size();
  if (length == 0) throw UsageError(o.data.source_name() + ": the message is empty");

  CurveScope groups;
  lumetra::EncryptStream enc;
  begin_encryption(enc, curve, xy, length);
  Bytes chunk(kStreamChunk);
  WipeOnExit wipe_chunk(chunk);
  std::uint8_t c3[lumetra::kCipherC3Length];
  std::uint8_t again[lumetra::kCipherC3Length];
  // Without a sink a pass only feeds C3; with one it writes C2 to it.
  const auto pass = [&](ResultSink* sink) {
    for (std::uint64_t at = 0; at < length;) {
      const std::size_t n =
          input.read_at(at, std::span<std::uint8_t>(
                                chunk.data(), std::min<std::uint64_t>(chunk.size(), length - at)));
      if (n == 0) throw OperationFailed("encrypt: the message changed while it was read");
      if (enc.update(chunk.data(), n, sink != nullptr ? chunk.data() : nullptr) != RC_OK) {
        too_long(o.data);
      }
      if (sink != nullptr) sink->write(ByteView(chunk.data(), n));
      at += n;
    }
  };
  pass(nullptr);
  if (enc.finish(c3) != RC_OK || enc.rewind() != RC_OK) {
    throw OperationFailed("encrypt: the message changed while it was read");
  }

  ResultSink sink(o.out, io, Rendering::Hex);
  std::uint8_t head[lumetra::kMaxCipherHeadLength];
  const std::size_t head_length =
      lumetra::encode_cipher_head(curve, layout, !o.bare_c1, enc.c1(), c3, length, head);
  if (head_length == 0) throw OperationFailed("encrypt: encoding the ciphertext failed");
  sink.write(ByteView(head, head_length));
  pass(&sink);
  // The second pass must have seen the message of the first: its C3 is the
  // one already written.
  if (enc.finish(again) != RC_OK || CRYPTO_memcmp(c3, again, sizeof c3) != 0) {
    throw OperationFailed("encrypt: the message changed while it was read");
  }
  sink.commit();
}

int run_encrypt(const EncryptOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  const lumetra::CipherLayout layout = parse_layout(o.layout);
  if (o.bare_c1 && layout == lumetra::CipherLayout::kDer) {
    throw UsageError("--bare-c1: the der layout has no 04 to leave out");
  }
  const Bytes xy = read_public_key(o.pub, curve, io);
  if (layout == lumetra::CipherLayout::kC1C2C3) {
    encrypt_in_one_pass(o, curve, xy, io);
  } else {
    encrypt_in_two_passes(o, curve, xy, layout, io);
  }
  return kExitOk;
}

}  // namespace

void register_encrypt(Registry& r) {
  auto o = std::make_shared<EncryptOptions>();
  CLI::App& cmd = r.add(r.root(), "encrypt",
                        "Encrypt a message of any size under a public key (C1 || C2 || C3, or "
                        "the --layout asked for)",
                        [o](Io& io) { return run_encrypt(*o, io); });
  add_curve_option(cmd, o->curve);
  add_public_key_option(cmd, "--pub", o->pub, "recipient's public key")->required();
  add_data_options(cmd, o->data, "message");
  cmd.add_option("--layout", o->layout,
                 "c1c2c3 (C1 || C2 || C3, the default), c1c3c2 (C1 || C3 || C2) or der (the "
                 "SEQUENCE of x, y, hash and ciphertext)")
      ->check(CLI::IsMember({"c1c2c3", "c1c3c2", "der"}))
      ->type_name("LAYOUT");
  cmd.add_flag("--bare-c1", o->bare_c1,
               "write C1 as x || y without its leading 04 (raw layouts only)");
  add_out_option(cmd, o->out, "write the raw ciphertext to PATH instead of hex to stdout");
  cmd.footer(
      "The message streams through in constant memory. c1c3c2 and der put C3 and the\n"
      "length before C2, so the message is read twice: a regular file, --text and --hex\n"
      "directly, standard input, FIFOs and devices through an unnamed temporary file.");
}

}  // namespace lumetra::cli
