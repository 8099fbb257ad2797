// P1 + P2 in affine coordinates for public points (the key exchange's
// P + [x̄]R): one inversion, and branches on the public inputs.
#include <cstring>

#include "Lumetra/curve/registry.h"
#include "Lumetra/ecc/field.h"
#include "Lumetra/ecc/ops.h"

namespace lumetra::ecc {

namespace {

using B = Portable;

template <std::size_t N>
struct Field {
  Modulus<N> M;
  Elem<N> a;  // the curve's a, in Montgomery form
};

// Big-endian hex of 16·N digits (a domain text) -> limbs.
template <std::size_t N>
Elem<N> from_hex(const char* hex) {
  Elem<N> r{};
  for (std::size_t i = 0; i < 16 * N; ++i) {
    const char c = hex[i];
    const Limb d = c <= '9' ? static_cast<Limb>(c - '0') : static_cast<Limb>((c | 0x20) - 'a' + 10);
    const std::size_t bit = 4 * (16 * N - 1 - i);
    r.v[bit / 64] |= d << (bit % 64);
  }
  return r;
}

template <std::size_t N>
Field<N> make_field(const CurveDomain& domain) {
  Field<N> f{make_modulus<N>(domain.p), {}};
  to_mont<B>(f.a, from_hex<N>(domain.a), f.M);
  return f;
}

template <std::size_t N>
bool add_affine(const Field<N>& f, const std::uint8_t* x1b, const std::uint8_t* y1b,
                const std::uint8_t* x2b, const std::uint8_t* y2b, std::uint8_t* xb,
                std::uint8_t* yb) {
  const Modulus<N>& M = f.M;
  Elem<N> x1, y1, x2, y2;
  from_bytes(x1, x1b);
  from_bytes(y1, y1b);
  from_bytes(x2, x2b);
  from_bytes(y2, y2b);
  to_mont<B>(x1, x1, M);
  to_mont<B>(y1, y1, M);
  to_mont<B>(x2, x2, M);
  to_mont<B>(y2, y2, M);

  // lambda = (y2 - y1) / (x2 - x1), or (3·x1^2 + a) / (2·y1) when P1 = P2.
  Elem<N> num, den;
  if (equal(x1, x2)) {
    Elem<N> ysum;
    mod_add(ysum, y1, y2, M);
    if (is_zero(ysum)) return false;  // P2 = -P1 (a doubling of y = 0 as well)
    Elem<N> sq;
    mont_sqr<B>(sq, x1, M);
    mod_add(num, sq, sq, M);
    mod_add(num, num, sq, M);
    mod_add(num, num, f.a, M);
    mod_add(den, y1, y1, M);
  } else {
    mod_sub(num, y2, y1, M);
    mod_sub(den, x2, x1, M);
  }
  Elem<N> lambda;
  mont_inv<B>(den, den, M);
  mont_mul<B>(lambda, num, den, M);

  // x3 = lambda^2 - x1 - x2, y3 = lambda·(x1 - x3) - y1.
  Elem<N> x3, y3;
  mont_sqr<B>(x3, lambda, M);
  mod_sub(x3, x3, x1, M);
  mod_sub(x3, x3, x2, M);
  mod_sub(y3, x1, x3, M);
  mont_mul<B>(y3, lambda, y3, M);
  mod_sub(y3, y3, y1, M);
  from_mont<B>(x3, x3, M);
  from_mont<B>(y3, y3, M);
  to_bytes(xb, x3);
  to_bytes(yb, y3);
  return true;
}

}  // namespace

bool add_public(CurveId curve, const std::uint8_t* x1, const std::uint8_t* y1,
                const std::uint8_t* x2, const std::uint8_t* y2, std::uint8_t* x, std::uint8_t* y) {
  if (curve == CurveId::Sm2) {
    static const Field<4> f = make_field<4>(SM2_CURVE);
    return add_affine(f, x1, y1, x2, y2, x, y);
  }
  static const Field<8> f = make_field<8>(GMECC512_CURVE);
  return add_affine(f, x1, y1, x2, y2, x, y);
}

}  // namespace lumetra::ecc
