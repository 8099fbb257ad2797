// Option parsing of byte parameters and curves, shared by every lumetra
// command: hex text, HEX|@PATH parameters (PEM files read as DER) and --curve.
// Keys are read by cli_keys.h. Failures throw UsageError naming the option.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Lumetra/curve.h"
#include "Lumetra/wipe.h"
#include "commands.h"

namespace lumetra::cli {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// ---------------------------------------------------------------------------
// Hex text

// to_hex returns |data| as upper-case hex digits.
std::string to_hex(ByteView data);

// parse_hex decodes strictly: an even number of hex digits of either case and
// nothing else (no spaces, no 0x, no line ends). The empty text gives no bytes.
// Throws UsageError "<what>: ..." naming the first offending character.
Bytes parse_hex(std::string_view text, std::string_view what);

// parse_hex_text decodes hex text that may be wrapped: white space (spaces,
// tabs, line ends) anywhere is ignored, every other character must be a hex
// digit, and the digits must be even in number. Throws UsageError "<what>:
// ..." naming the first offending character and its offset in |text|.
Bytes parse_hex_text(std::string_view text, std::string_view what);

// is_white_space: space, tab, line feed, carriage return, vertical tab, form
// feed.
bool is_white_space(char c);

// describe_char names one character for a message: 'g', a space, or byte
// 0x0A.
std::string describe_char(unsigned char c);

// ---------------------------------------------------------------------------
// Byte parameters: HEX or @PATH

// The most a byte parameter reads from a file or standard input (1 MiB): keys,
// points, signatures, identities, requests and certificates are far smaller,
// and a runaway source (a device, an endless pipe) fails at once.
inline constexpr std::size_t kMaxParameterBytes = 1024 * 1024;

// A byte parameter's bytes as read, and where they came from. The bytes may be
// a private key: they are wiped when the object is destroyed.
struct InputBytes {
  Bytes data;
  std::string source;         // "'alice.key'" or "standard input"; empty for hex text
  bool regular_file = false;  // read from a regular file (its mode is meaningful)
  unsigned mode = 0;          // the file's permission bits
  unsigned owner = 0;         // the file's owner (uid)

  InputBytes() = default;
  ~InputBytes();
  InputBytes(InputBytes&& other) noexcept;
  InputBytes& operator=(InputBytes&& other) noexcept;
  InputBytes(const InputBytes&) = delete;
  InputBytes& operator=(const InputBytes&) = delete;
};

// How a @PATH file of a byte parameter is read.
enum class PemInput {
  Raw,    // the file's bytes as they are
  AsDer,  // a PEM file (requests, certificates) gives the DER of its first block
};

// BytesArg is one byte parameter (--pub, --key, --sig, --req, ...), given as
// hex text, as @PATH for the raw bytes of a file, or as @- for standard input
// (files and standard input are read up to kMaxParameterBytes). Bind it with
// add_bytes_option; decode it in the command body with bytes().
struct BytesArg {
  std::string value;  // as typed
  std::string name;   // "--pub"; set by add_bytes_option
  PemInput pem = PemInput::Raw;
  CLI::Option* option = nullptr;
  // Whether the command chooses its curve with --curve, so that a length
  // error may point to the other curve. False where the curve is fixed.
  bool curve_option = true;

  bool given() const { return option != nullptr && option->count() > 0; }
  // The decoded bytes; UsageError when the value is bad or the option absent.
  Bytes bytes(Io& io) const;
  // The decoded bytes, or |fallback| when the option was not given.
  Bytes bytes_or(Io& io, Bytes fallback) const;
  // The value as read, before any PEM step: hex text decoded strictly, or the
  // bytes of the file or of standard input with where they came from.
  InputBytes read(Io& io) const;
};

// add_bytes_option binds |arg| to the option |name| with the help text
// |description| and the forms of the value.
CLI::Option* add_bytes_option(CLI::App& cmd, const std::string& name, BytesArg& arg,
                              const std::string& description, PemInput pem = PemInput::Raw);

// looks_like_pem is true when a line of |data| starts with a PEM boundary
// "-----BEGIN " (text may come before the first block; lumetra::pem).
bool looks_like_pem(ByteView data);

// pem_first_block_der returns the DER bytes of the first PEM block of |data|
// (any label; text around the blocks is skipped), or nothing when no block
// can be read.
std::optional<Bytes> pem_first_block_der(ByteView data);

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
