// lumetra verify: whether a signature is valid for a digest e, or for a
// message (e = ZM of the public key and identity).
#include <algorithm>
#include <memory>
#include <string>

#include "cli_bytes.h"
#include "cli_keys.h"
#include "cli_input.h"
#include "commands.h"
#include "sign_cli.h"

namespace lumetra::cli {
namespace {

struct VerifyOptions {
  CurveOption curve;
  BytesArg pub;
  BytesArg sig;
  BytesArg e;
  BytesArg id;
  DataInput data;
  bool der = false;
};

// r || s from the --sig value: 2w raw bytes, or a DER value with --der
// (halves padded to w bytes).
Bytes raw_signature(const VerifyOptions& o, const lumetra::Curve& curve, Io& io) {
  const std::size_t w = curve.width();
  const Bytes value = o.sig.bytes(io);
  if (!o.der) {
    require_length(o.sig, value, {curve.signature_length()});
    return value;
  }
  Bytes r(w), s(w);
  int rl = 0, sl = 0;
  const int rc = curve.decode_signature_der(
      value.data(), static_cast<int>(value.size()), r.data(), &rl, s.data(), &sl);
  if (rc == -2) throw UsageError("--sig: not a DER signature value (SEQUENCE of r and s)");
  if (rc != 0) {
    throw UsageError("--sig: r or s is negative or longer than " + std::to_string(w) + " bytes");
  }
  Bytes raw(2 * w, 0);
  std::copy(r.begin(), r.begin() + rl, raw.begin() + static_cast<long>(w) - rl);
  std::copy(s.begin(), s.begin() + sl, raw.end() - sl);
  return raw;
}

int run_verify(const VerifyOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  const std::size_t w = curve.width();
  Bytes e;
  if (o.e.given()) {
    if (o.id.given()) throw UsageError("--id: applies to a message, not to --e");
    if (o.data.kind() != DataInput::Kind::Stdin) {
      throw UsageError("--e: give either the digest or a message (" + o.data.source_name() +
                       "), not both");
    }
    e = o.e.bytes(io);
    if (e.empty()) throw UsageError("--e: the digest is empty");
  }
  const Bytes xy = read_public_key(o.pub, curve, io);
  const Bytes sig = raw_signature(o, curve, io);
  const Bytes id = o.e.given() ? Bytes{} : read_identity(o.id, io);

  ResultCode rc = RC_OK;
  {
    CurveScope groups;
    if (!o.e.given()) e = message_digest(curve, xy, id, o.data, io);
    rc = curve.verify(e.data(), e.size(), sig.data(), sig.size(), xy.data(),
                                      xy.data() + w);
  }
  if (rc == RC_NO_MEMORY) throw OperationFailed("verify: out of memory");
  // A signature whose r or s lies outside [1, n - 1] (or whose sum point is
  // at infinity) is as invalid as one that does not verify.
  const bool valid = rc == RC_OK;
  io.out << (valid ? "valid" : "invalid") << '\n';
  return valid ? kExitOk : kExitNegative;
}

}  // namespace

void register_verify(Registry& r) {
  auto o = std::make_shared<VerifyOptions>();
  CLI::App& cmd = r.add(r.root(), "verify",
                        "Verify a signature over a digest (--e) or a message (e = ZM)",
                        [o](Io& io) { return run_verify(*o, io); });
  add_curve_option(cmd, o->curve);
  add_public_key_option(cmd, "--pub", o->pub, "signer's public key")
      ->required();
  add_bytes_option(cmd, "--sig", o->sig, "the signature: r || s, or the DER value with --der")
      ->required();
  add_bytes_option(cmd, "--e", o->e, "the signed digest, as given (no message is read)");
  add_id_option(cmd, o->id);
  add_data_options(cmd, o->data, "message");
  cmd.add_flag("--der", o->der, "--sig is the DER signature value");
}

}  // namespace lumetra::cli
