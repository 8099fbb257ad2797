// lumetra sign: a signature r || s (or its DER value) over a digest e, or
// over a message, then e = ZM of the signer's public key and identity.
#include <openssl/crypto.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <string>

#include "cli_bytes.h"
#include "cli_curve.h"
#include "cli_input.h"
#include "cli_keys.h"
#include "cli_output.h"
#include "commands.h"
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
  bool der = false;
  OutputOption out;
};

int run_sign(const SignOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  const std::size_t w = curve.width();
  PassPhrase pass(o.password, io);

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
    CurveScope groups;
    if (!o.e.given()) e = message_digest(curve, keys.xy, id, o.data, io);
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
  cmd.add_flag("--der", o->der, "print the DER signature value instead of r || s");
  add_out_option(cmd, o->out, "write the raw signature to PATH instead of hex to stdout");
}

}  // namespace lumetra::cli
