// The arithmetic that the curve algorithms ask of a profile's group: scalar
// multiplications, point addition, the curve equation and arithmetic modulo
// the group order n, all on w-byte big-endian values (w = profile.width).
//
// The profiles of the two built-in curves run on our own constant-time
// arithmetic (ecc/ops.h). A profile over any other domain (the standard's
// example curve of the published examples) runs on OpenSSL's generic
// arithmetic over the group in its registry slot. Callers have checked that
// the slot holds a group. Functions taking a secret run in time independent
// of it on the built-in curves; those marked variable time take only public
// values. A false return of a multiplication or addition is the point at
// infinity, or (OpenSSL's arithmetic only) a failure to allocate.
// Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Lumetra/curve/profile.h"

namespace lumetra::curve::group_ops {

// (x, y) = [k]G; k is any w-byte value, used modulo n.
bool mul_base(const CurveProfile& profile, const std::uint8_t* k, std::uint8_t* x, std::uint8_t* y);

// (x, y) = [k]P for P = (px, py) on the curve.
bool mul_point(const CurveProfile& profile, const std::uint8_t* k, const std::uint8_t* px,
               const std::uint8_t* py, std::uint8_t* x, std::uint8_t* y);

// (x, y) = [s]G + [t]P, variable time. P (coordinates below p) need not be on
// the curve: the result is what the group law without b gives.
bool mul_double(const CurveProfile& profile, const std::uint8_t* s, const std::uint8_t* t,
                const std::uint8_t* px, const std::uint8_t* py, std::uint8_t* x, std::uint8_t* y);

// (x, y) = P1 + P2 for points of the curve, variable time.
bool add(const CurveProfile& profile, const std::uint8_t* x1, const std::uint8_t* y1,
         const std::uint8_t* x2, const std::uint8_t* y2, std::uint8_t* x, std::uint8_t* y);

// True when (x, y) is a point of the curve: both coordinates below p and
// y^2 = x^3 + ax + b.
bool on_curve(const CurveProfile& profile, const std::uint8_t* x, const std::uint8_t* y);

// Arithmetic modulo n, as ecc/ops.h: inputs below n unless said otherwise,
// outputs below n. False only when OpenSSL's arithmetic cannot allocate.
// r = (a + b) mod n for any w-byte a, b.
bool order_add(const CurveProfile& profile, const std::uint8_t* a, const std::uint8_t* b,
               std::uint8_t* r);
// r = (a - b) mod n.
bool order_sub(const CurveProfile& profile, const std::uint8_t* a, const std::uint8_t* b,
               std::uint8_t* r);
// r = a·b mod n.
bool order_mul(const CurveProfile& profile, const std::uint8_t* a, const std::uint8_t* b,
               std::uint8_t* r);
// r = a^-1 mod n for a != 0.
bool order_inv(const CurveProfile& profile, const std::uint8_t* a, std::uint8_t* r);
// r = a mod n for any w-byte a.
bool order_reduce(const CurveProfile& profile, const std::uint8_t* a, std::uint8_t* r);

// The public constants of the group as w-byte values: the field prime p and
// the order n, read from the group in the slot.
struct Moduli {
  std::uint8_t p[kMaxCurveWidth];
  std::uint8_t n[kMaxCurveWidth];
};
bool moduli(const CurveProfile& profile, Moduli* out);

// r = e mod n for a public e of any length (a digest longer than w bytes is
// reduced as a whole, as BN_mod would).
bool reduce_public(const CurveProfile& profile, const std::uint8_t* e, std::size_t eLength,
                   std::uint8_t* r);

// Constant-time comparisons of w-byte big-endian values.
// True when a < b.
bool less_than(const std::uint8_t* a, const std::uint8_t* b, std::size_t w);
// True when every byte is zero.
bool is_zero(const std::uint8_t* a, std::size_t w);

// True when the secret d (w bytes) lies in [1, n - 2]; the verdict is public.
bool private_scalar_ok(const Moduli& m, const std::uint8_t* d, std::size_t w);

// A secret scalar drawn uniformly from [1, n - 1 - |below_top|] with
// OpenSSL's private CSPRNG (|below_top| 0 for k, 1 for a private key d in
// [1, n - 2]). False when the generator fails.
bool draw_scalar(const Moduli& m, std::size_t w, unsigned below_top, std::uint8_t* out);

}  // namespace lumetra::curve::group_ops
