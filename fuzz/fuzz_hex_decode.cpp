// Hex_Decode on arbitrary text: it accepts exactly the texts of an even number
// of hex digits, writes no byte beyond length / 2, and what it decodes encodes
// back to the same digits in upper case.
#include <cctype>
#include <string>

#include "fuzz_support.h"

using namespace lumetra::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  bool all_hex = true;
  for (std::size_t i = 0; i < size; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) all_hex = false;
  }
  const bool valid = all_hex && size % 2 == 0;

  // Exactly length / 2 bytes: AddressSanitizer reports any write past them.
  const std::size_t n = size / 2;
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[n == 0 ? 1 : n]);
  const ResultCode rc = Hex_Decode(text, size, out.get());
  FUZZ_CHECK((rc == RC_OK) == valid);
  FUZZ_CHECK(rc == RC_OK || rc == RC_BAD_ARGUMENT);
  if (rc != RC_OK) return 0;

  std::string encoded(2 * n + 1, '\0');
  std::size_t capacity = encoded.size();
  FUZZ_CHECK(Hex_Encode(out.get(), n, encoded.data(), &capacity) == 0);
  FUZZ_CHECK(capacity == size);
  for (std::size_t i = 0; i < size; ++i) {
    FUZZ_CHECK(encoded[i] == std::toupper(static_cast<unsigned char>(text[i])));
  }
  return 0;
}
