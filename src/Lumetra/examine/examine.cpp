// inspect(): the input's form (PEM, hex text, bytes), then the recognisers in
// their order.
#include "Lumetra/examine.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <array>
#include <string>

#include "Lumetra/curve/registry.h"
#include "Lumetra/examine/recognisers.h"
#include "Lumetra/hex.h"
#include "Lumetra/pem.h"
#include "Lumetra/wipe.h"

namespace lumetra::inspect {
namespace {

using detail::Bytes;
using detail::Input;
using detail::Refusal;

struct Kind {
  const char* name;  // for messages: "certificate", "point"
  detail::Recogniser recognise;
};

// Structured kinds first (their DER cannot be mistaken for anything else),
// then the bare values, whose readings depend on their length alone. A new
// kind is one more line here, placed before any kind its bytes could also
// pass for.
constexpr std::array<Kind, 7> kKinds{{
    {"certificate", detail::recognise_certificate},
    {"certificate request", detail::recognise_request},
    {"key file", detail::recognise_key_file},
    {"DER signature", detail::recognise_der_signature},
    {"ciphertext", detail::recognise_ciphertext},
    {"point", detail::recognise_point},
    {"x || y or r || s value", detail::recognise_two_halves},
}};

std::string in_quotes(const std::string& text) { return "'" + printable(text) + "'"; }

// Hex text: digits of either case and white space only, at least one digit.
// True with |out| the decoded bytes; false when the data is not hex text.
bool hex_text(detail::Span data, Bytes& out) {
  HexText text = read_hex_text(data.data(), data.size());
  if (text.kind == HexText::Kind::NotHex) return false;
  if (text.kind == HexText::Kind::OddDigits) {
    throw Refusal{"the data: odd number of hex digits (" + std::to_string(text.digits) +
                  "), cut short?"};
  }
  out = std::move(text.bytes);
  return true;
}

// The first PEM block that is not curve parameters (text around the blocks
// is skipped): its label, headers and DER (in |der|).
Input pem_block(detail::Span data, Bytes& der) {
  pem::Blocks blocks = pem::read_blocks(data.data(), data.size());
  if (blocks.status == pem::Status::TooLarge) throw Refusal{"the data is too large"};
  for (pem::Block& block : blocks.blocks) {
    // "openssl ecparam -genkey" writes the parameters before the key.
    if (pem::is_parameters(block)) continue;
    Input input;
    input.pem_label = block.label;
    input.pem_headers = block.headers;
    der = std::move(block.body);
    block.body.clear();
    input.form = "PEM (" + input.pem_label + ")";
    input.bytes = der;
    return input;
  }
  throw Refusal{"the data looks like PEM but holds no readable block (cut short?)"};
}

// The report of |data|, or Refusal.
Result recognise(detail::Span data, const Options& options) {
  if (data.empty()) throw Refusal{"the data is empty"};
  WipedBytes decoded;
  Input input;
  if (pem::looks_like_pem(data.data(), data.size())) {
    input = pem_block(data, decoded.bytes);
  } else if (!options.hex_decoded && hex_text(data, decoded.bytes)) {
    input.bytes = decoded.bytes;
    input.form = "hex text";
  } else {
    input.bytes = data;
    input.form = !options.hex_decoded ? "binary" : options.option_hints ? "hex (--hex)" : "hex";
  }
  if (input.bytes.empty()) throw Refusal{"the data holds no bytes"};

  Result result;
  const Kind* shown = nullptr;
  {
    CurveScope groups;
    for (const Kind& kind : kKinds) {
      if (kind.recognise(input, options, result.report)) {
        shown = &kind;
        break;
      }
    }
  }
  if (shown == nullptr) {
    if (!input.pem_label.empty()) {
      throw Refusal{"the data: a PEM block labelled " + in_quotes(input.pem_label) +
                    ", which lumetra show does not read"};
    }
    const std::size_t n = input.bytes.size();
    throw Refusal{"the data (" + std::to_string(n) + (n == 1 ? " byte, " : " bytes, ") +
                  input.form +
                  ") is no certificate, request, key file, DER signature, ciphertext or point "
                  "lumetra reads (cut short or damaged?)"};
  }
  if (options.issuer && std::string_view(shown->name) != "certificate") {
    throw Refusal{"--issuer: applies to a certificate, not to a " + std::string(shown->name)};
  }
  result.status = Status::Shown;
  result.kind = shown->name;
  return result;
}

}  // namespace

Result inspect(const std::uint8_t* data, std::size_t length, const Options& options) {
  Result result;
  try {
    result = recognise(detail::Span(data, length), options);
  } catch (const Refusal& refusal) {
    result = Result();
    result.error = refusal.message;
  }
  ERR_clear_error();
  return result;
}

}  // namespace lumetra::inspect
