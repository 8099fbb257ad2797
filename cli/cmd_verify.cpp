// lumetra verify: whether a signature is valid for a digest e, or for a
// message (e = ZM of the public key and identity).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "Lumetra/message_verify.h"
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

// One pass of |check| over the data of |source|.
MessageVerifier::Outcome check_pass(MessageVerifier& check, const lumetra::Curve& curve,
                                    const Bytes& xy, const Identity& id, const Bytes& sig,
                                    ByteSource& source, bool diagnose) {
  if (check.begin(curve, id, xy.data(), diagnose) != RC_OK) {
    throw OperationFailed("computing the message digest ZM failed");
  }
  Bytes chunk(kStreamChunk);
  for (;;) {
    const std::size_t got = source.read(chunk);
    check.update(chunk.data(), got);
    if (got < chunk.size()) break;
  }
  return check.finish(sig.data(), sig.size());
}

// The signature checked over the message with the identity asked for and,
// when it fails, the library's diagnosis of the identity it verifies with.
// Data that can be read again (--text, --hex, a regular file) is digested
// once, and a second time with the diagnosis only when the signature fails;
// a stream (standard input, a pipe) is digested for every identity in its
// one pass.
//
// Every pass is counted on |progress|: the second one makes the work twice
// the data's size, and the line says so rather than passing 100%.
MessageVerifier::Outcome verify_message(const lumetra::Curve& curve, const Bytes& xy,
                                        const Identity& id, const Bytes& sig, const DataInput& data,
                                        Io& io, Progress& progress) {
  MessageVerifier check;
  std::optional<std::uint64_t> size;
  MessageVerifier::Outcome outcome;
  {
    ByteSource source(data, io, &progress);
    size = source.known_size();
    outcome = check_pass(check, curve, xy, id, sig, source, /*diagnose=*/!size.has_value());
  }
  if (size.has_value() && outcome.rc == RC_VERIFY_MISMATCH) {
    ByteSource source(data, io, &progress);
    progress.set_total(*size * 2);
    const MessageVerifier::Outcome second =
        check_pass(check, curve, xy, id, sig, source, /*diagnose=*/true);
    outcome.other_identity = second.other_identity;
    outcome.verifies_with = second.verifies_with;
  }
  return outcome;
}

int run_verify(const VerifyOptions& o, Io& io) {
  if (o.check_option->count() > 0) return run_verify_check(o, io);
  if (!o.sig.given())
    throw UsageError("--sig: required (or give a list of signatures with --check)");
  const lumetra::Curve& curve = o.curve.value();
  const std::size_t w = curve.width();
  Bytes e;
  if (o.e.given()) {
    if (o.id.given()) throw UsageError(o.id.given_name() + ": applies to a message, not to --e");
    if (o.data.kind() != DataInput::Kind::Stdin) {
      throw UsageError("--e: give either the digest or a message (" + o.data.source_name() +
                       "), not both");
    }
    e = o.e.bytes(io);
    if (e.empty()) throw UsageError("--e: the digest is empty");
  }
  const Identity id = o.e.given() ? Identity::standard() : read_identity(o.id, io);
  const Bytes xy = read_public_key(o.pub, curve, io);
  const Bytes sig = raw_signature(o, curve, io);

  MessageVerifier::Outcome outcome;
  {
    Progress progress(o.progress, io, std::nullopt);
    CurveScope groups;
    // A key that is no point of the curve is bad input, not a signature that
    // fails: no signature could be valid under it.
    require_point(o.pub, curve, xy);
    if (o.e.given()) {
      outcome.rc =
          curve.verify(e.data(), e.size(), sig.data(), sig.size(), xy.data(), xy.data() + w);
    } else {
      outcome = verify_message(curve, xy, id, sig, o.data, io, progress);
    }
  }
  if (outcome.rc == RC_NO_MEMORY) throw OperationFailed("verify: out of memory");
  // A signature whose r or s lies outside [1, n - 1] (or whose sum point is
  // at infinity) is as invalid as one that does not verify.
  const bool valid = outcome.rc == RC_OK;
  io.out << (valid ? "valid" : "invalid") << '\n';
  if (outcome.other_identity) {
    // The answer stays "invalid": the signature is not over the identity
    // asked for. Standard output keeps the answer alone; the hint goes to
    // standard error.
    io.out.flush();
    io.err << "lumetra: the signature verifies with " << describe_identity(outcome.verifies_with)
           << '\n';
    io.err.flush();
  }
  return valid ? kExitOk : kExitNegative;
}

}  // namespace

void register_verify(Registry& r) {
  auto o = std::make_shared<VerifyOptions>();
  CLI::App& cmd =
      r.add(r.root(), "verify", "Verify a signature over a digest (--e) or a message (e = ZM)",
            [o](Io& io) { return run_verify(*o, io); });
  cmd.footer(
      "Prints valid (exit 0) or invalid (exit 1). A message signature that does not verify with "
      "the identity given (or the default) but does with the default or the empty identity is "
      "still invalid; a line on standard error then says which identity it verifies with and "
      "the option that selects it.");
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
