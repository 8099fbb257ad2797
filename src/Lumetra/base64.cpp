#include "Lumetra/base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Character -> value; kInvalid (a bit no 6-bit value has) for everything
// outside the alphabet, "=" included, so a group is checked with one OR.
constexpr std::uint8_t kInvalid = 0x80;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& v : table) v = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = make_decode_table();

std::uint8_t value(char c) { return kDecode[static_cast<unsigned char>(c)]; }

}  // namespace

std::size_t Base64_Encode(const std::uint8_t* data, std::size_t count, char* out) {
  if (out == nullptr) return 0;
  if (data == nullptr) count = 0;
  char* p = out;
  std::size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    const unsigned b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
    *p++ = kAlphabet[b0 >> 2];
    *p++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    *p++ = kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
    *p++ = kAlphabet[b2 & 63];
  }
  if (count - i == 2) {
    const unsigned b0 = data[i], b1 = data[i + 1];
    *p++ = kAlphabet[b0 >> 2];
    *p++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    *p++ = kAlphabet[(b1 & 15) << 2];
    *p++ = '=';
  } else if (count - i == 1) {
    const unsigned b0 = data[i];
    *p++ = kAlphabet[b0 >> 2];
    *p++ = kAlphabet[(b0 & 3) << 4];
    *p++ = '=';
    *p++ = '=';
  }
  *p = '\0';
  return static_cast<std::size_t>(p - out);
}

long Base64_Decode(const char* text, std::size_t length, std::uint8_t* out) {
  if (length == 0) return 0;
  if (text == nullptr || out == nullptr) return -1;
  if (length < 4 || length % 4 != 0) return -1;

  // Drop at most two trailing pad characters; any other "=" is an invalid
  // character below.
  std::size_t m = length;
  if (text[m - 1] == '=') {
    --m;
    if (text[m - 1] == '=') --m;
  }
  const std::size_t r = m % 4;  // 0, 2 or 3
  std::size_t groups = m / 4;
  if (r == 0) --groups;  // the last whole group is decoded as the final group

  std::uint8_t* p = out;
  const char* t = text;
  for (std::size_t g = 0; g < groups; ++g, t += 4) {
    const unsigned a = value(t[0]), b = value(t[1]), c = value(t[2]), d = value(t[3]);
    if ((a | b | c | d) & kInvalid) return -1;
    *p++ = static_cast<std::uint8_t>((a << 2) | (b >> 4));
    *p++ = static_cast<std::uint8_t>((b << 4) | (c >> 2));
    *p++ = static_cast<std::uint8_t>((c << 6) | d);
  }

  // Final group: 4, 2 or 3 characters. The unused low bits are not checked.
  const std::size_t chars = r == 0 ? 4 : r;
  unsigned v[4] = {0, 0, 0, 0};
  unsigned bad = 0;
  for (std::size_t k = 0; k < chars; ++k) {
    v[k] = value(t[k]);
    bad |= v[k];
  }
  if (bad & kInvalid) return -1;
  const std::uint8_t bytes[3] = {
      static_cast<std::uint8_t>((v[0] << 2) | (v[1] >> 4)),
      static_cast<std::uint8_t>((v[1] << 4) | (v[2] >> 2)),
      static_cast<std::uint8_t>((v[2] << 6) | v[3]),
  };
  const std::size_t tail = chars - 1;  // 3, 1 or 2 bytes
  for (std::size_t k = 0; k < tail; ++k) *p++ = bytes[k];
  return static_cast<long>(p - out);
}

namespace {

bool is_base64_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

void Base64_StreamInit(Base64Stream* state) {
  if (state == nullptr) return;
  *state = Base64Stream{0, {0, 0, 0, 0}, 0, 0, false, false};
}

ResultCode Base64_StreamUpdate(Base64Stream* state, const char* text, std::size_t length,
                               std::uint8_t* out, std::size_t* written) {
  if (written != nullptr) *written = 0;
  if (state == nullptr || written == nullptr || state->failed) return RC_BAD_ARGUMENT;
  if (length == 0) return RC_OK;
  if (text == nullptr || out == nullptr) return RC_BAD_ARGUMENT;
  std::uint8_t* p = out;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (is_base64_white_space(c)) continue;
    const std::uint8_t v = value(c);
    // "=" stands only in the last two places of a group, and once it has
    // stood, only "=" may complete the group; after that group, nothing.
    const bool accepted =
        !state->ended && (c == '=' ? state->count >= 2 : (v & kInvalid) == 0 && state->pads == 0);
    if (!accepted) {
      state->offset += i;
      state->failed = true;
      *written = static_cast<std::size_t>(p - out);
      return RC_BAD_ARGUMENT;
    }
    if (c == '=') {
      ++state->pads;
      state->group[state->count++] = 0;
    } else {
      state->group[state->count++] = v;
    }
    if (state->count < 4) continue;
    // A complete group: 3 bytes, or 2 before "=", or 1 before "==". The
    // unused low bits are not checked, as in Base64_Decode.
    const unsigned a = state->group[0], b = state->group[1], g = state->group[2],
                   d = state->group[3];
    const std::uint8_t bytes[3] = {
        static_cast<std::uint8_t>((a << 2) | (b >> 4)),
        static_cast<std::uint8_t>((b << 4) | (g >> 2)),
        static_cast<std::uint8_t>((g << 6) | d),
    };
    for (unsigned k = 0; k < 3 - state->pads; ++k) *p++ = bytes[k];
    state->ended = state->pads > 0;
    state->count = 0;
  }
  state->offset += length;
  *written = static_cast<std::size_t>(p - out);
  return RC_OK;
}

ResultCode Base64_StreamFinal(const Base64Stream* state) {
  if (state == nullptr || state->failed || state->count != 0) return RC_BAD_ARGUMENT;
  return RC_OK;
}
