// lumetra verify: whether a signature is valid for a digest e, or for a
// message (e = ZM of the public key and identity).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "cli_batch.h"
#include "cli_bytes.h"
#include "cli_curve.h"
#include "cli_input.h"
#include "cli_keys.h"
#include "commands.h"
#include "sign_batch.h"
#include "sign_cli.h"

namespace lumetra::cli {
namespace {

struct VerifyOptions {
  CurveOption curve;
  BytesArg pub;
  BytesArg sig;
  BytesArg e;
  IdentityOption id;
  DataInput data;
  ProgressOption progress;
  bool der = false;
  std::string check;
  CLI::Option* check_option = nullptr;
  unsigned jobs = 1;
};

// verify --check LIST: the signature lines of many files, the key read once.
int run_verify_check(const VerifyOptions& o, Io& io) {
  if (o.sig.given() || o.e.given() || o.der) {
    throw UsageError("--check: the signatures come from the list; give no --sig, --e or --der");
  }
  if (o.data.kind() != DataInput::Kind::Stdin || o.data.file_option->count() > 0) {
    throw UsageError("--check: the files come from the list; --text, --hex and --file give one");
  }
  const lumetra::Curve& curve = o.curve.value();
  SignerKey key{curve, read_public_key(o.pub, curve, io), read_identity(o.id, io)};
  CurveScope groups;
  require_point(o.pub, curve, key.xy);
  Progress progress(o.progress, io, std::nullopt);
  return verify_list(key, o.check, o.jobs, progress, io);
}

// r || s from the --sig value. With --der the value is the DER signature
// value. Without it, a value in the DER form (a SEQUENCE of r and s, in its
// one encoding) is read as DER, and any other value of 2w bytes as r || s: a
// raw r || s that is also valid DER would need a run of exact tag and length
// bytes at fixed places, while DER of 2w bytes happens when r and s are short.
Bytes raw_signature(const VerifyOptions& o, const lumetra::Curve& curve, Io& io) {
  const std::size_t w = curve.width();
  const Bytes value = o.sig.bytes(io);
  Bytes raw;
  const int rc = decode_der_signature(curve, value, raw);
  if (rc == 0) return raw;
  const auto der_fits = [&value](const lumetra::Curve& c) {
    Bytes ignored;
    return decode_der_signature(c, value, ignored) == 0;
  };
  if (rc == -1) {
    throw UsageError("--sig: a DER signature whose r or s is negative or longer than " +
                     std::to_string(w) + " bytes" + other_curve_hint(o.sig, curve, der_fits));
  }
  if (o.der) {
    throw UsageError("--sig: not a DER signature value (SEQUENCE of r and s)" +
                     other_curve_hint(o.sig, curve, der_fits));
  }
  if (value.size() == curve.signature_length()) return value;
  throw UsageError("--sig: neither r || s (" + std::to_string(curve.signature_length()) +
                   " bytes) nor a DER signature value (SEQUENCE of r and s); got " +
                   std::to_string(value.size()) + (value.size() == 1 ? " byte" : " bytes") +
                   other_curve_hint(o.sig, curve, [&](const lumetra::Curve& c) {
                     return value.size() == c.signature_length() || der_fits(c);
                   }));
}

int run_verify(const VerifyOptions& o, Io& io) {
  if (o.check_option->count() > 0) return run_verify_check(o, io);
  if (!o.sig.given())
    throw UsageError("--sig: required (or give a list of signatures with --check)");
  const lumetra::Curve& curve = o.curve.value();
  const std::size_t w = curve.width();
  Bytes e;
  if (o.e.given()) {
    if (o.id.given())
      throw UsageError(std::string(o.id.id.given() ? "--id" : "--empty-id") +
                       ": applies to a message, not to --e");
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
    Progress progress(o.progress, io, std::nullopt);
    CurveScope groups;
    // A key that is no point of the curve is bad input, not a signature that
    // fails: no signature could be valid under it.
    require_point(o.pub, curve, xy);
    if (!o.e.given()) e = message_digest(curve, xy, id, o.data, io, &progress);
    rc = curve.verify(e.data(), e.size(), sig.data(), sig.size(), xy.data(), xy.data() + w);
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
  CLI::App& cmd =
      r.add(r.root(), "verify", "Verify a signature over a digest (--e) or a message (e = ZM)",
            [o](Io& io) { return run_verify(*o, io); });
  add_curve_option(cmd, o->curve);
  add_public_key_option(cmd, "--pub", o->pub, "signer's public key")->required();
  add_bytes_option(cmd, "--sig", o->sig,
                   "the signature: r || s (" + lengths_by_curve([](const Curve& c) {
                     return c.signature_length();
                   }) + ") or its DER value (SEQUENCE of r and s), told apart by their form");
  add_bytes_option(cmd, "--e", o->e,
                   "the signed digest, as given (no message is read): e as 'lumetra zm' prints "
                   "it, " +
                       lengths_by_curve([](const Curve& c) { return c.id_digest_length(); }));
  add_identity_options(cmd, o->id);
  add_data_options(cmd, o->data, "message");
  add_progress_options(cmd, o->progress);
  o->check_option =
      cmd.add_option("--check", o->check,
                     "read 'SIGNATURE  FILE' lines from LIST ('-' = standard input), verify each "
                     "file and print 'FILE: OK' or 'FILE: FAILED'")
          ->type_name("LIST");
  add_jobs_option(cmd, o->jobs);
  cmd.add_flag("--der", o->der,
               "--sig must be the DER signature value (without it, DER is recognised by its "
               "form)");
}

}  // namespace lumetra::cli
