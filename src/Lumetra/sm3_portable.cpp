// SM3 compression, portable: the message expansion interleaved with the
// rounds, a few words ahead of their use.
#include <utility>

#include "Lumetra/sm3_core.h"

namespace lumetra::sm3_detail {

namespace {

// W[j] = P1(W[j-16] ^ W[j-9] ^ (W[j-3] <<< 15)) ^ (W[j-13] <<< 7) ^ W[j-6],
// and W'[j-4] = W[j-4] ^ W[j] once W[j] exists.
template <int J>
LUMETRA_INLINE void expand(u32* w, u32* wp) {
  if constexpr (J >= 16 && J < 68) {
    w[J] = p1(w[J - 16] ^ w[J - 9] ^ std::rotl(w[J - 3], 15)) ^ std::rotl(w[J - 13], 7) ^ w[J - 6];
    wp[J - 4] = w[J - 4] ^ w[J];
  }
}

template <int J>
LUMETRA_INLINE void portable_step(Words& v, u32* w, u32* wp) {
  // Round J+3 reads W[J+7] and W'[J+3]; make them ready.
  expand<J + 4>(w, wp);
  expand<J + 5>(w, wp);
  expand<J + 6>(w, wp);
  expand<J + 7>(w, wp);
  four_rounds<J>(v, w, wp);
}

template <std::size_t... I>
LUMETRA_INLINE void portable_rounds(Words& v, u32* w, u32* wp, std::index_sequence<I...>) {
  (portable_step<static_cast<int>(4 * I)>(v, w, wp), ...);
}

}  // namespace

void compress_portable(u32 state[8], const std::uint8_t* p, std::size_t blocks) {
  Words v = load_words(state);
  u32 w[68];
  u32 wp[64];
  for (; blocks > 0; --blocks, p += 64) {
    for (int i = 0; i < 16; ++i) w[i] = load_be32(p + 4 * i);
    for (int i = 0; i < 12; ++i) wp[i] = w[i] ^ w[i + 4];
    const Words before = v;
    portable_rounds(v, w, wp, std::make_index_sequence<16>{});
    v ^= before;
  }
  store_words(v, state);
  wipe(w, sizeof(w));
  wipe(wp, sizeof(wp));
}

}  // namespace lumetra::sm3_detail
