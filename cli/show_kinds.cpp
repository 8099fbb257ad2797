#include "show_kinds.h"

#include <array>

namespace lumetra::cli {

std::span<const ShowKind> show_kinds() {
  // Structured kinds first (their DER cannot be mistaken for anything else),
  // then the bare values, whose readings depend on their length alone. A new
  // kind is one more line here, placed before any kind its bytes could also
  // pass for.
  static constexpr std::array<ShowKind, 7> kinds{{
      {"certificate", show_certificate},
      {"certificate request", show_request},
      {"key file", show_key_file},
      {"DER signature", show_der_signature},
      {"ciphertext", show_ciphertext},
      {"point", show_point},
      {"x || y or r || s value", show_two_halves},
  }};
  return kinds;
}

}  // namespace lumetra::cli
