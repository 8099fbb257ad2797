#include "cli_curve.h"

#include <CLI/CLI.hpp>
#include <algorithm>

namespace lumetra::cli {

// ---------------------------------------------------------------------------
// Curves and lengths

void require_point(const BytesArg& arg, const lumetra::Curve& curve, ByteView xy) {
  Bytes point{0x04};
  point.insert(point.end(), xy.begin(), xy.end());
  if (point.size() != curve.point_length() || !curve.check_point(point.data())) {
    throw UsageError(arg.name + ": not a point of the " + std::string(curve.name()) + " curve");
  }
}

const lumetra::Curve& CurveOption::value() const {
  if (const lumetra::Curve* curve = lumetra::Curve::by_name(text)) return *curve;
  throw UsageError("--curve: unknown curve '" + text + "' (use sm2 or ecc512)");
}

CLI::Option* add_curve_option(CLI::App& cmd, CurveOption& curve) {
  return cmd.add_option("--curve", curve.text, "curve: sm2 (default) or ecc512")
      ->check(CLI::IsMember({"sm2", "ecc512"}))
      ->type_name("CURVE");
}

void require_length(const BytesArg& arg, const Bytes& bytes,
                    std::initializer_list<std::size_t> allowed, const std::string& hint) {
  std::string expected;
  std::size_t index = 0;
  for (std::size_t n : allowed) {
    if (bytes.size() == n) return;
    if (index > 0) expected += index + 1 == allowed.size() ? " or " : ", ";
    expected += std::to_string(n);
    ++index;
  }
  throw UsageError(arg.name + ": expected " + expected + " bytes, got " +
                   std::to_string(bytes.size()) + hint);
}

std::string lengths_by_curve(const std::function<std::size_t(const lumetra::Curve&)>& length) {
  std::string text;
  for (const lumetra::Curve* curve : lumetra::Curve::all()) {
    text += text.empty() ? std::to_string(length(*curve)) + " bytes on "
                         : ", " + std::to_string(length(*curve)) + " on ";
    text += curve->name();
  }
  return text;
}

std::string other_curve_hint(const BytesArg& arg, const lumetra::Curve& curve,
                             const std::function<bool(const lumetra::Curve&)>& fits) {
  if (!arg.curve_option) return {};
  for (const lumetra::Curve* other : lumetra::Curve::all()) {
    if (other != &curve && fits(*other)) {
      return " (did you mean --curve " + std::string(other->name()) + "?)";
    }
  }
  return {};
}

std::string other_curve_length_hint(
    const BytesArg& arg, const lumetra::Curve& curve, std::size_t length,
    const std::function<std::vector<std::size_t>(const lumetra::Curve&)>& lengths) {
  return other_curve_hint(arg, curve, [&](const lumetra::Curve& other) {
    const std::vector<std::size_t> allowed = lengths(other);
    return std::find(allowed.begin(), allowed.end(), length) != allowed.end();
  });
}

}  // namespace lumetra::cli
