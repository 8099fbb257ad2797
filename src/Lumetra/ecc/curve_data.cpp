#include "Lumetra/ecc/curve_data.h"

#include <stdexcept>
#include <string_view>

#include "Lumetra/curve/registry.h"
#include "Lumetra/ecc/moduli.h"

namespace lumetra::ecc {
namespace {

template <std::size_t N>
Elem<N> parse_elem(std::string_view hex) {
  if (hex.size() != 16 * N) throw std::invalid_argument("curve constant: wrong length");
  Elem<N> r{};
  for (std::size_t i = 0; i < hex.size(); ++i) {
    const char c = hex[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else {
      throw std::invalid_argument("curve constant: not hex");
    }
    const std::size_t bit = 4 * (hex.size() - 1 - i);
    r.v[bit / 64] |= static_cast<Limb>(d) << (bit % 64);
  }
  return r;
}

// Fills the table of multiples of G. Public data, so variable-time additions;
// the points of a window are made in Jacobian coordinates and all of them
// brought to affine form at the end with one inversion (Montgomery's trick).
template <std::size_t N>
void build_base_table(CurveData<N>& c) {
  using Ops = PointOps<Portable, N>;
  constexpr std::size_t count = CurveData<N>::kWindows * kBaseEntries;
  std::vector<Jacobian<N>> points(count);
  Jacobian<N> base{c.g.x, c.g.y, c.p.one};
  for (std::size_t w = 0; w < CurveData<N>::kWindows; ++w) {
    Jacobian<N>* row = &points[w * kBaseEntries];
    row[0] = base;
    Ops::dbl(row[1], base, c.p);
    for (std::size_t j = 2; j < kBaseEntries; ++j) Ops::add_vt(row[j], row[j - 1], base, c.p);
    // The next window's base is 2^kBaseWindow times this one's: twice the last entry.
    Ops::dbl(base, row[kBaseEntries - 1], c.p);
  }
  // No entry is infinity: n is an odd prime larger than every j, so it never
  // divides j·2^(kBaseWindow·i). The check guards the construction itself.
  std::vector<Elem<N>> prefix(count);
  Elem<N> acc = c.p.one;
  for (std::size_t i = 0; i < count; ++i) {
    if (is_zero(points[i].z)) throw std::logic_error("curve table: a multiple of G is infinity");
    prefix[i] = acc;
    mont_mul<Portable>(acc, acc, points[i].z, c.p);
  }
  Elem<N> inv;
  mont_inv<Portable>(inv, acc, c.p);
  c.base_table.resize(count);
  for (std::size_t i = count; i-- > 0;) {
    Elem<N> zinv, zinv2, t;
    mont_mul<Portable>(zinv, inv, prefix[i], c.p);   // 1/Z_i
    mont_mul<Portable>(inv, inv, points[i].z, c.p);  // 1/(Z_0 … Z_{i-1})
    mont_sqr<Portable>(zinv2, zinv, c.p);
    mont_mul<Portable>(c.base_table[i].x, points[i].x, zinv2, c.p);
    mont_mul<Portable>(t, zinv2, zinv, c.p);
    mont_mul<Portable>(c.base_table[i].y, points[i].y, t, c.p);
  }
}

template <std::size_t N>
CurveData<N> build(const CurveDomain& dom, const CurveModuli<N>& moduli) {
  CurveData<N> c;
  c.p = moduli.p;
  c.n = moduli.n;
  // The doubling formula takes a = -3.
  Elem<N> a = parse_elem<N>(dom.a);
  Elem<N> three{};
  three.v[0] = 3;
  Elem<N> p_minus_3;
  sub_raw(p_minus_3, c.p.m, three);
  if (!equal(a, p_minus_3)) throw std::logic_error("curve: a is not -3");
  // Scalars are reduced modulo n by at most two subtractions: 2^(64N) < 3n.
  Elem<N> third_of_top{};
  third_of_top.v[N - 1] = Limb{0x5555555555555556};
  if (less_than(c.n.m, third_of_top)) throw std::logic_error("curve: n too small");
  to_mont<Portable>(c.b, parse_elem<N>(dom.b), c.p);
  to_mont<Portable>(c.g.x, parse_elem<N>(dom.gx), c.p);
  to_mont<Portable>(c.g.y, parse_elem<N>(dom.gy), c.p);
  build_base_table(c);
  return c;
}

}  // namespace

const CurveData<4>& sm2_data() {
  static const CurveData<4> data = build<4>(SM2_CURVE, sm2_moduli());
  return data;
}

const CurveData<8>& ecc512_data() {
  static const CurveData<8> data = build<8>(GMECC512_CURVE, gmecc512_moduli());
  return data;
}

}  // namespace lumetra::ecc
