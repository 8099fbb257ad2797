// Point octet strings (GB/T 32918.1, 4.2.9 and 4.2.10) and fixed-width integers.
#include <openssl/bn.h>
#include <openssl/ec.h>

#include "Lumetra/curve/affine.h"
#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/curve/profile.h"

namespace lumetra::curve {

namespace {

constexpr std::uint8_t kCompressedEven = 0x02;
constexpr std::uint8_t kCompressedOdd = 0x03;
constexpr std::uint8_t kUncompressed = 0x04;
constexpr std::uint8_t kHybridEven = 0x06;
constexpr std::uint8_t kHybridOdd = 0x07;

}  // namespace

bool bn_to_fixed(const BIGNUM* bn, std::uint8_t* out, std::size_t width) {
  return BN_bn2binpad(bn, out, static_cast<int>(width)) == static_cast<int>(width);
}

ResultCode octets_to_point(const CurveProfile& profile, std::size_t length, BN_CTX* ctx,
                           const std::uint8_t* octets, EC_POINT* point) {
  const EC_GROUP* group = profile.group();
  if (group == nullptr) return RC_CURVE_NOT_LOADED;
  // Every encoding is one tag octet plus one or two coordinates: an odd length.
  if (ctx == nullptr || octets == nullptr || point == nullptr || length == 0 || length % 2 == 0) {
    return RC_BAD_ARGUMENT;
  }
  auto x = ossl::adopt(BN_new());
  if (!x) return RC_NO_MEMORY;

  const std::uint8_t pc = octets[0];
  const bool compressed = pc == kCompressedEven || pc == kCompressedOdd;
  const bool affine = pc == kUncompressed || pc == kHybridEven || pc == kHybridOdd;
  if (!compressed && !affine) return RC_BAD_ARGUMENT;

  // c: the coordinate length. No lower bound; shorter coordinates are smaller numbers.
  const std::size_t c = compressed ? length - 1 : (length - 1) / 2;
  if (c > profile.width) return RC_BAD_ARGUMENT;
  if (BN_bin2bn(octets + 1, static_cast<int>(c), x.get()) == nullptr) return RC_NO_MEMORY;
  // A coordinate is a field element: p + x would stand for the same point as x.
  if (!in_field(group, x.get())) return RC_BAD_ARGUMENT;

  if (compressed) {
    // y from y^2 = x^3 + ax + b, the root whose parity the tag names. An x
    // without a root is a refused input: OpenSSL's complaint is dropped.
    const int y_bit = pc == kCompressedOdd ? 1 : 0;
    ossl::ErrorMark mark;
    return EC_POINT_set_compressed_coordinates(group, point, x.get(), y_bit, ctx) == 1 ? RC_OK
                                                                                       : RC_FAILED;
  }

  auto y = ossl::adopt(BN_new());
  if (!y) return RC_NO_MEMORY;
  if (BN_bin2bn(octets + 1 + c, static_cast<int>(c), y.get()) == nullptr) return RC_NO_MEMORY;
  if (!in_field(group, y.get())) return RC_BAD_ARGUMENT;
  // Hybrid forms repeat y's parity in the tag: 06 for even y, 07 for odd y.
  if ((pc == kHybridEven && BN_is_odd(y.get())) || (pc == kHybridOdd && !BN_is_odd(y.get()))) {
    return RC_BAD_ARGUMENT;
  }
  // No curve test here: the point check and the operations that need it test.
  return set_affine_unchecked(group, point, x.get(), y.get(), ctx) ? RC_OK : RC_FAILED;
}

}  // namespace lumetra::curve
