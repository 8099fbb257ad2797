// The curve operations on our own arithmetic, for both curves: what signing,
// verification, encryption, decryption, the key exchange and key generation
// ask of the curve. One implementation serves both; a CurveId picks the
// curve's constants and precomputed tables.
//
// Every value crosses this interface as big-endian bytes of the curve's width
// w (32 for SM2, 64 for ECC512): scalars, coordinates, residues modulo n.
// Functions taking a secret (k, d) run in time independent of it; functions
// marked variable time take only public values. Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumetra::ecc {

enum class CurveId { Sm2, GmEcc512 };

// The width w in bytes.
std::size_t width(CurveId curve);

// Which arithmetic runs: "portable" (unsigned __int128) or "mulx-adx" (BMI2
// and ADX). The best the processor has is chosen at start-up.
const char* active_path();
// Forces a path by name for tests and benchmarks; false when the name is
// unknown or the processor lacks it.
bool force_path(const char* name);
// Whether the named path can run on this processor.
bool path_supported(const char* name);

// [k]G. k is any w-byte value; it is used modulo n. Returns false when the
// result is the point at infinity (k ≡ 0 mod n). Constant time in k.
bool mul_base(CurveId curve, const std::uint8_t* k, std::uint8_t* x, std::uint8_t* y);

// [k]P for P = (px, py), which the caller has checked to be on the curve.
// Returns false when the result is the point at infinity. Constant time in k
// and in P.
bool mul_point(CurveId curve, const std::uint8_t* k, const std::uint8_t* px, const std::uint8_t* py,
               std::uint8_t* x, std::uint8_t* y);

// [s]G + [t]P, variable time: s, t and P are public (verification). P need not
// be on the curve: the formulas do not use b, so the result is what the group
// law of the curve through P with the same a gives, as with OpenSSL's generic
// code. Returns false when the result is the point at infinity.
bool mul_double(CurveId curve, const std::uint8_t* s, const std::uint8_t* t, const std::uint8_t* px,
                const std::uint8_t* py, std::uint8_t* x, std::uint8_t* y);

// P1 + P2 for points (x1, y1), (x2, y2) of the curve, variable time: both are
// public (the key exchange's P + [x̄]R). Returns false when the sum is the
// point at infinity (P2 = -P1).
bool add_public(CurveId curve, const std::uint8_t* x1, const std::uint8_t* y1,
                const std::uint8_t* x2, const std::uint8_t* y2, std::uint8_t* x, std::uint8_t* y);

// True when (x, y), both below p, satisfies y^2 = x^3 + ax + b.
bool on_curve(CurveId curve, const std::uint8_t* x, const std::uint8_t* y);

// Arithmetic modulo the group order n, constant time. Inputs are below n
// unless said otherwise; outputs are below n.
// r = (a + b) mod n; a and b may be any w-byte values below 2^(8w).
void order_add(CurveId curve, const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* r);
// r = (a - b) mod n.
void order_sub(CurveId curve, const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* r);
// r = a·b mod n.
void order_mul(CurveId curve, const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* r);
// r = a^-1 mod n; 0 gives 0.
void order_inv(CurveId curve, const std::uint8_t* a, std::uint8_t* r);
// r = a mod n for any w-byte a.
void order_reduce(CurveId curve, const std::uint8_t* a, std::uint8_t* r);

}  // namespace lumetra::ecc
