#include "Lumetra/hex.h"

#include <openssl/crypto.h>

#include <cstring>

namespace {

// Value of a strict hex digit, or -1.
int strict_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The loose decoder's digit rule: '0'-'9' and 'A'-'Z' by position, every other
// character (taken as a signed byte) as if it were a lower-case letter.
int loose_digit(char c) {
  const int v = static_cast<signed char>(c);
  if (v >= '0' && v <= '9') return v - '0';
  if (v >= 'A' && v <= 'Z') return v - 'A' + 10;
  return v - 'a' + 10;
}

constexpr char kUpperDigits[] = "0123456789ABCDEF";

}  // namespace

ResultCode Hex_Decode(const char* text, std::size_t length, std::uint8_t* out) {
  if (text == nullptr || out == nullptr || length % 2 != 0) return RC_BAD_ARGUMENT;
  for (std::size_t i = 0; i < length; ++i) {
    const int v = strict_digit(text[i]);
    if (v < 0) return RC_BAD_ARGUMENT;
    if (i % 2 == 0) {
      out[i / 2] = static_cast<std::uint8_t>(v << 4);
    } else {
      out[i / 2] = static_cast<std::uint8_t>(out[i / 2] | v);
    }
  }
  return RC_OK;
}

int Hex_DecodeLoose(const char* text, std::size_t length, std::uint8_t* out,
                    std::size_t* capacity) {
  if (capacity == nullptr) return -1;
  const std::size_t n = length / 2;
  const std::size_t available = *capacity;
  *capacity = n;
  if (n > available) return -1;
  if (out == nullptr) return 0;
  if (n > 0 && text == nullptr) return -1;
  for (std::size_t k = 0; k < n; ++k) {
    const int hi = loose_digit(text[2 * k]);
    const int lo = loose_digit(text[2 * k + 1]);
    out[k] = static_cast<std::uint8_t>(static_cast<unsigned>(16 * hi + lo) & 0xFFu);
  }
  return 0;
}

int Hex_Encode(const std::uint8_t* data, std::size_t count, char* out, std::size_t* capacity) {
  if (capacity == nullptr) return -1;
  if (count > (static_cast<std::size_t>(-1) - 1) / 2) return -1;
  const std::size_t needed = 2 * count + 1;  // digits and the terminating zero
  const std::size_t available = *capacity;
  *capacity = needed;
  if (needed > available) return -1;
  if (out == nullptr) return 0;
  if (count > 0 && data == nullptr) return -1;
  for (std::size_t i = 0; i < count; ++i) {
    out[2 * i] = kUpperDigits[data[i] >> 4];
    out[2 * i + 1] = kUpperDigits[data[i] & 0x0F];
  }
  out[2 * count] = '\0';
  *capacity = 2 * count;
  return 0;
}

namespace {

bool is_hex_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

void Hex_StreamInit(HexStream* state) {
  if (state == nullptr) return;
  *state = HexStream{0, 0, -1, false};
}

ResultCode Hex_StreamUpdate(HexStream* state, const char* text, std::size_t length,
                            std::uint8_t* out, std::size_t* written) {
  if (written != nullptr) *written = 0;
  if (state == nullptr || written == nullptr || state->failed) return RC_BAD_ARGUMENT;
  if (length == 0) return RC_OK;
  if (text == nullptr || out == nullptr) return RC_BAD_ARGUMENT;
  std::uint8_t* p = out;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i];
    const int v = strict_digit(c);
    if (v < 0) {
      if (is_hex_white_space(c)) continue;
      state->offset += i;
      state->failed = true;
      *written = static_cast<std::size_t>(p - out);
      return RC_BAD_ARGUMENT;
    }
    ++state->digits;
    if (state->high < 0) {
      state->high = v;
    } else {
      *p++ = static_cast<std::uint8_t>(state->high << 4 | v);
      state->high = -1;
    }
  }
  state->offset += length;
  *written = static_cast<std::size_t>(p - out);
  return RC_OK;
}

ResultCode Hex_StreamFinal(const HexStream* state) {
  if (state == nullptr || state->failed || state->high >= 0) return RC_BAD_ARGUMENT;
  return RC_OK;
}

namespace lumetra {

HexText read_hex_text(const std::uint8_t* data, std::size_t length) {
  HexText result;
  if (data == nullptr || length == 0) return result;
  HexStream state;
  Hex_StreamInit(&state);
  result.bytes.resize((length + 1) / 2);
  std::size_t written = 0;
  const bool read = Hex_StreamUpdate(&state, reinterpret_cast<const char*>(data), length,
                                     result.bytes.data(), &written) == RC_OK;
  result.digits = state.digits;
  if (read && state.digits > 0 && Hex_StreamFinal(&state) == RC_OK) {
    result.kind = HexText::Kind::Bytes;
    result.bytes.resize(written);
    return result;
  }
  OPENSSL_cleanse(result.bytes.data(), result.bytes.size());
  result.bytes.clear();
  result.kind = read && state.digits > 0 ? HexText::Kind::OddDigits : HexText::Kind::NotHex;
  return result;
}

}  // namespace lumetra
