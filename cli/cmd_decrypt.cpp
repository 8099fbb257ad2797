// lumetra decrypt: the plaintext of a C1 || C2 || C3 ciphertext under a private key.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <openssl/crypto.h>

#include "cli_bytes.h"
#include "cli_keys.h"
#include "cli_input.h"
#include "cli_output.h"
#include "commands.h"

namespace lumetra::cli {
namespace {

struct DecryptOptions {
  CurveOption curve;
  BytesArg key;
  PasswordOption password;
  DataInput data;
  OutputOption out;
};

// Plaintext that may not be released before its check value C3 matched:
// an unnamed temporary file (owner-only, gone when closed), copied out only
// after the check.
class Spool {
 public:
  Spool() : file_(std::tmpfile()) {
    if (file_ == nullptr) {
      throw OperationFailed(std::string("decrypt: no temporary file for the plaintext: ") +
                            std::strerror(errno));
    }
  }
  ~Spool() { std::fclose(file_); }
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  void write(ByteView piece) {
    if (std::fwrite(piece.data(), 1, piece.size(), file_) != piece.size()) fail();
  }
  // Copies everything to |sink| and wipes the buffer it used.
  void copy_to(ResultSink& sink) {
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) fail();
    Bytes chunk(kStreamChunk);
    for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), file_)) > 0;) {
      sink.write(ByteView(chunk.data(), n));
    }
    const bool bad = std::ferror(file_) != 0;
    OPENSSL_cleanse(chunk.data(), chunk.size());
    if (bad) fail();
  }

 private:
  [[noreturn]] static void fail() {
    throw OperationFailed(std::string("decrypt: temporary file for the plaintext: ") +
                          std::strerror(errno));
  }
  std::FILE* file_;
};

int run_decrypt(const DecryptOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  PassPhrase pass(o.password, io);
  Bytes d = read_private_key(o.key, curve, io, &pass);
  WipeOnExit wipe_d(d);
  const std::size_t c1_length = curve.point_length();
  constexpr std::size_t kC3 = 32;
  const std::size_t overhead = curve.cipher_overhead();

  // C1 first; then C2 streams through with the last 32 bytes held back,
  // since they may be C3.
  ByteSource source(o.data, io);
  Bytes held(kStreamChunk + kC3);
  std::size_t have = source.read(std::span<std::uint8_t>(held.data(), c1_length + kC3 + 1));
  if (have <= overhead) {
    throw UsageError(o.data.source_name() + ": a ciphertext is longer than " +
                     std::to_string(overhead) + " bytes on " + std::string(curve.name()) +
                     ", got " + std::to_string(have));
  }
  const char* kFailed = "decrypt: decryption failed (wrong key, wrong curve or altered ciphertext)";

  CurveScope groups;
  lumetra::DecryptStream dec;
  if (dec.begin(curve, held.data(), c1_length, d.data()) != RC_OK) throw OperationFailed(kFailed);

  // A regular --out file takes the plaintext into the writer's temporary
  // file, renamed into place only after C3 matched. Standard output, devices
  // and FIFOs cannot take anything back: the plaintext waits in a spool.
  ResultSink sink(o.out, io, Rendering::Hex);
  std::optional<Spool> spool;
  if (!sink.can_take_back()) spool.emplace();
  Bytes plain(kStreamChunk);
  WipeOnExit wipe_plain(plain);

  // |held| holds [0, have) of what follows C1 after this shift.
  std::memmove(held.data(), held.data() + c1_length, have - c1_length);
  have -= c1_length;
  for (;;) {
    const std::size_t more =
        source.read(std::span<std::uint8_t>(held.data() + have, held.size() - have));
    have += more;
    const std::size_t ready = have - kC3;  // C2 bytes certainly not part of C3
    if (ready > 0) {
      if (dec.update(held.data(), ready, plain.data()) != RC_OK) throw OperationFailed(kFailed);
      if (spool) {
        spool->write(ByteView(plain.data(), ready));
      } else {
        sink.write(ByteView(plain.data(), ready));
      }
      std::memmove(held.data(), held.data() + ready, kC3);
      have = kC3;
    }
    if (more == 0) break;
  }
  if (dec.finish(held.data()) != RC_OK) throw OperationFailed(kFailed);
  if (spool) spool->copy_to(sink);
  sink.commit();
  return kExitOk;
}

}  // namespace

void register_decrypt(Registry& r) {
  auto o = std::make_shared<DecryptOptions>();
  CLI::App& cmd = r.add(r.root(), "decrypt",
                        "Decrypt a C1 || C2 || C3 ciphertext of any size with a private key",
                        [o](Io& io) { return run_decrypt(*o, io); });
  add_curve_option(cmd, o->curve);
  add_private_key_option(cmd, "--key", o->key, "private key d (32 bytes on sm2, 64 on ecc512)")
      ->required();
  add_password_options(cmd, o->password);
  add_data_options(cmd, o->data, "ciphertext");
  add_out_option(cmd, o->out,
                 "write the raw plaintext to PATH instead of hex to stdout; a file is put in "
                 "place only after the check value C3 matched");
  cmd.footer(
      "The ciphertext streams through in constant memory. Nothing of the plaintext is\n"
      "released before C3 matched: a --out file is replaced only then, and for standard\n"
      "output, a device or a FIFO the plaintext waits in an unnamed temporary file.");
}

}  // namespace lumetra::cli
