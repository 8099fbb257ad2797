#include "Lumetra/curve/registry.h"

#include <array>
#include <cstring>

#include "Lumetra/curve/affine.h"
#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/curve/profile.h"
#include "Lumetra/detail/boundary.h"
#include "Lumetra/hex.h"

const CurveDomain SM2_CURVE = {
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF",
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC",
    "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93",
    "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7",
    "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0",
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123",
    1,
};

const CurveDomain GMECC512_CURVE = {
    "C393BF6F4CDBCE9FF8ED7B89707247325A1EE68B80419E9F228B51D7B2BCEB77"
    "4D5E184E0E437F38A7ACEB3933B65450E46EB984B48048E7ACCDCB6AB45E8457",
    "C393BF6F4CDBCE9FF8ED7B89707247325A1EE68B80419E9F228B51D7B2BCEB77"
    "4D5E184E0E437F38A7ACEB3933B65450E46EB984B48048E7ACCDCB6AB45E8454",
    "0928E7617F007157EA1D14F042A365F24BDC98ECB4D4096597C7A02EFFFFFD88"
    "EDF0246C6A47A5988C9905EABC13B47AE66BD0744C5DD4F9F2731440DB32E08C",
    "4A8697E7DDD4519DF08C6E59E0602955445C4BEAE1C8CE362E6DCA4633B02066"
    "C590CB0F9D0D2337264CB3D879CF69440F2F6D5A998870F530D54642EFB910C3",
    "BD18638C707FEEBE9C3D28F9B7D4EFBAFB16E1EBBD3038B9CD039CC8C11573B2"
    "259A0F8F366B4A7C79BCA01264811779EEA9F078C7D14D9706D91FC6378BE3E4",
    "C393BF6F4CDBCE9FF8ED7B89707247325A1EE68B80419E9F228B51D7B2BCEB76"
    "109E46CA4F43D7706ED82E3944F30C8374A464643A1A5860F8615690DB4198CF",
    1,
};

namespace {

// The two slots. Only the builders and CurveRegistry_ReleaseAll change them.
std::array<ossl::UniquePtr<EC_GROUP>, 2> g_slots;

ossl::UniquePtr<EC_GROUP>& slot_of(CurveSlot slot) {
  return g_slots[static_cast<std::size_t>(slot)];
}

// Parses a domain text into |bn| (big-endian hex; Hex_Decode and BN_bin2bn
// are several times faster than BN_hex2bn, and every action pays for six).
bool parse_hex(const char* text, BIGNUM* bn) {
  std::array<std::uint8_t, lumetra::kMaxCurveWidth> bytes{};
  const std::size_t length = std::strlen(text);
  if (length % 2 != 0 || length / 2 > bytes.size() ||
      Hex_Decode(text, length, bytes.data()) != RC_OK) {
    return false;
  }
  return BN_bin2bn(bytes.data(), static_cast<int>(length / 2), bn) != nullptr;
}

}  // namespace

namespace CurveRegistry {
const EC_GROUP* Group(CurveSlot slot) noexcept { return slot_of(slot).get(); }
}  // namespace CurveRegistry

namespace lumetra::curve {

int init_group(const CurveProfile& profile) {
  auto& slot = slot_of(profile.slot);
  if (slot) return 0;

  const CurveDomain& dom = *profile.domain;
  auto ctx = ossl::adopt(BN_CTX_new());
  if (!ctx) return -1;
  ossl::BnCtxFrame frame(ctx.get());
  BIGNUM* p = BN_CTX_get(ctx.get());
  BIGNUM* a = BN_CTX_get(ctx.get());
  BIGNUM* b = BN_CTX_get(ctx.get());
  BIGNUM* gx = BN_CTX_get(ctx.get());
  BIGNUM* gy = BN_CTX_get(ctx.get());
  BIGNUM* n = BN_CTX_get(ctx.get());
  if (n == nullptr) return -1;

  // Any failure below empties the slot again, so a partly built group never stays.
  auto fail = [&slot] {
    slot.reset();
    return -1;
  };
  if (!parse_hex(dom.p, p) || !parse_hex(dom.a, a) || !parse_hex(dom.b, b)) return fail();
  // With the constant-time flag on p, OpenSSL's Montgomery setup for the field
  // finds the word inverse of p by division rather than bit by bit, a quarter
  // fewer instructions for that setup. The group keeps its own copy of p.
  BN_set_flags(p, BN_FLG_CONSTTIME);

  // Prime-field group (OpenSSL picks Montgomery arithmetic for GF(p)), placed in the slot at once.
  slot.reset(EC_GROUP_new_curve_GFp(p, a, b, ctx.get()));
  if (!slot) return fail();

  if (!parse_hex(dom.gx, gx) || !parse_hex(dom.gy, gy)) return fail();
  // G's coordinates are set without OpenSSL's own curve test, then tested once.
  auto g = ossl::adopt(EC_POINT_new(slot.get()));
  if (!g || !lumetra::curve::set_affine_unchecked(slot.get(), g.get(), gx, gy, ctx.get()) ||
      EC_POINT_is_on_curve(slot.get(), g.get(), ctx.get()) != 1) {
    return fail();
  }
  if (!parse_hex(dom.n, n)) return fail();
  auto h = ossl::adopt(BN_new());
  if (!h || !BN_set_word(h.get(), static_cast<BN_ULONG>(dom.h)) ||
      !EC_GROUP_set_generator(slot.get(), g.get(), n, h.get())) {
    return fail();
  }
  // No curve name: keys of these groups encode explicit parameters, points uncompressed.
  EC_GROUP_set_asn1_flag(slot.get(), OPENSSL_EC_EXPLICIT_CURVE);
  EC_GROUP_set_point_conversion_form(slot.get(), POINT_CONVERSION_UNCOMPRESSED);
  return 0;
}

}  // namespace lumetra::curve

int SM2_InitGroup() {
  return lumetra::detail::guarded_or(
      -1, [] { return lumetra::curve::init_group(lumetra::curve::kSm2Profile); });
}
int GMECC512_InitGroup() {
  return lumetra::detail::guarded_or(
      -1, [] { return lumetra::curve::init_group(lumetra::curve::kGmEcc512Profile); });
}

void CurveRegistry_ReleaseAll() {
  slot_of(CurveSlot::GmEcc512).reset();
  slot_of(CurveSlot::Sm2).reset();
}
