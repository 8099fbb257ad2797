// lumetra decrypt: the plaintext of a C1 || C2 || C3 ciphertext under a private key.
#include <memory>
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

// The plaintext buffer is wiped when the command is done with it.
struct WipedBytes {
  Bytes bytes;
  ~WipedBytes() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

int run_decrypt(const DecryptOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  PassPhrase pass(o.password, io);
  WipedBytes d{read_private_key(o.key, curve, io, &pass)};
  const Bytes cipher = read_all(o.data, io);
  const std::size_t overhead = curve.cipher_overhead();
  if (cipher.size() <= overhead) {
    throw UsageError(o.data.source_name() + ": a ciphertext is longer than " +
                     std::to_string(overhead) + " bytes on " + std::string(curve.name()) + ", got " +
                     std::to_string(cipher.size()));
  }

  CurveScope groups;
  WipedBytes plain{Bytes(cipher.size() - overhead)};
  std::size_t len = plain.bytes.size();
  if (curve.decrypt(cipher.data(), cipher.size(), d.bytes.data(), plain.bytes.data(), &len) != RC_OK) {
    throw OperationFailed("decrypt: decryption failed (wrong key, wrong curve or altered ciphertext)");
  }
  write_result(o.out, io, ByteView(plain.bytes.data(), len));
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
  add_out_option(cmd, o->out, "write the raw plaintext to PATH instead of hex to stdout");
}

}  // namespace lumetra::cli
