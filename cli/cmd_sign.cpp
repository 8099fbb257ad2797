// lumetra sign: a signature r || s (or its DER value) over a digest e, or
// over a message, then e = ZM of the signer's public key and identity.
#include <openssl/crypto.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <string>

#include "cli_batch.h"
#include "cli_bytes.h"
#include "cli_curve.h"
#include "cli_input.h"
#include "cli_keys.h"
#include "cli_output.h"
#include "commands.h"
#include "sign_batch.h"
#include "sign_cli.h"

namespace lumetra::cli {
namespace {

struct SignOptions {
  CurveOption curve;
  BytesArg key;
  PasswordOption password;
  BytesArg e;
  BytesArg pub;
  IdentityOption id;
  DataInput data;
  ProgressOption progress;
  bool der = false;
  OutputOption out;
  std::vector<std::string> files;
  unsigned jobs = 1;
};

// sign FILE...: one signature line per file, the key read once.
int run_sign_files(const SignOptions& o, const lumetra::Curve& curve, PassPhrase& pass, Io& io) {
  if (o.e.given()) throw UsageError("--e: signs one digest; FILE... signs files");
  if (o.data.kind() != DataInput::Kind::Stdin || o.data.file_option->count() > 0) {
    throw UsageError("FILE...: the files are the messages; --text, --hex and --file give one");
  }
  if (o.out.given()) throw UsageError("FILE...: prints one line per file; --out takes one result");
  const Identity id = read_identity(o.id, io);
  // e = ZM names the signer's public key: the public half of --key, which a
  // --pub given must match.
  const KeyPair keys = read_key_pair(o.key, o.pub, curve, io, &pass);
  const SignerKey key{curve, keys.xy, id};
  std::optional<std::uint64_t> total = 0;
  for (const std::string& name : o.files) {
    const auto size = regular_file_size(name);
    total = total && size ? std::optional<std::uint64_t>(*total + *size) : std::nullopt;
  }
  CurveScope groups;
  Progress progress(o.progress, io, total);
  return sign_files(key, keys.d, o.files, o.der, o.jobs, progress, io);
}

int run_sign(const SignOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  const std::size_t w = curve.width();
  PassPhrase pass(o.password, io);
  if (!o.files.empty()) return run_sign_files(o, curve, pass, io);

  Bytes e;
  if (o.e.given()) {
    if (o.pub.given() || o.id.given()) {
      throw UsageError("--e: signs the digest as given; " +
                       (o.pub.given() ? std::string("--pub") : o.id.given_name()) +
                       " applies to a message");
    }
    if (o.data.kind() != DataInput::Kind::Stdin) {
      throw UsageError("--e: give either the digest or a message (" + o.data.source_name() +
                       "), not both");
    }
    e = o.e.bytes(io);
    if (e.empty()) throw UsageError("--e: the digest is empty");
  }
  // e = ZM names the signer's public key: with another key's Q the signature
  // would verify under neither key, so a --pub given must be [d]G.
  KeyPair keys;
  if (o.e.given()) {
    keys.d = read_private_key(o.key, curve, io, &pass);
  } else {
    keys = read_key_pair(o.key, o.pub, curve, io, &pass);
  }
  const Identity id = o.e.given() ? Identity::standard() : read_identity(o.id, io);
  const Bytes& d = keys.d;

  Bytes sig(curve.signature_length());
  ResultCode rc = RC_OK;
  {
    Progress progress(o.progress, io, std::nullopt);
    CurveScope groups;
    if (!o.e.given()) e = message_digest(curve, keys.xy, id, o.data, io, &progress);
    rc = curve.sign(e.data(), e.size(), d.data(), sig.data());
  }
  if (rc != RC_OK) throw OperationFailed("sign: signing failed (is --key a valid private key?)");

  if (!o.der) {
    write_result(o.out, io, sig);
    return kExitOk;
  }
  Bytes der(SIGN_DER_MAX);
  int len = 0;
  if (curve.encode_signature_der(sig.data(), sig.data() + w, der.data(), &len) != 0) {
    throw OperationFailed("sign: encoding the DER signature value failed");
  }
  der.resize(static_cast<std::size_t>(len));
  write_result(o.out, io, der);
  return kExitOk;
}

}  // namespace

void register_sign(Registry& r) {
  auto o = std::make_shared<SignOptions>();
  CLI::App& cmd = r.add(
      r.root(), "sign",
      "Sign a message (e = ZM of the signer's key and identity) or a digest (--e): prints r || s, "
      "or DER with --der",
      [o](Io& io) { return run_sign(*o, io); });
  add_curve_option(cmd, o->curve);
  add_private_key_option(cmd, "--key", o->key, "private key d")->required();
  add_password_options(cmd, o->password);
  add_bytes_option(cmd, "--e", o->e,
                   "the digest to sign, as given (no message is read): e as 'lumetra zm' prints "
                   "it, " +
                       lengths_by_curve([](const Curve& c) { return c.id_digest_length(); }));
  add_public_key_option(cmd, "--pub", o->pub,
                        "signer's public key for e = ZM of the message (default: the public "
                        "half of --key; given, it must match it)");
  add_identity_options(cmd, o->id);
  add_data_options(cmd, o->data, "message");
  add_progress_options(cmd, o->progress);
  cmd.add_flag("--der", o->der, "print the DER signature value instead of r || s");
  add_out_option(cmd, o->out, "write the raw signature to PATH instead of hex to stdout");
  cmd.add_option("FILE", o->files,
                 "files to sign, each printed as a line 'SIGNATURE  FILE' ('-' = standard "
                 "input); without --pub, e = ZM uses the key's own public key")
      ->type_name("");
  add_jobs_option(cmd, o->jobs);
}

}  // namespace lumetra::cli
