/*
 * Converts between bytes and hex digits, and words the messages for characters that are refused.
 * parse_hex takes digits and nothing else; parse_hex_text first drops the white space, then hands
 * the remaining digits to parse_hex. Both test the characters themselves before Hex_Decode runs,
 * so that a message can name the character and its offset.
 */
#include "cli_hex.h"

#include "Lumetra/hex.h"
#include "commands.h"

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
  // The buffer has one character more than the digits need, 7 for 3 bytes. capacity goes in as
  // that size, and what Hex_Encode leaves in it becomes the length of the text.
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
  // Offsets count the white space too: in "0a\n0g" the g is reported at offset 4, its place in
  // text, not at 3, its place among the digits. This is why the characters are tested here and not
  // left to parse_hex.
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

}  // namespace lumetra::cli
