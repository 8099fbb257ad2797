// --curve and the length and point rules of byte parameters, with the hints
// that point to the other curve. Failures throw UsageError naming the option.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "Lumetra/curve.h"
#include "cli_bytes.h"
#include "commands.h"

namespace lumetra::cli {

// ---------------------------------------------------------------------------
// Curves and lengths

// CurveOption binds --curve sm2|ecc512 (default sm2); value() is the curve
// object every curve-dependent step asks (widths, lengths, operations).
struct CurveOption {
  std::string text = "sm2";
  const lumetra::Curve& value() const;
};
CLI::Option* add_curve_option(CLI::App& cmd, CurveOption& curve);

// require_length checks that a decoded parameter has one of the allowed
// lengths; UsageError "--sig: expected 64 bytes, got 63" otherwise, followed
// by |hint|.
void require_length(const BytesArg& arg, const Bytes& bytes,
                    std::initializer_list<std::size_t> allowed, const std::string& hint = {});

// require_point checks that |xy| (x || y, read for |arg|) is a point of
// |curve|; UsageError "--pub: not a point of the sm2 curve" otherwise. Call it
// inside a CurveScope: the check needs the curve's group.
void require_point(const BytesArg& arg, const lumetra::Curve& curve, ByteView xy);

// lengths_by_curve returns "32 bytes on sm2, 64 on ecc512" for
// length(curve) of each curve, for help texts.
std::string lengths_by_curve(const std::function<std::size_t(const lumetra::Curve&)>& length);

// other_curve_hint returns " (did you mean --curve ecc512?)" when |fits|
// holds for a curve other than |curve| (the value is right for that curve),
// and |arg| belongs to a command with --curve; else the empty string. Error
// messages about a length or a key file end with it.
std::string other_curve_hint(const BytesArg& arg, const lumetra::Curve& curve,
                             const std::function<bool(const lumetra::Curve&)>& fits);

// The same for a value of |length| bytes where |curve| expects one of
// lengths(curve).
std::string other_curve_length_hint(
    const BytesArg& arg, const lumetra::Curve& curve, std::size_t length,
    const std::function<std::vector<std::size_t>(const lumetra::Curve&)>& lengths);

}  // namespace lumetra::cli
