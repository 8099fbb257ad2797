// Small helpers shared by the public-key pages: reading a decimal box the way
// the C library reads an int, and wiping key bytes when an action ends.
#pragma once

#include <QByteArray>
#include <climits>

#include "Lumetra/wipe.h"

namespace page_values {

// The C library's text-to-int rule: leading white space skipped, an optional
// sign, then decimal digits up to the first other character; text without a
// leading number gives 0. A number beyond the range of int saturates at
// INT_MIN or INT_MAX instead of overflowing.
inline int cIntFromText(const QByteArray& text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (i < n && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulated as a magnitude up to INT_MAX + 1, which covers INT_MIN.
  const long long limit = static_cast<long long>(INT_MAX) + 1;
  long long magnitude = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > limit) magnitude = limit;
    ++i;
  }
  if (negative) return static_cast<int>(-magnitude);
  return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

// Wipes key bytes when an action ends.
using lumetra::WipeOnExit;

}  // namespace page_values
