// Shared pieces of the fuzz targets and of the seed generator:
//  - the twin entry points of both curves side by side (Curve, from the
//    tests' support/curve_doors.h), so that each target is written once and
//    runs every input on both curves;
//  - the curve groups, built once per process and kept;
//  - one fixed key pair per curve, for the targets that sign or decrypt;
//  - a small framing (Reader / Writer) for inputs made of several pieces;
//  - FUZZ_CHECK, which stops the run with a message when a property fails.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "Lumetra/curve.h"
#include "Lumetra/curve/profile.h"
#include "Lumetra/lumetra.h"
#include "support/bytes.h"
#include "support/curve_doors.h"
#include "support/ossl_handles.h"

// A failed property is a finding: print it and abort, so that libFuzzer keeps
// the input as a crash.
#define FUZZ_CHECK(cond)                                                               \
  do {                                                                                 \
    if (!(cond)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

namespace lumetra::fuzz {

using Bytes = lumetra_test::Bytes;
using ByteView = std::span<const std::uint8_t>;

// ---------------------------------------------------------------------------
// The twins of both curves (support/curve_doors.h): the targets choose a
// curve by an input bit, kCurves[bit].

using Curve = lumetra_test::CurveDoors;
inline constexpr const auto& kCurves = lumetra_test::kCurveDoors;

// The position of |curve| in kCurves (the input bit that selects it).
inline std::size_t curve_index(const Curve& curve) {
  for (std::size_t i = 0; i < std::size(kCurves); ++i) {
    if (kCurves[i].facade == curve.facade) return i;
  }
  std::abort();
}

// Owning handles for the few OpenSSL objects the targets make themselves.
using BnCtxPtr = ossl::UniquePtr<BN_CTX>;
using PointPtr = ossl::UniquePtr<EC_POINT>;
using BnPtr = ossl::UniquePtr<BIGNUM>;

// ---------------------------------------------------------------------------
// Process set-up.

// Builds both curve groups once and keeps them for the whole run: every
// target needs them, and building them for each input would dominate the
// time. They are released by the registry's own teardown at exit.
inline void ensure_groups() {
  static const bool built = [] {
    if (SM2_InitGroup() != 0 || GMECC512_InitGroup() != 0) {
      std::fprintf(stderr, "cannot build the curve groups\n");
      std::abort();
    }
    return true;
  }();
  (void)built;
}

// The library answers a refused input by its result alone: after one of its
// calls, OpenSSL's error queue holds nothing the call put there. Targets
// empty the queue before the call (their own OpenSSL calls may fill it) and
// check with this after it.
inline bool error_queue_empty() { return ERR_peek_error() == 0; }

// Run at the end of each input: OpenSSL's error queue belongs to the thread
// and would otherwise grow across inputs.
struct InputScope {
  InputScope() { ensure_groups(); }
  ~InputScope() { ERR_clear_error(); }
  InputScope(const InputScope&) = delete;
  InputScope& operator=(const InputScope&) = delete;
};

// ---------------------------------------------------------------------------
// Fixed key pairs. The private keys are arbitrary constants below n; the
// public keys are computed from them, so seeds made by the generator and the
// targets agree.

using KeyPair = lumetra_test::KeyPair;

inline const KeyPair& fixed_key(const Curve& curve) {
  static KeyPair keys[std::size(kCurves)];
  static bool made[std::size(kCurves)] = {};
  const std::size_t index = curve_index(curve);
  if (made[index]) return keys[index];
  ensure_groups();
  // d = 0x1F 0x2E 0x3D ... : a fixed pattern, below n on both curves (top byte < 0xC3).
  Bytes d(curve.width());
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(0x1F + 0x0F * i);
  BnPtr bd(BN_bin2bn(d.data(), static_cast<int>(d.size()), nullptr));
  keys[index] = lumetra_test::key_of_scalar(curve.group(), bd.get(), curve.width());
  if (keys[index].empty()) std::abort();
  made[index] = true;
  return keys[index];
}

// ---------------------------------------------------------------------------
// Framing: an input made of several pieces is a sequence of
// [length: 2 bytes big-endian][bytes], optionally preceded or followed by
// single bytes. Reading past the end gives zeros and short pieces, so every
// input means something.

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}

  std::uint8_t byte() { return p_ < end_ ? *p_++ : 0; }

  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    return v;
  }

  ByteView piece() {
    std::size_t n = static_cast<std::size_t>(byte()) << 8;
    n |= byte();
    n = std::min(n, remaining());
    ByteView out(p_, n);
    p_ += n;
    return out;
  }

  ByteView rest() {
    ByteView out(p_, remaining());
    p_ = end_;
    return out;
  }

  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

class Writer {
 public:
  Writer& byte(std::uint8_t v) {
    out_.push_back(v);
    return *this;
  }
  Writer& u32(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
      out_.push_back(static_cast<std::uint8_t>(v >> shift));
    return *this;
  }
  Writer& piece(ByteView bytes) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 0xFFFF);
    out_.push_back(static_cast<std::uint8_t>(n >> 8));
    out_.push_back(static_cast<std::uint8_t>(n));
    out_.insert(out_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    return *this;
  }
  Writer& rest(ByteView bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  const Bytes& bytes() const { return out_; }

 private:
  Bytes out_;
};

// A heap copy of exactly |view|'s bytes (at least one byte allocated), so that
// AddressSanitizer sees any read beyond the data the function was given.
inline std::unique_ptr<std::uint8_t[]> exact_copy(ByteView view) {
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[view.empty() ? 1 : view.size()]);
  if (!view.empty()) std::memcpy(copy.get(), view.data(), view.size());
  return copy;
}

// |view| as exactly |width| bytes: cut, or left-padded with zeros.
inline Bytes fixed_width(ByteView view, std::size_t width) {
  Bytes out(width, 0);
  const std::size_t n = std::min(view.size(), width);
  if (n > 0) std::memcpy(out.data() + (width - n), view.data() + (view.size() - n), n);
  return out;
}

inline bool equal(ByteView a, ByteView b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace lumetra::fuzz
