// The constants of each curve's arithmetic, in the form the point code uses:
// the field and order moduli, b and the generator in Montgomery form, and the
// table of multiples of the generator that [k]G reads. Built from the domain
// texts once per process, on first use (thread safe); afterwards read only.
// Internal to the library.
#pragma once

#include <cstddef>
#include <vector>

#include "Lumetra/ecc/field.h"
#include "Lumetra/ecc/point.h"

namespace lumetra::ecc {

// [k]G adds one table entry per window of kBaseWindow bits of k, recoded to
// signed digits in [-2^(kBaseWindow-1), 2^(kBaseWindow-1)]; no doubling.
inline constexpr std::size_t kBaseWindow = 7;
inline constexpr std::size_t kBaseEntries = std::size_t{1} << (kBaseWindow - 1);

// Windows of w bits needed for a signed recoding of any value below
// 2^(64N): one more bit than the value has, so the top digit is never
// negative.
constexpr std::size_t signed_windows(std::size_t n_limbs, std::size_t w) {
  return (64 * n_limbs + 1 + w - 1) / w;
}

template <std::size_t N>
struct CurveData {
  Modulus<N> p;  // the field
  Modulus<N> n;  // the group order
  Elem<N> b;     // b, Montgomery form (a is -3 on both curves)
  Affine<N> g;   // the generator, Montgomery form
  // Window i, entry j - 1 (j = 1 … kBaseEntries) is [j·2^(kBaseWindow·i)]G,
  // affine, Montgomery form.
  std::vector<Affine<N>> base_table;
  static constexpr std::size_t kWindows = signed_windows(N, kBaseWindow);
};

const CurveData<4>& sm2_data();
const CurveData<8>& ecc512_data();

}  // namespace lumetra::ecc
