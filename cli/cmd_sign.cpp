// lumetra sign: a signature r || s (or its DER value) over a digest e, or
// over a message, then e = ZM of the signer's public key and identity.
#include <memory>
#include <string>

#include <openssl/crypto.h>

#include "cli_io.h"
#include "commands.h"
#include "sign_cli.h"

namespace lumetra::cli {
namespace {

struct SignOptions {
  CurveOption curve;
  BytesArg key;
  BytesArg e;
  BytesArg pub;
  BytesArg id;
  DataInput data;
  bool der = false;
  OutputOption out;
};

int run_sign(const SignOptions& o, Io& io) {
  const Curve curve = o.curve.value();
  const std::size_t w = curve_width(curve);
  const SignFunctions& f = sign_functions(curve);
  Bytes d = read_private_key(o.key, curve);
  WipeOnExit wipe_d(d);

  Bytes e;
  if (o.e.given()) {
    if (o.pub.given() || o.id.given()) {
      throw UsageError("--e: signs the digest as given; --pub and --id apply to a message");
    }
    if (o.data.kind() != DataInput::Kind::Stdin) {
      throw UsageError("--e: give either the digest or a message (" + o.data.source_name() +
                       "), not both");
    }
    e = o.e.bytes();
    if (e.empty()) throw UsageError("--e: the digest is empty");
  } else if (!o.pub.given()) {
    throw UsageError("--pub: required to sign a message (or give the digest with --e)");
  }
  const Bytes xy = o.e.given() ? Bytes{} : read_public_key(o.pub, curve);
  const Bytes id = o.e.given() ? Bytes{} : read_identity(o.id);
  const Bytes msg = o.e.given() ? Bytes{} : read_all(o.data, io);

  Bytes sig(2 * w);
  ResultCode rc = RC_OK;
  bool pub_matches = true;
  {
    CurveScope groups;
    if (!o.e.given()) e = message_digest(curve, xy, id, msg);
    rc = f.sign(e.data(), e.size(), d.data(), sig.data());
    // e = ZM names the signer's public key: a signature by another key's d
    // verifies under neither. Q = [d]G exactly when the signature verifies
    // with Q.
    if (rc == RC_OK && !o.e.given()) {
      pub_matches =
          f.verify(e.data(), e.size(), sig.data(), sig.size(), xy.data(), xy.data() + w) == RC_OK;
    }
  }
  if (rc != RC_OK) throw OperationFailed("sign: signing failed (is --key a valid private key?)");
  if (!pub_matches) throw UsageError("--pub: not the public key of --key");

  if (!o.der) {
    write_result(o.out, io, sig);
    return kExitOk;
  }
  Bytes der(SIGN_DER_MAX);
  int len = 0;
  if (f.encode_der(sig.data(), sig.data() + w, der.data(), &len) != 0) {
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
      "Sign a digest (--e) or a message (with --pub, e = ZM): prints r || s, or DER with --der",
      [o](Io& io) { return run_sign(*o, io); });
  add_curve_option(cmd, o->curve);
  add_bytes_option(cmd, "--key", o->key, "private key d")->required();
  add_bytes_option(cmd, "--e", o->e, "the digest to sign, as given (no message is read)");
  add_bytes_option(cmd, "--pub", o->pub,
                   "signer's public key for e = ZM of the message, x || y or 04 || x || y");
  add_id_option(cmd, o->id);
  add_data_options(cmd, o->data, "message");
  cmd.add_flag("--der", o->der, "print the DER signature value instead of r || s");
  add_out_option(cmd, o->out, "write the raw signature to PATH instead of hex to stdout");
}

}  // namespace lumetra::cli
