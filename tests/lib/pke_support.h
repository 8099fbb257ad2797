// Helpers shared by the encryption, key exchange and point check tests: the
// two curves as test parameters (the library's facade for what each curve is,
// and the curve's own entry points that these tests exercise), and the
// example curve of the published encryption and key agreement examples.
#pragma once

#include <array>
#include <cstddef>
#include <ostream>
#include <string>

#include "Lumetra/curve/profile.h"
#include "test_support.h"

namespace pke_test {

using namespace lumetra_test;

inline Bytes slice(const Bytes& b, std::size_t from, std::size_t length) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
               b.begin() + static_cast<std::ptrdiff_t>(from + length));
}

// One party's side of the key agreement with the key length as an argument.
using KeyExchangeFn = ResultCode (*)(const std::uint8_t*, const std::uint8_t*, bool,
                                     const std::uint8_t*, const std::uint8_t*,
                                     const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                                     std::uint8_t*, std::uint8_t*, std::uint8_t*, int);

// SM2_KeyExchange has no key length: it always derives the curve's fixed
// length, which is all a test may ask of it.
inline ResultCode sm2_key_exchange(const std::uint8_t* ownTempPrivate,
                                   const std::uint8_t* ownTempPublic, bool isInitiator,
                                   const std::uint8_t* ownPrivate, const std::uint8_t* peerPublic,
                                   const std::uint8_t* peerTempPublic, const std::uint8_t* ownZ,
                                   const std::uint8_t* peerZ, std::uint8_t* keyOut,
                                   std::uint8_t* confirm02Out, std::uint8_t* confirm03Out,
                                   int keyLength) {
  EXPECT_EQ(keyLength, lumetra::Curve::sm2().key_exchange_key_length().fixed)
      << "SM2_KeyExchange derives its fixed key length only";
  return SM2_KeyExchange(ownTempPrivate, ownTempPublic, isInitiator, ownPrivate, peerPublic,
                         peerTempPublic, ownZ, peerZ, keyOut, confirm02Out, confirm03Out);
}

struct Curve {
  const lumetra::Curve* facade;  // widths, lengths, digests, name
  ResultCode (*encrypt)(const std::uint8_t*, std::size_t, const std::uint8_t*,
                        const std::uint8_t*, std::uint8_t*, std::size_t*);
  ResultCode (*decrypt)(const std::uint8_t*, std::size_t, const std::uint8_t*, std::uint8_t*,
                        std::size_t*);
  ResultCode (*encrypt_message)(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                                std::size_t, std::uint8_t*, std::size_t*);
  ResultCode (*decrypt_message)(const std::uint8_t*, const std::uint8_t*, std::size_t,
                                std::uint8_t*, std::size_t*);
  KeyExchangeFn key_exchange;
  bool (*check_point)(const std::uint8_t*);

  std::size_t width() const { return facade->width(); }
  std::size_t point_length() const { return facade->point_length(); }
  std::size_t overhead() const { return facade->cipher_overhead(); }
  const EC_GROUP* group() const { return group_of(*facade); }
};

inline const Curve kSm2{&lumetra::Curve::sm2(), SM2_Encrypt,       SM2_Decrypt,
                        SM2_EncryptMessage,     SM2_DecryptMessage, sm2_key_exchange,
                        SM2_CheckPoint};
inline const Curve kEcc512{&lumetra::Curve::ecc512(), GMECC512_Encrypt,
                           GMECC512_Decrypt,          GMECC512_EncryptMessage,
                           GMECC512_DecryptMessage,   GMECC512_KeyExchange,
                           GMECC512_CheckPoint};

// The curve of the other parameter.
inline const Curve& other_curve(const Curve& c) { return c.facade == kSm2.facade ? kEcc512 : kSm2; }

inline void PrintTo(const Curve& c, std::ostream* os) { *os << c.facade->label(); }

inline std::string curve_name(const ::testing::TestParamInfo<Curve>& info) {
  return std::string(info.param.facade->label());
}

class WithGroups : public WithCurveGroups<Curve> {
 protected:
  const Curve& curve() const { return GetParam(); }
  const EC_GROUP* group() const { return GetParam().group(); }
  KeyPair new_key() const { return random_key(*curve().facade); }
};

// The example curve of the published encryption and key agreement examples
// (tests/data/example_curve_domain.vec), under a profile that differs from the
// SM2 one only in its domain. It is built into the SM2 slot for the object's
// lifetime; both slots are empty before and after.
class ExampleCurve {
 public:
  ExampleCurve() {
    const Domain d = file_domain("example_curve_domain.vec");
    const Bytes* fields[] = {&d.p, &d.a, &d.b, &d.gx, &d.gy, &d.n};
    for (std::size_t i = 0; i < texts_.size(); ++i) texts_[i] = to_hex(*fields[i]);
    domain_ = {texts_[0].c_str(), texts_[1].c_str(), texts_[2].c_str(), texts_[3].c_str(),
               texts_[4].c_str(), texts_[5].c_str(), static_cast<int>(d.h)};
    profile_ = lumetra::curve::kSm2Profile;
    profile_.domain = &domain_;
    CurveRegistry_ReleaseAll();
    built_ = lumetra::curve::init_group(profile_) == 0 && profile_.group() != nullptr;
  }
  ~ExampleCurve() { CurveRegistry_ReleaseAll(); }
  ExampleCurve(const ExampleCurve&) = delete;
  ExampleCurve& operator=(const ExampleCurve&) = delete;

  bool built() const { return built_; }
  const lumetra::curve::CurveProfile& profile() const { return profile_; }
  const EC_GROUP* group() const { return profile_.group(); }

 private:
  std::array<std::string, 6> texts_;
  CurveDomain domain_{};
  lumetra::curve::CurveProfile profile_{};
  bool built_ = false;
};

}  // namespace pke_test
