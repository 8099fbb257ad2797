// Hex_Decode on arbitrary text: it accepts exactly the texts of an even number
// of hex digits, writes no byte beyond length / 2, and what it decodes encodes
// back to the same digits in upper case. The incremental decoder, fed the
// same text in pieces cut at points drawn from the text, agrees with
// Hex_Decode on the text without its white space, and refuses at the first
// character that is neither a digit nor white space.
#include <algorithm>
#include <cctype>
#include <string>

#include "fuzz_support.h"

using namespace lumetra::fuzz;

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

void check_stream(const char* text, std::size_t size) {
  std::string bare;
  std::size_t stray = size;
  for (std::size_t i = 0; i < size; ++i) {
    if (is_space(text[i])) continue;
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
      stray = i;
      break;
    }
    bare += text[i];
  }
  Bytes got;
  HexStream state;
  Hex_StreamInit(&state);
  // Piece lengths from a small generator seeded by the text itself.
  std::uint32_t seed = static_cast<std::uint32_t>(size) * 2654435761u;
  for (std::size_t i = 0; i < size && i < 8; ++i)
    seed = seed * 31 + static_cast<unsigned char>(text[i]);
  ResultCode rc = RC_OK;
  for (std::size_t from = 0; from < size && rc == RC_OK;) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t length = std::min<std::size_t>(size - from, (seed >> 16) % 9);
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[(length + 1) / 2 + 1]);
    std::size_t written = 0;
    rc = Hex_StreamUpdate(&state, text + from, length, out.get(), &written);
    FUZZ_CHECK(written <= (length + 1) / 2);
    got.insert(got.end(), out.get(), out.get() + written);
    from += length;
  }
  if (stray < size) {
    FUZZ_CHECK(rc == RC_BAD_ARGUMENT && state.offset == stray);
    FUZZ_CHECK(got.size() == bare.size() / 2);
    return;
  }
  FUZZ_CHECK(rc == RC_OK && state.offset == size && state.digits == bare.size());
  const bool even = bare.size() % 2 == 0;
  FUZZ_CHECK((Hex_StreamFinal(&state) == RC_OK) == even);
  Bytes expected(bare.size() / 2 + 1);
  if (even) {
    FUZZ_CHECK(Hex_Decode(bare.data(), bare.size(), expected.data()) == RC_OK);
  } else {
    FUZZ_CHECK(Hex_Decode(bare.data(), bare.size() - 1, expected.data()) == RC_OK);
  }
  expected.resize(bare.size() / 2);
  FUZZ_CHECK(got == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  bool all_hex = true;
  for (std::size_t i = 0; i < size; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) all_hex = false;
  }
  const bool valid = all_hex && size % 2 == 0;
  check_stream(text, size);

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
