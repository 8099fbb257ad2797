#include "Lumetra/curve/profile.h"
#include "Lumetra/detail/boundary.h"
#include "Lumetra/gm-ecc-512/gmecc512.h"

using lumetra::curve::kGmEcc512Profile;

ResultCode GMECC512_ComputeZ(std::uint8_t* out, const std::uint8_t* pub, const std::uint8_t* id,
                             std::size_t idLength, std::size_t pubLength, ZyFinalType type) {
  return lumetra::detail::guarded([&] {
    return lumetra::curve::compute_z(kGmEcc512Profile, out, pub, pubLength, id, idLength, type);
  });
}

ResultCode GMECC512_ComputeZM(const std::uint8_t* id, std::size_t idLength, const std::uint8_t* pub,
                              const std::uint8_t* msg, std::size_t msgLength, std::uint8_t* out,
                              std::size_t* outLength) {
  return lumetra::detail::guarded([&] {
    return lumetra::curve::compute_zm(kGmEcc512Profile, id, idLength, pub, msg, msgLength, out,
                                      outLength);
  });
}
