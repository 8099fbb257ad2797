// Base64_Decode on arbitrary text, and the round trip in both directions:
//  - it accepts exactly the texts whose length is a multiple of four and whose
//    characters, after at most two trailing "=", are all in the alphabet;
//  - it writes no byte beyond 3 * (length / 4);
//  - what it decodes encodes to a text of the same length that differs from
//    the input at most in the unused low bits of its last data character, and
//    decodes to the same bytes again;
//  - any bytes encode to text that decodes back to them;
//  - the incremental decoder, fed the text in pieces cut at points drawn from
//    the text, agrees with Base64_Decode on the text without its white space,
//    and when it refuses a character, the text before it could still be
//    continued into Base64 and the text with it could not.
#include <algorithm>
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

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string without_space(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (!is_space(c)) out += c;
  }
  return out;
}

bool can_continue(std::string bare) {
  const bool padding = !bare.empty() && bare.back() == '=';
  while (bare.size() % 4 != 0) bare += padding ? '=' : 'A';
  long n = 0;
  decode_exact(bare, &n);
  return n >= 0;
}

void check_stream(std::string_view text) {
  Bytes got;
  Base64Stream state;
  Base64_StreamInit(&state);
  std::uint32_t seed = static_cast<std::uint32_t>(text.size()) * 2654435761u;
  for (std::size_t i = 0; i < text.size() && i < 8; ++i) {
    seed = seed * 31 + static_cast<unsigned char>(text[i]);
  }
  ResultCode rc = RC_OK;
  for (std::size_t from = 0; from < text.size() && rc == RC_OK;) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t length = std::min<std::size_t>(text.size() - from, (seed >> 16) % 11);
    const std::size_t room = 3 * ((length + 3) / 4);
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[room + 1]);
    std::size_t written = 0;
    rc = Base64_StreamUpdate(&state, text.data() + from, length, out.get(), &written);
    FUZZ_CHECK(written <= room);
    got.insert(got.end(), out.get(), out.get() + written);
    from += length;
  }
  long n = 0;
  if (rc != RC_OK) {
    FUZZ_CHECK(state.offset < text.size());
    const std::string before = without_space(text.substr(0, state.offset));
    FUZZ_CHECK(!is_space(text[state.offset]));
    FUZZ_CHECK(can_continue(before));
    FUZZ_CHECK(!can_continue(before + text[state.offset]));
    FUZZ_CHECK(equal(decode_exact(before.substr(0, before.size() / 4 * 4), &n), got));
    return;
  }
  const std::string bare = without_space(text);
  const Bytes expected = decode_exact(bare, &n);
  FUZZ_CHECK((Base64_StreamFinal(&state) == RC_OK) == (n >= 0));
  if (n >= 0) {
    FUZZ_CHECK(equal(expected, got));
  } else {
    FUZZ_CHECK(can_continue(bare) && bare.size() % 4 != 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto copy = exact_copy(ByteView(data, size));
  const std::string_view text(reinterpret_cast<const char*>(copy.get()), size);

  check_stream(text);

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
