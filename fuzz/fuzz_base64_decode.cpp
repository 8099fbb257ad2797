// Base64_Decode on arbitrary text, and the round trip in both directions:
//  - it accepts exactly the texts whose length is a multiple of four and whose
//    characters, after at most two trailing "=", are all in the alphabet;
//  - it writes no byte beyond 3 * (length / 4);
//  - what it decodes encodes to a text of the same length that differs from
//    the input at most in the unused low bits of its last data character, and
//    decodes to the same bytes again;
//  - any bytes encode to text that decodes back to them.
#include <string>
#include <string_view>

#include "fuzz_support.h"

using namespace lumetra::fuzz;

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool expected_valid(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  std::size_t m = text.size();
  for (int i = 0; i < 2 && m > 0 && text[m - 1] == '='; ++i) --m;
  for (std::size_t i = 0; i < m; ++i) {
    if (kAlphabet.find(text[i]) == std::string_view::npos) return false;
  }
  return true;
}

std::string encode(ByteView bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const std::size_t n = Base64_Encode(bytes.data(), bytes.size(), text.data());
  FUZZ_CHECK(n == text.size() - 1);
  FUZZ_CHECK(text[n] == '\0');
  text.resize(n);
  return text;
}

Bytes decode_exact(std::string_view text, long* result) {
  // Exactly the documented room: AddressSanitizer reports any write beyond it.
  const std::size_t room = 3 * (text.size() / 4);
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[room == 0 ? 1 : room]);
  *result = Base64_Decode(text.data(), text.size(), out.get());
  if (*result < 0) return {};
  FUZZ_CHECK(static_cast<std::size_t>(*result) <= room);
  return Bytes(out.get(), out.get() + *result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto copy = exact_copy(ByteView(data, size));
  const std::string_view text(reinterpret_cast<const char*>(copy.get()), size);

  long n = 0;
  const Bytes decoded = decode_exact(text, &n);
  FUZZ_CHECK((n >= 0) == expected_valid(text));
  if (n >= 0) {
    std::size_t pads = 0;
    while (pads < 2 && pads < text.size() && text[text.size() - 1 - pads] == '=') ++pads;
    FUZZ_CHECK(static_cast<std::size_t>(n) == 3 * (text.size() / 4) - pads);

    const std::string again = encode(decoded);
    FUZZ_CHECK(again.size() == text.size());
    std::size_t differing = 0;
    std::size_t where = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (again[i] != text[i]) {
        ++differing;
        where = i;
      }
    }
    FUZZ_CHECK(differing <= 1);
    if (differing == 1) {
      // Only the last data character, and only in bits no output byte uses:
      // 4 of them before "==", 2 before "=".
      FUZZ_CHECK(pads > 0 && where == text.size() - 1 - pads);
      const std::size_t low_bits = pads == 2 ? 4 : 2;
      const std::size_t a = kAlphabet.find(text[where]);
      const std::size_t b = kAlphabet.find(again[where]);
      FUZZ_CHECK((a >> low_bits) == (b >> low_bits));
    }
    long n2 = 0;
    FUZZ_CHECK(equal(decode_exact(again, &n2), decoded));
  }

  // The input as bytes: encode, then decode.
  const std::string encoded = encode(ByteView(copy.get(), size));
  long n3 = 0;
  FUZZ_CHECK(equal(decode_exact(encoded, &n3), ByteView(copy.get(), size)));
  return 0;
}
