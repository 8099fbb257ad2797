// Byte parameters shared by every lumetra command: HEX|@PATH values (PEM
// files read as DER), read whole up to a bound. Keys are read by cli_keys.h,
// --curve and the length rules are in cli_curve.h. Failures throw UsageError
// naming the option.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Lumetra/wipe.h"
#include "cli_hex.h"
#include "commands.h"

namespace CLI {
class Option;
}  // namespace CLI

namespace lumetra::cli {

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

  bool given() const;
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

}  // namespace lumetra::cli
