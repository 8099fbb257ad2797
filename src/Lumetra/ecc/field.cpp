#include "Lumetra/ecc/field.h"

#include <stdexcept>

namespace lumetra::ecc {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// r = 2·r mod m for r < m.
template <std::size_t N>
void double_mod(Elem<N>& r, const Modulus<N>& M) {
  const Elem<N> copy = r;
  mod_add(r, copy, copy, M);
}

}  // namespace

template <std::size_t N>
Modulus<N> make_modulus(std::string_view hex) {
  if (hex.size() != 16 * N) throw std::invalid_argument("modulus: wrong number of hex digits");
  Modulus<N> M{};
  for (std::size_t i = 0; i < 16 * N; ++i) {
    const int d = hex_value(hex[i]);
    if (d < 0) throw std::invalid_argument("modulus: not hex");
    const std::size_t bit = 4 * (16 * N - 1 - i);
    M.m.v[bit / 64] |= static_cast<Limb>(d) << (bit % 64);
  }
  if ((M.m.v[0] & 1) == 0 || M.m.v[N - 1] == 0)
    throw std::invalid_argument("modulus: even or short");

  // -m^-1 mod 2^64 by Newton's iteration: each step doubles the correct bits.
  Limb inv = 1;
  for (int i = 0; i < 6; ++i) inv *= 2 - M.m.v[0] * inv;
  M.m0inv = 0 - inv;

  // R mod m = 2^(64N) mod m, doubling 1 that many times; then R^2 mod m by
  // doubling R mod m another 64N times.
  Elem<N> r{};
  r.v[0] = 1;
  for (std::size_t i = 0; i < 64 * N; ++i) double_mod(r, M);
  M.one = r;
  for (std::size_t i = 0; i < 64 * N; ++i) double_mod(r, M);
  M.r2 = r;

  Elem<N> two{};
  two.v[0] = 2;
  sub_raw(M.m_minus_2, M.m, two);
  return M;
}

template Modulus<4> make_modulus<4>(std::string_view hex);
template Modulus<8> make_modulus<8>(std::string_view hex);

}  // namespace lumetra::ecc
