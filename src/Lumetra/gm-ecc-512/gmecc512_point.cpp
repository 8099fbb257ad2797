#include "Lumetra/curve/profile.h"
#include "Lumetra/detail/boundary.h"
#include "Lumetra/gm-ecc-512/gmecc512.h"

using lumetra::curve::kGmEcc512Profile;

ResultCode GMECC512_OctetsToPoint(std::size_t length, BN_CTX* ctx, const std::uint8_t* octets,
                                  EC_POINT* point) {
  return lumetra::detail::guarded([&] {
    return lumetra::curve::octets_to_point(kGmEcc512Profile, length, ctx, octets, point);
  });
}
