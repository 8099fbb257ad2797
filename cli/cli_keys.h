// Private and public key options (--key, --temp-key, --pub, --peer-pub, ...).
// A key is given as hex on the command line, or better as @FILE (@- for
// standard input) holding the raw key bytes, the key as hex text (either case,
// white space and line ends ignored), or a key file: PEM or DER, SEC 1
// "EC PRIVATE KEY" (also DES-EDE3-CBC encrypted), PKCS #8 "PRIVATE KEY" and
// "ENCRYPTED PRIVATE KEY", "PUBLIC KEY", with explicit curve parameters or
// the named SM2 curve. A key file must be for the command's curve. Failures
// throw UsageError naming the option.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "Lumetra/curve.h"
#include "cli_bytes.h"
#include "cli_password.h"
#include "commands.h"

namespace lumetra::cli {

// add_private_key_option / add_public_key_option bind a key option; the help
// shows the forms a key may take.
CLI::Option* add_private_key_option(CLI::App& cmd, const std::string& name, BytesArg& arg,
                                    const std::string& description);
CLI::Option* add_public_key_option(CLI::App& cmd, const std::string& name, BytesArg& arg,
                                   const std::string& description);

// PassPhrase reads the pass phrase of --password-file or --password-stdin
// once, when it is first needed.
class PassPhrase {
 public:
  PassPhrase(const PasswordOption& option, Io& io) : option_(option), io_(io) {}

  // The pass phrase, or null when neither option was given. UsageError when
  // it cannot be read.
  const Secret* get();
  // Whether get() was called (an encrypted key file asked for it).
  bool used() const { return used_; }
  // Whether one of the options was given.
  bool given() const;
  // The option that gives it ("--password-file", "--password-stdin").
  std::string option_name() const;

 private:
  const PasswordOption& option_;
  Io& io_;
  std::optional<Secret> secret_;
  bool read_ = false;
  bool used_ = false;
};

// read_private_key returns d, w bytes of |curve|. Before anything is read the
// process turns core dumps off (lumetra::forbid_core_dumps). A key file that others
// may read gets a one-line warning on standard error. |pass| opens an
// encrypted key file; null when the command takes no pass phrase.
// |file_public|, when not null, receives the public key x || y that a key
// file writes beside d (empty: none).
Bytes read_private_key(const BytesArg& arg, const lumetra::Curve& curve, Io& io, PassPhrase* pass,
                       Bytes* file_public = nullptr);

// warn_key_on_command_line says, once per run, that the secret of |arg| was
// typed on the command line, where every user of the machine can read it.
void warn_key_on_command_line(const BytesArg& arg, Io& io);

// read_public_key returns x || y (2w bytes of |curve|), from x || y or
// 04 || x || y given as hex, raw or hex-text file, or a public key file.
// A certificate (PEM or DER, in a file or as hex) gives its subject's key.
Bytes read_public_key(const BytesArg& arg, const lumetra::Curve& curve, Io& io);

// A private key d with its public key x || y.
struct KeyPair {
  Bytes d;
  Bytes xy;
  KeyPair() = default;
  ~KeyPair();  // wipes d
  KeyPair(KeyPair&&) = default;
  KeyPair& operator=(KeyPair&& other) noexcept;  // wipes the d it replaces
  KeyPair(const KeyPair&) = delete;
  KeyPair& operator=(const KeyPair&) = delete;
};

// read_key_pair reads d from |key| as read_private_key does, and x || y from
// |pub| when that is given, else [d]G: a key file, raw key or hex key gives
// its public half, which |pub| must then match (UsageError "--pub: not the
// public key of --key" otherwise). It builds the curve groups for the call:
// call it outside a CurveScope.
KeyPair read_key_pair(const BytesArg& key, const BytesArg& pub, const lumetra::Curve& curve, Io& io,
                      PassPhrase* pass);

}  // namespace lumetra::cli
