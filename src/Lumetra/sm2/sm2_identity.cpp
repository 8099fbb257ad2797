#include "Lumetra/curve/profile.h"
#include "Lumetra/detail/boundary.h"
#include "Lumetra/sm2/sm2.h"

using lumetra::curve::kSm2Profile;

ResultCode SM2_ComputeZ(std::uint8_t* out, const std::uint8_t* pub, const std::uint8_t* id,
                        std::size_t idLength, std::size_t pubLength) {
  return lumetra::detail::guarded([&] {
    return lumetra::curve::compute_z(kSm2Profile, out, pub, pubLength, id, idLength,
                                     kSm2Profile.id_digest);
  });
}

ResultCode SM2_ComputeZM(const std::uint8_t* id, std::size_t idLength, const std::uint8_t* pub,
                         const std::uint8_t* msg, std::size_t msgLength, std::uint8_t* out,
                         std::size_t* outLength) {
  return lumetra::detail::guarded([&] {
    return lumetra::curve::compute_zm(kSm2Profile, id, idLength, pub, msg, msgLength, out,
                                      outLength);
  });
}
