// Inspecting bare values: DER signature values, points (04 || x || y or
// x || y) and 2w-byte values that are either a point or a raw signature.
#include <algorithm>
#include <string>

#include "Lumetra/examine/recognisers.h"

namespace lumetra::inspect::detail {
namespace {

// |half| without its leading zero bytes, as hex; zero (out of range for any
// signature) as 00.
std::string minimal_hex(Span half) {
  std::size_t zeros = 0;
  while (zeros < half.size() && half[zeros] == 0) ++zeros;
  return zeros == half.size() ? "00" : to_hex(half.subspan(zeros));
}

}  // namespace

bool recognise_der_signature(const Input& input, const Options&, Report& report) {
  if (!input.pem_label.empty() || input.bytes.empty() || input.bytes[0] != 0x30) return false;
  // The curve whose halves fit, narrowest first: a value that fits sm2 fits
  // ecc512 too.
  for (const lumetra::Curve* curve : lumetra::Curve::all()) {
    const std::size_t w = curve->width();
    Bytes raw;
    const signed_object::SignatureDecoding decoded =
        signed_object::signature_to_rs(*curve, input.bytes.data(), input.bytes.size(), &raw);
    // Not the strict DER SEQUENCE of two INTEGERs: no signature at all.
    if (decoded == signed_object::SignatureDecoding::NotDer) return false;
    // An INTEGER too long for this curve, or negative.
    if (decoded != signed_object::SignatureDecoding::Ok) continue;
    report.set("kind", "DER signature");
    report.set("form", input.form);
    report.set("encoding", "DER SEQUENCE { r INTEGER, s INTEGER }");
    report.set("r", minimal_hex(Span(raw).first(w)));
    report.set("s", minimal_hex(Span(raw).last(w)));
    Report& fits = report.array("fits");
    for (const lumetra::Curve* c : lumetra::Curve::all()) {
      if (c->width() >= w) fits.push(std::string(c->name()));
    }
    report.set_hex("raw_" + std::string(curve->name()), raw);
    return true;
  }
  throw Refusal{
      "the data: a DER SEQUENCE of two INTEGERs, but r or s is negative or longer "
      "than an ecc512 signature half"};
}

bool recognise_point(const Input& input, const Options&, Report& report) {
  if (!input.pem_label.empty()) return false;
  for (const lumetra::Curve* curve : lumetra::Curve::all()) {
    if (input.bytes.size() != curve->point_length() || input.bytes[0] != 0x04) continue;
    report.set("kind", "point");
    report.set("form", input.form);
    report.set("encoding", "04 || x || y");
    report.set("curve", std::string(curve->name()));
    const std::size_t w = curve->width();
    report.set_hex("x", input.bytes.subspan(1, w));
    report.set_hex("y", input.bytes.subspan(1 + w, w));
    const bool on = curve->check_point(input.bytes.data());
    report.set("on_curve", on);
    return true;
  }
  return false;
}

bool recognise_two_halves(const Input& input, const Options&, Report& report) {
  if (!input.pem_label.empty()) return false;
  for (const lumetra::Curve* curve : lumetra::Curve::all()) {
    const std::size_t w = curve->width();
    if (input.bytes.size() != 2 * w) continue;
    Bytes point{0x04};
    point.insert(point.end(), input.bytes.begin(), input.bytes.end());
    const bool on = curve->check_point(point.data());
    const std::string name(curve->name());
    const Span first = input.bytes.subspan(0, w);
    const Span second = input.bytes.subspan(w, w);
    if (on) {
      report.set("kind", "point");
      report.set("form", input.form);
      report.set("encoding", "x || y");
      report.set("curve", name);
      report.set_hex("x", first);
      report.set_hex("y", second);
      report.set("on_curve", true);
      return true;
    }
    report.set("kind", std::to_string(2 * w) + "-byte value");
    report.set("form", input.form);
    report.set("on_curve", false);
    report.set("may_be", "a raw " + std::string(curve->label()) +
                             " signature r || s (it is not a point x || y of " + name + ")");
    report.set("curve", name);
    report.set_hex("r", first);
    report.set_hex("s", second);
    return true;
  }
  return false;
}

}  // namespace lumetra::inspect::detail
