#include "cli_bytes.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "Lumetra/hex.h"
#include "Lumetra/pem.h"
#include "cli_input.h"

namespace lumetra::cli {
namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string describe_char(unsigned char c) {
  if (c == ' ') return "a space";
  if (c > 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string("byte 0x") + kDigits[c >> 4] + kDigits[c & 15];
}

bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// ---------------------------------------------------------------------------
// Hex text

std::string to_hex(ByteView data) {
  std::string text(2 * data.size() + 1, '\0');
  std::size_t capacity = text.size();
  if (Hex_Encode(data.data(), data.size(), text.data(), &capacity) != 0) {
    throw OperationFailed("hex encoding failed");
  }
  text.resize(capacity);
  return text;
}

Bytes parse_hex(std::string_view text, std::string_view what) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!is_hex_digit(text[i])) {
      throw UsageError(std::string(what) +
                       ": not hex: " + describe_char(static_cast<unsigned char>(text[i])) +
                       " at offset " + std::to_string(i));
    }
  }
  if (text.size() % 2 != 0) {
    throw UsageError(std::string(what) + ": odd number of hex digits (" +
                     std::to_string(text.size()) + ")");
  }
  Bytes bytes(text.size() / 2);
  if (!text.empty() && Hex_Decode(text.data(), text.size(), bytes.data()) != RC_OK) {
    throw UsageError(std::string(what) + ": not hex");
  }
  return bytes;
}

Bytes parse_hex_text(std::string_view text, std::string_view what) {
  std::string digits;
  digits.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_white_space(text[i])) continue;
    if (!is_hex_digit(text[i])) {
      throw UsageError(std::string(what) +
                       ": not hex: " + describe_char(static_cast<unsigned char>(text[i])) +
                       " at offset " + std::to_string(i));
    }
    digits.push_back(text[i]);
  }
  if (digits.size() % 2 != 0) {
    throw UsageError(std::string(what) + ": odd number of hex digits (" +
                     std::to_string(digits.size()) + ")");
  }
  return parse_hex(digits, what);
}

// ---------------------------------------------------------------------------
// Byte parameters

InputBytes::~InputBytes() {
  if (!data.empty()) OPENSSL_cleanse(data.data(), data.size());
}

InputBytes::InputBytes(InputBytes&& other) noexcept
    : data(std::move(other.data)),
      source(std::move(other.source)),
      regular_file(other.regular_file),
      mode(other.mode),
      owner(other.owner) {
  other.data.clear();
}

InputBytes& InputBytes::operator=(InputBytes&& other) noexcept {
  if (this != &other) {
    if (!data.empty()) OPENSSL_cleanse(data.data(), data.size());
    data = std::move(other.data);
    other.data.clear();
    source = std::move(other.source);
    regular_file = other.regular_file;
    mode = other.mode;
    owner = other.owner;
  }
  return *this;
}

InputBytes BytesArg::read(Io& io) const {
  if (!given()) throw UsageError(name + ": required");
  if (value.empty() || value.front() != '@') {
    InputBytes in;
    in.data = parse_hex(value, name);
    return in;
  }
  const std::string path = value.substr(1);
  if (path.empty()) throw UsageError(name + ": '@' must be followed by a file name (or '-')");
  if (path == "-") {
    take_standard_input(io, name);
    return read_stream_bytes(io.in, name);
  }
  return read_file_bytes(path, name);
}

Bytes BytesArg::bytes(Io& io) const {
  InputBytes in = read(io);
  if (pem == PemInput::AsDer && !in.source.empty() && looks_like_pem(in.data)) {
    std::optional<Bytes> der = pem_first_block_der(in.data);
    if (!der) {
      throw UsageError(name + ": " + in.source + " looks like PEM but holds no readable block");
    }
    return std::move(*der);
  }
  Bytes bytes = std::move(in.data);
  in.data.clear();
  return bytes;
}

Bytes BytesArg::bytes_or(Io& io, Bytes fallback) const {
  return given() ? bytes(io) : std::move(fallback);
}

CLI::Option* add_bytes_option(CLI::App& cmd, const std::string& name, BytesArg& arg,
                              const std::string& description, PemInput pem) {
  arg.name = name;
  arg.pem = pem;
  std::string help = description + " (hex, or @PATH for a file's bytes, @- for standard input";
  help += pem == PemInput::AsDer ? "; a PEM file gives its DER)" : ")";
  arg.option = cmd.add_option(name, arg.value, help)->type_name("HEX|@PATH");
  return arg.option;
}

bool looks_like_pem(ByteView data) {
  return lumetra::pem::looks_like_pem(data.data(), data.size());
}

std::optional<Bytes> pem_first_block_der(ByteView data) {
  lumetra::pem::Blocks blocks = lumetra::pem::read_blocks(data.data(), data.size());
  if (blocks.blocks.empty() || blocks.blocks.front().body.empty()) return std::nullopt;
  Bytes der = std::move(blocks.blocks.front().body);
  blocks.blocks.front().body.clear();
  return der;
}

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
