// Hex text for the command line: strict hex parameters, wrapped hex text,
// and the names of characters in messages. Failures throw UsageError naming
// the option.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace lumetra::cli
