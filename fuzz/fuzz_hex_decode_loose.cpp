// Hex_DecodeLoose on arbitrary text and capacity: it reports length / 2 and
// refuses (writing nothing) when that exceeds the capacity, answers a size
// query without writing, writes exactly length / 2 bytes otherwise, and agrees
// with the strict decoder on every text the strict decoder accepts.
#include <cctype>

#include "fuzz_support.h"

using namespace lumetra::fuzz;

namespace {
constexpr std::uint8_t kCanary = 0xA5;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  // The capacity: length / 2 moved by -128..127 (first byte, signed), at
  // least zero, so that both sides of the boundary are reached often and the
  // canary buffer stays small.
  const int delta = static_cast<std::int8_t>(in.byte());
  const ByteView text_view = in.rest();
  const auto text_copy = exact_copy(text_view);
  const char* text = reinterpret_cast<const char*>(text_copy.get());
  const std::size_t length = text_view.size();
  const std::size_t n = length / 2;
  const std::size_t shift = static_cast<std::size_t>(delta < 0 ? -delta : delta);
  const std::size_t capacity_in = delta >= 0 ? n + shift : (shift > n ? 0 : n - shift);

  // Size query.
  std::size_t capacity = capacity_in;
  const int query = Hex_DecodeLoose(text, length, nullptr, &capacity);
  FUZZ_CHECK(capacity == n);
  FUZZ_CHECK(query == (n > capacity_in ? -1 : 0));

  // A buffer of exactly the stated capacity, filled with a canary.
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[capacity_in == 0 ? 1 : capacity_in]);
  std::memset(out.get(), kCanary, capacity_in == 0 ? 1 : capacity_in);
  capacity = capacity_in;
  const int rc = Hex_DecodeLoose(text, length, out.get(), &capacity);
  FUZZ_CHECK(capacity == n);
  if (n > capacity_in) {
    FUZZ_CHECK(rc == -1);
    for (std::size_t i = 0; i < capacity_in; ++i) FUZZ_CHECK(out[i] == kCanary);
    return 0;
  }
  FUZZ_CHECK(rc == 0);
  for (std::size_t i = n; i < capacity_in; ++i) FUZZ_CHECK(out[i] == kCanary);

  // Where the first 2n characters are strict hex, both decoders agree.
  bool all_hex = true;
  for (std::size_t i = 0; i < 2 * n; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) all_hex = false;
  }
  if (all_hex) {
    std::unique_ptr<std::uint8_t[]> strict(new std::uint8_t[n == 0 ? 1 : n]);
    FUZZ_CHECK(Hex_Decode(text, 2 * n, strict.get()) == RC_OK);
    FUZZ_CHECK(n == 0 || std::memcmp(strict.get(), out.get(), n) == 0);
  }
  return 0;
}
