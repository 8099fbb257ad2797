// Helpers shared by the encryption, key exchange and point check tests: the
// two curves as test parameters, keys made with OpenSSL's own arithmetic on
// the registry's group, and a few byte utilities.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/ec.h>

#include "Lumetra/curve/profile.h"
#include "Lumetra/curve/registry.h"
#include "Lumetra/lumetra.h"

namespace pke_test {

using Bytes = std::vector<std::uint8_t>;

struct BnFree {
  void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
struct PointFree {
  void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
struct CtxFree {
  void operator()(BN_CTX* p) const { BN_CTX_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;
using Ctx = std::unique_ptr<BN_CTX, CtxFree>;

inline Bytes from_hex(const std::string& hex) {
  Bytes out;
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits += c;
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline std::string to_hex(const Bytes& b) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string s;
  for (std::uint8_t x : b) {
    s += kDigits[x >> 4];
    s += kDigits[x & 15];
  }
  return s;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes slice(const Bytes& b, std::size_t from, std::size_t length) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
               b.begin() + static_cast<std::ptrdiff_t>(from + length));
}

inline Bytes bn_bytes(const BIGNUM* bn, std::size_t width) {
  Bytes out(width);
  EXPECT_EQ(BN_bn2binpad(bn, out.data(), static_cast<int>(width)), static_cast<int>(width));
  return out;
}

inline Bn bn_from_hex(const char* hex) {
  BIGNUM* bn = nullptr;
  EXPECT_GT(BN_hex2bn(&bn, hex), 0);
  return Bn(bn);
}

// The two curves, and what the tests expect of each from the published
// layout (not from the library's own profile).
struct Curve {
  const char* name;
  const lumetra::curve::CurveProfile* profile;
  const CurveDomain* domain;
  std::size_t width;          // 32 / 64
  std::size_t overhead;       // C1 + C3: 97 / 161
  CurveSlot slot;
};

inline const Curve kSm2{"SM2", &lumetra::curve::kSm2Profile, &SM2_CURVE, 32, 97, CurveSlot::Sm2};
inline const Curve kEcc512{"ECC512", &lumetra::curve::kGmEcc512Profile, &GMECC512_CURVE, 64, 161,
                           CurveSlot::GmEcc512};

inline void PrintTo(const Curve& c, std::ostream* os) { *os << c.name; }

inline std::string curve_name(const ::testing::TestParamInfo<Curve>& info) {
  return info.param.name;
}

// A key pair made with OpenSSL: d uniformly in [1, n-1], P = [d]G.
struct KeyPair {
  Bytes d;      // w bytes
  Bytes x, y;   // w bytes each
  Bytes point;  // 04 || x || y
  Bytes xy() const { return concat({x, y}); }
};

inline KeyPair key_pair_from_scalar(const EC_GROUP* group, const BIGNUM* d, std::size_t width) {
  Ctx ctx(BN_CTX_new());
  Point p(EC_POINT_new(group));
  Bn x(BN_new()), y(BN_new());
  EXPECT_EQ(EC_POINT_mul(group, p.get(), d, nullptr, nullptr, ctx.get()), 1);
  EXPECT_EQ(EC_POINT_get_affine_coordinates(group, p.get(), x.get(), y.get(), ctx.get()), 1);
  KeyPair k{bn_bytes(d, width), bn_bytes(x.get(), width), bn_bytes(y.get(), width), {}};
  k.point = concat({Bytes{0x04}, k.x, k.y});
  return k;
}

inline KeyPair random_key_pair(const EC_GROUP* group, std::size_t width) {
  const BIGNUM* n = EC_GROUP_get0_order(group);
  Bn d(BN_new());
  do {
    EXPECT_EQ(BN_rand_range(d.get(), n), 1);
  } while (BN_is_zero(d.get()));
  return key_pair_from_scalar(group, d.get(), width);
}

// Builds both groups for the test and releases them afterwards.
class WithGroups : public ::testing::TestWithParam<Curve> {
 protected:
  void SetUp() override {
    ASSERT_EQ(SM2_InitGroup(), 0);
    ASSERT_EQ(GMECC512_InitGroup(), 0);
  }
  void TearDown() override { CurveRegistry_ReleaseAll(); }
  const Curve& curve() const { return GetParam(); }
  const EC_GROUP* group() const { return CurveRegistry::Group(GetParam().slot); }
  KeyPair new_key() const { return random_key_pair(group(), curve().width); }
};

}  // namespace pke_test
