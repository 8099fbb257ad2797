// SM2 members of the key agreement and the point check.
#include "Lumetra/curve/pke.h"
#include "Lumetra/detail/boundary.h"
#include "Lumetra/sm2/sm2.h"

using lumetra::curve::kSm2Profile;

ResultCode SM2_KeyExchange(const std::uint8_t* ownTempPrivate, const std::uint8_t* ownTempPublic,
                           bool isInitiator, const std::uint8_t* ownPrivate,
                           const std::uint8_t* peerPublic, const std::uint8_t* peerTempPublic,
                           const std::uint8_t* ownZ, const std::uint8_t* peerZ,
                           std::uint8_t* keyOut, std::uint8_t* confirm02Out,
                           std::uint8_t* confirm03Out) {
  return lumetra::detail::guarded([&] {
    return lumetra::curve::key_exchange(kSm2Profile, ownTempPrivate, ownTempPublic, isInitiator,
                                        ownPrivate, peerPublic, peerTempPublic, ownZ, peerZ, keyOut,
                                        confirm02Out, confirm03Out,
                                        kSm2Profile.kx_fixed_key_length);
  });
}

bool SM2_CheckPoint(const std::uint8_t* point) {
  return lumetra::detail::guarded_or(
      false, [&] { return lumetra::curve::check_point(kSm2Profile, point); });
}
