// lumetra check-point: whether a point lies on the curve.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "cli_bytes.h"
#include "cli_curve.h"
#include "commands.h"

namespace lumetra::cli {
namespace {

struct CheckPointOptions {
  CurveOption curve;
  BytesArg point;
};

int run_check_point(const CheckPointOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  const std::size_t w = curve.width();
  Bytes octets = o.point.bytes(io);
  // x || y is taken as the uncompressed form; 1 + 2w bytes are an octet
  // string as they stand (04, or the hybrid forms 06 / 07).
  require_length(o.point, octets, {2 * w, 1 + 2 * w},
                 other_curve_length_hint(o.point, curve, octets.size(), [](const Curve& c) {
                   return std::vector<std::size_t>{c.public_key_length(), c.point_length()};
                 }));
  if (octets.size() == 2 * w) octets.insert(octets.begin(), 0x04);

  CurveScope groups;
  const bool on = curve.check_point(octets.data());
  io.out << (on ? "on curve" : "not on curve") << '\n';
  return on ? kExitOk : kExitNegative;
}

}  // namespace

void register_check_point(Registry& r) {
  auto o = std::make_shared<CheckPointOptions>();
  CLI::App& cmd = r.add(r.root(), "check-point", "Test whether a point lies on the curve",
                        [o](Io& io) { return run_check_point(*o, io); });
  add_curve_option(cmd, o->curve);
  add_bytes_option(cmd, "--point", o->point,
                   "the point: x || y (" + lengths_by_curve([](const Curve& c) {
                     return c.public_key_length();
                   }) + "), or 04 / 06 / 07 || x || y (one byte more)")
      ->required();
}

}  // namespace lumetra::cli
