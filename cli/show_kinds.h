// The kinds of object `lumetra show` recognises. Each kind is one recogniser
// in an ordered list (show_kinds.cpp): the first that takes the input
// describes it. A recogniser that does not know the input returns false and
// leaves the report alone; one that knows it but finds it damaged throws
// UsageError.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "cli_bytes.h"
#include "cli_keys.h"
#include "commands.h"
#include "show_report.h"

namespace lumetra::cli {

// The input as the recognisers see it: DER or raw bytes, and where they came
// from.
struct ShowInput {
  ByteView bytes;           // the DER of a PEM block, the decoded hex text, or the raw bytes
  std::string pem_label;    // the PEM block's label; empty when the input was not PEM
  std::string pem_headers;  // the PEM block's headers (Proc-Type, DEK-Info)
  std::string form;         // "PEM", "hex text" or "binary"
};

struct ShowContext {
  Io& io;
  PassPhrase& pass;             // for an encrypted key file; not given: shown as encrypted
  bool reveal = false;          // print private scalars
  std::optional<Bytes> issuer;  // --issuer: the issuing certificate's DER
};

using Recogniser = bool (*)(const ShowInput& input, ShowContext& context, Report& report);

struct ShowKind {
  const char* name;  // for --help and messages: "certificate", "point"
  Recogniser recognise;
};

// The recognisers in the order they are tried.
std::span<const ShowKind> show_kinds();

// The recognisers of each group of kinds (show_x509.cpp, show_keyfile.cpp,
// show_values.cpp, show_ciphertext.cpp).
bool show_certificate(const ShowInput& input, ShowContext& context, Report& report);
bool show_request(const ShowInput& input, ShowContext& context, Report& report);
bool show_key_file(const ShowInput& input, ShowContext& context, Report& report);
bool show_der_signature(const ShowInput& input, ShowContext& context, Report& report);
bool show_point(const ShowInput& input, ShowContext& context, Report& report);
bool show_two_halves(const ShowInput& input, ShowContext& context, Report& report);
// show_ciphertext.cpp
bool show_ciphertext(const ShowInput& input, ShowContext& context, Report& report);

}  // namespace lumetra::cli
