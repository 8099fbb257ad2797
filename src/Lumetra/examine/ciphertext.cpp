// Inspecting ciphertexts: the layouts their bytes can be read in (the DER
// SM2Cipher SEQUENCE, or the raw C1 || C2 || C3 and C1 || C3 || C2 with C1
// written with or without its 04), on which curve, and whether C1 is a point
// of it. Without the key the two raw orders cannot be told apart: both are
// listed, and `lumetra decrypt` (layout auto) finds the one whose C3 matches.
#include <algorithm>
#include <string>
#include <vector>

#include "Lumetra/cipher_layout.h"
#include "Lumetra/examine/recognisers.h"

namespace lumetra::inspect::detail {
namespace {

std::string c1_form(const CipherReading& reading) {
  if (reading.layout == CipherLayout::kDer) return "x and y INTEGERs";
  return reading.c1_prefixed ? "04 || x || y" : "x || y (without 04)";
}

void add_reading(Report& list, const lumetra::Curve& curve, const CipherReading& reading) {
  Report& item = list.push_object();
  item.set("layout", std::string(cipher_layout_name(reading.layout)));
  item.set("curve", std::string(curve.name()));
  item.set("c1_form", c1_form(reading));
  item.set("c1_on_curve", reading.c1_on_curve);
  item.set_hex("c1", Span(reading.c1, reading.c1_length));
  item.set("c2_length", static_cast<long long>(reading.c2_length));
}

}  // namespace

// A DER SM2Cipher is recognised whatever its C1; a raw string only when C1
// is a point of one of the curves under some reading (any other byte string
// could be read as a raw ciphertext).
bool recognise_ciphertext(const Input& input, const Options& options, Report& report) {
  if (!input.pem_label.empty() || input.bytes.empty()) return false;
  struct Found {
    const lumetra::Curve* curve;
    CipherReading reading;
  };
  std::vector<Found> found;
  bool der = false;
  for (const lumetra::Curve* curve : lumetra::Curve::all()) {
    for (const CipherReading& reading : cipher_readings(*curve, input.bytes)) {
      if (reading.layout == CipherLayout::kDer) der = true;
      found.push_back({curve, reading});
    }
  }
  if (der) {
    // A DER SEQUENCE is the structure: the raw readings of its bytes are noise.
    std::erase_if(found, [](const Found& f) { return f.reading.layout != CipherLayout::kDer; });
  }
  // The curves on which C1 is a point; a DER ciphertext whose C1 is a point
  // of neither is still shown, with c1_on_curve false on both.
  const bool any_on_curve =
      std::any_of(found.begin(), found.end(), [](const Found& f) { return f.reading.c1_on_curve; });
  if (any_on_curve || !der) {
    std::erase_if(found, [](const Found& f) { return !f.reading.c1_on_curve; });
  }
  if (found.empty()) return false;

  report.set("kind", "ciphertext");
  report.set("form", input.form);
  report.set("length", static_cast<long long>(input.bytes.size()));
  if (der) {
    report.set("encoding",
               "DER SEQUENCE { x INTEGER, y INTEGER, hash OCTET STRING (C3), "
               "ciphertext OCTET STRING (C2) }");
  } else {
    report.set("encoding", options.option_hints
                               ? "raw C1 || C2 || C3 or C1 || C3 || C2 (only the key tells which "
                                 "C3 matches: lumetra decrypt --layout auto)"
                               : "raw C1 || C2 || C3 or C1 || C3 || C2 (only the key tells which "
                                 "C3 matches)");
  }
  Report& readings = report.array("readings");
  for (const Found& f : found) add_reading(readings, *f.curve, f.reading);
  return true;
}

}  // namespace lumetra::inspect::detail
