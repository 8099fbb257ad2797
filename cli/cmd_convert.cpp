// lumetra convert: a value from one of its forms into another without a key:
// ciphertexts between the layouts C1 || C2 || C3, C1 || C3 || C2 and DER, and
// signatures between r || s and the DER signature value.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumetra/cipher_layout.h"
#include "Lumetra/layout_encode.h"
#include "cli_bytes.h"
#include "cli_cipher.h"
#include "cli_curve.h"
#include "cli_input.h"
#include "cli_output.h"
#include "cli_progress.h"
#include "commands.h"
#include "sign_cli.h"

namespace lumetra::cli {
namespace {

using lumetra::CipherLayout;

// Options of `convert ciphertext`. CLI11 writes into these fields while parsing, so their initial
// values are the defaults: without --from the layout is worked out from the input, and C1 keeps
// its leading 04. The field to has no default because its option is required.
struct CiphertextOptions {
  CurveOption curve;
  DataInput data;
  ProgressOption progress;
  std::string from = "auto";
  std::string to;
  bool bare_c1 = false;
  bool verbose = false;
  OutputOption out;
};

// Settles the options first, then lets convert_cipher_layout pull from input and push to out, so
// the ciphertext is never held whole here. A contradictory --bare-c1 is refused before input or
// output is set up.
int run_convert_ciphertext(const CiphertextOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  const CipherLayout to = parse_layout(o.to);
  if (o.bare_c1 && to == CipherLayout::kDer) {
    throw UsageError("--bare-c1: the der layout has no 04 to leave out");
  }
  // Left empty, this tells the library to find the layout itself. "auto" is not passed to
  // parse_layout, which is called only for a layout named outright.
  std::optional<CipherLayout> from;
  if (o.from != "auto") from = parse_layout(o.from);
  // A layout that puts C3 before C2 may be made from one that has it at the
  // end: the input is read at two places, so it must be rereadable.
  Progress progress(o.progress, io, std::nullopt);
  RereadableInput input(o.data, io, "convert", &progress);
  SinkOutput out(o.out, io);
  // Goes to standard error because standard output may be carrying the hex result. The library is
  // handed the callback with or without --verbose; the test inside keeps it quiet.
  const auto report = [&](const std::string& reading) {
    if (o.verbose) io.err << "lumetra: convert: read as " << reading << '\n';
  };
  lumetra::LayoutConvertResult result;
  {
    CurveScope groups;
    // The flag is inverted on the way: the library asks whether to write the 04, while the option
    // asks to leave it out.
    result = lumetra::convert_cipher_layout(curve, from, to, !o.bare_c1, input, out,
                                            o.data.source_name(), report);
  }
  throw_if_refused(result.status, "convert");
  return kExitOk;
}

// The most `convert signature` reads: a DER signature value is under 200
// bytes on either curve, r || s at most 128.
constexpr std::size_t kMaxSignatureInput = 1024;

// Options of `convert signature`. There is no field for the input form, since it is recognised
// from the bytes.
struct SignatureOptions {
  CurveOption curve;
  DataInput data;
  std::string to;
  OutputOption out;
};

// Brings the value to r || s in rs whatever form it came in, then writes rs as it is or encodes it
// as DER. Raw input is known by its length alone, so any 64 bytes on sm2 pass as r || s unless
// they also parse as DER.
int run_convert_signature(const SignatureOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  const std::size_t w = curve.width();
  const Bytes value = read_at_most(o.data, io, kMaxSignatureInput);
  const std::string source = o.data.source_name();
  if (value.size() > kMaxSignatureInput) {
    throw UsageError(source + ": more than " + std::to_string(kMaxSignatureInput) +
                     " bytes, longer than any signature (read no further)");
  }

  // r || s, w bytes each half, from whichever form the value is in.
  Bytes rs;
  const int der = decode_der_signature(curve, value, rs);
  const bool raw = value.size() == curve.signature_length();
  // A DER value can be as long as r || s when r and s are short: on sm2, 30 3E followed by 62
  // bytes makes 64. Neither reading can be preferred, so the input is refused rather than guessed
  // at.
  if (der == 0 && raw) {
    throw UsageError(source + ": " + std::to_string(value.size()) +
                     " bytes that read both as DER and as r || s");
  }
  // The raw length is tested before the DER error codes, so 64 bytes on sm2 that merely resemble a
  // broken DER value are still taken as r || s. When der is 0 no branch runs and rs keeps what the
  // decoder put there.
  if (der != 0 && raw) {
    rs = value;
  } else if (der == -1) {
    throw UsageError(source + ": r or s is negative or longer than " + std::to_string(w) +
                     " bytes");
  } else if (der != 0) {
    throw UsageError(source + ": neither a DER signature value nor r || s of " +
                     std::to_string(curve.signature_length()) + " bytes on " +
                     std::string(curve.name()) + ", got " + std::to_string(value.size()) +
                     " bytes");
  }

  if (o.to == "raw") {
    write_result(o.out, io, rs);
    return kExitOk;
  }
  // The buffer starts at the largest encoding and is cut to the length reported, because DER
  // integers vary in size with their leading bytes. The second argument, w bytes into rs, is where
  // s begins.
  Bytes encoded(SIGN_DER_MAX);
  int length = 0;
  if (curve.encode_signature_der(rs.data(), rs.data() + w, encoded.data(), &length) != 0) {
    throw OperationFailed("convert: encoding the DER signature value failed");
  }
  encoded.resize(static_cast<std::size_t>(length));
  write_result(o.out, io, encoded);
  return kExitOk;
}

}  // namespace

void register_convert(Registry& r) {
  CLI::App& group =
      r.add_group(r.root(), "convert", "Convert a ciphertext or a signature into another form");

  // The callback runs after this function has returned, and the options below are bound to fields
  // of this object by reference. The copy of the shared pointer in the lambda keeps those fields
  // alive until then.
  auto c = std::make_shared<CiphertextOptions>();
  CLI::App& cipher = r.add(group, "ciphertext",
                           "Convert a ciphertext between the layouts c1c2c3, c1c3c2 and der "
                           "(no key needed)",
                           [c](Io& io) { return run_convert_ciphertext(*c, io); });
  add_curve_option(cipher, c->curve);
  add_data_options(cipher, c->data, "ciphertext");
  add_progress_options(cipher, c->progress);
  cipher
      .add_option("--from", c->from,
                  "auto (the default: DER by its structure; raw layouts need --from), "
                  "c1c2c3, c1c3c2 or der")
      ->check(CLI::IsMember({"auto", "c1c2c3", "c1c3c2", "der"}))
      ->type_name("LAYOUT");
  cipher.add_option("--to", c->to, "c1c2c3, c1c3c2 or der")
      ->check(CLI::IsMember({"c1c2c3", "c1c3c2", "der"}))
      ->type_name("LAYOUT")
      ->required();
  cipher.add_flag("--bare-c1", c->bare_c1,
                  "write C1 as x || y without its leading 04 (raw layouts only)");
  cipher.add_flag("--verbose", c->verbose, "say on standard error which layout was read");
  add_out_option(cipher, c->out, "write the raw ciphertext to PATH instead of hex to stdout");
  cipher.footer(
      "Raw C1 is read as 04 || x || y or as x || y, whichever is a point of the curve.\n"
      "The raw layouts have the same structure: only the key tells C1 || C2 || C3 from\n"
      "C1 || C3 || C2 (lumetra decrypt --layout auto does), so --from names them.");

  auto s = std::make_shared<SignatureOptions>();
  CLI::App& sig =
      r.add(group, "signature", "Convert a signature between r || s and the DER signature value",
            [s](Io& io) { return run_convert_signature(*s, io); });
  add_curve_option(sig, s->curve);
  add_data_options(sig, s->data, "signature");
  // The set of accepted words matters to run_convert_signature: it tests only for "raw" and treats
  // anything else as der, so a form added here needs a branch there.
  sig.add_option("--to", s->to,
                 "der (the minimal DER value) or raw (r || s: 64 bytes on sm2, 128 on ecc512)")
      ->check(CLI::IsMember({"der", "raw"}))
      ->type_name("FORM")
      ->required();
  add_out_option(sig, s->out, "write the raw result to PATH instead of hex to stdout");
  sig.footer(
      "The input is recognised by its form: a DER signature value, or r || s of exactly\n"
      "64 bytes on sm2, 128 on ecc512. At most 1024 bytes are read: a longer input is\n"
      "refused without reading the rest.");
}

}  // namespace lumetra::cli
