#include "Lumetra/curve/profile.h"
#include "Lumetra/detail/boundary.h"
#include "Lumetra/sm2/sm2.h"

using lumetra::curve::kSm2Profile;

ResultCode SM2_OctetsToPoint(std::size_t length, BN_CTX* ctx, const std::uint8_t* octets,
                             EC_POINT* point) {
  return lumetra::detail::guarded(
      [&] { return lumetra::curve::octets_to_point(kSm2Profile, length, ctx, octets, point); });
}
