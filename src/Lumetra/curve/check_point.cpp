// Point validation: does an octet string encode a point of the curve?
#include <openssl/ec.h>

#include "Lumetra/curve/group_ops.h"
#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/curve/profile.h"

namespace lumetra::curve {

// The string is read at the uncompressed length (1 + 2w), so the
// uncompressed form and the hybrid forms can pass; a compressed tag there
// announces a 2w-byte x, which the decoder refuses. Every failure answers
// false.
bool check_point(const CurveProfile& profile, const std::uint8_t* point) {
  const EC_GROUP* group = profile.group();
  if (group == nullptr || point == nullptr) return false;
  auto ctx = ossl::adopt(BN_CTX_new());
  auto p = ossl::adopt(EC_POINT_new(group));
  if (!ctx || !p) return false;
  if (octets_to_point(profile, profile.point_length(), ctx.get(), point, p.get()) != RC_OK) {
    return false;
  }
  // Both accepted forms carry x || y after their tag.
  const std::size_t w = profile.width;
  return group_ops::on_curve(profile, point + 1, point + 1 + w);
}

}  // namespace lumetra::curve
