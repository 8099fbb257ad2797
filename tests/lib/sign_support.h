// Helpers for the curve-engine, identity digest and signature tests: the two
// curves as one test parameter, a reader for tests/data/*.vec, and OpenSSL-side
// checks of the signature equation.
#pragma once

#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "Lumetra/curve/profile.h"
#include "test_support.h"

namespace sign_test {

using namespace lumetra_test;

// One curve: its profile plus the values the tests take from the published
// domain texts (not from the library's derived data).
struct Curve {
  const char* name;
  const lumetra::curve::CurveProfile* profile;
  const CurveDomain* domain;
  std::size_t width;
  CurveSlot slot;
  ZyFinalType id_digest;  // Z and ZM
  std::size_t der_max;    // longest DER signature value
  ResultCode (*sign)(const std::uint8_t*, std::size_t, const std::uint8_t*, std::uint8_t*);
  ResultCode (*verify)(const std::uint8_t*, std::size_t, const std::uint8_t*, std::size_t,
                       const std::uint8_t*, const std::uint8_t*);
  int (*keygen)(std::uint8_t*, std::size_t*, std::uint8_t*, std::size_t*, std::uint8_t*,
                std::size_t*);
  int (*encode_der)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, int*);
  int (*decode_der)(const std::uint8_t*, int, std::uint8_t*, int*, std::uint8_t*, int*);
  ResultCode (*octets_to_point)(std::size_t, BN_CTX*, const std::uint8_t*, EC_POINT*);
  ResultCode (*compute_zm)(const std::uint8_t*, std::size_t, const std::uint8_t*,
                           const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t*);
  EVP_PKEY* (*public_key_from_xy)(const std::uint8_t*, const std::uint8_t*);

  std::size_t point_length() const { return 1 + 2 * width; }
  std::size_t digest_length() const { return id_digest == ZY_FINAL_512 ? 64 : 32; }
  const EC_GROUP* group() const { return CurveRegistry::Group(slot); }
};

// Z over the public-key octets with the curve's identity digest.
inline ResultCode compute_z(const Curve& c, std::uint8_t* out, const Bytes& pub, const Bytes& id) {
  if (c.slot == CurveSlot::Sm2) return SM2_ComputeZ(out, pub.data(), id.data(), id.size(), pub.size());
  return GMECC512_ComputeZ(out, pub.data(), id.data(), id.size(), pub.size(), c.id_digest);
}

inline const Curve kSm2{"SM2",
                        &lumetra::curve::kSm2Profile,
                        &SM2_CURVE,
                        32,
                        CurveSlot::Sm2,
                        ZY_FINAL_SM3,
                        72,
                        SM2_Sign,
                        SM2_Verify,
                        SM2_GenerateKeyPair,
                        SM2_EncodeSignatureDER,
                        SM2_DecodeSignatureDER,
                        SM2_OctetsToPoint,
                        SM2_ComputeZM,
                        SM2_PublicKeyFromXY};
inline const Curve kEcc512{"ECC512",
                           &lumetra::curve::kGmEcc512Profile,
                           &GMECC512_CURVE,
                           64,
                           CurveSlot::GmEcc512,
                           ZY_FINAL_512,
                           137,
                           GMECC512_Sign,
                           GMECC512_Verify,
                           GMECC512_GenerateKeyPair,
                           GMECC512_EncodeSignatureDER,
                           GMECC512_DecodeSignatureDER,
                           GMECC512_OctetsToPoint,
                           GMECC512_ComputeZM,
                           GMECC512_PublicKeyFromXY};

inline void PrintTo(const Curve& c, std::ostream* os) { *os << c.name; }
inline std::string curve_name(const ::testing::TestParamInfo<Curve>& info) {
  return info.param.name;
}

inline KeyPair key_from_scalar(const Curve& c, const BIGNUM* d) {
  return lumetra_test::key_from_scalar(c.group(), d, c.width);
}

inline KeyPair random_key(const Curve& c) { return lumetra_test::random_key(c.group(), c.width); }

// The curve order n - |minus| as w bytes, from the published domain text.
inline Bytes order_minus(const Curve& c, unsigned long minus) {
  Bn n = bn_hex(c.domain->n);
  EXPECT_EQ(BN_sub_word(n.get(), minus), 1);
  return bn_bytes(n.get(), c.width);
}

// The verification equation of GB/T 32918.2 evaluated with OpenSSL's own
// arithmetic: x of [s]G + [(r + s) mod n]P, plus e, modulo n, equals r.
inline bool signature_equation_holds(const Curve& c, const Bytes& e, const Bytes& sig,
                                     const Bytes& x, const Bytes& y) {
  const EC_GROUP* g = c.group();
  BnCtx ctx(BN_CTX_new());
  Bn n = bn_hex(c.domain->n);
  Bn r = bn(Bytes(sig.begin(), sig.begin() + static_cast<long>(c.width)));
  Bn s = bn(Bytes(sig.begin() + static_cast<long>(c.width), sig.end()));
  Bn t(BN_new()), x1(BN_new()), v(BN_new());
  Point p(EC_POINT_new(g)), sum(EC_POINT_new(g));
  EXPECT_EQ(EC_POINT_set_affine_coordinates(g, p.get(), bn(x).get(), bn(y).get(), ctx.get()), 1);
  EXPECT_EQ(BN_mod_add(t.get(), r.get(), s.get(), n.get(), ctx.get()), 1);
  EXPECT_EQ(EC_POINT_mul(g, sum.get(), s.get(), p.get(), t.get(), ctx.get()), 1);
  EXPECT_EQ(EC_POINT_get_affine_coordinates(g, sum.get(), x1.get(), nullptr, ctx.get()), 1);
  EXPECT_EQ(BN_mod_add(v.get(), bn(e).get(), x1.get(), n.get(), ctx.get()), 1);
  return BN_cmp(v.get(), r.get()) == 0;
}

class WithGroups : public WithCurveGroups<Curve> {
 protected:
  const Curve& curve() const { return GetParam(); }
};

// Reads `Key = Value` blocks separated by blank lines. A file must name its
// source on a "# source:" line. A block inherits the values of the blocks
// before it (so a curve named once holds for the rest); every key that a
// block sets itself must be read before the next block, or the test fails.
class VecFile {
 public:
  explicit VecFile(const std::string& name) : path_(std::string(LUMETRA_TEST_DATA) + "/" + name) {
    std::ifstream f(path_);
    if (!f) {
      ADD_FAILURE() << "cannot open " << path_;
      return;
    }
    std::string line;
    std::map<std::string, std::string> block;
    auto flush = [&] {
      if (!block.empty()) blocks_.push_back(block);
      block.clear();
    };
    while (std::getline(f, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("# source:", 0) == 0) has_source_ = true;
      if (line.empty()) {
        flush();
        continue;
      }
      if (line[0] == '#') continue;
      const auto eq = line.find(" = ");
      if (eq == std::string::npos) {
        ADD_FAILURE() << path_ << ": not a Key = Value line: " << line;
        continue;
      }
      block[line.substr(0, eq)] = line.substr(eq + 3);
    }
    flush();
    EXPECT_TRUE(has_source_) << path_ << " names no source";
    EXPECT_FALSE(blocks_.empty()) << path_ << " holds no vectors";
  }

  ~VecFile() { check_read(); }

  // Moves to the next block; false after the last one.
  bool next() {
    check_read();
    if (index_ >= blocks_.size()) return false;
    for (const auto& [k, v] : blocks_[index_]) current_[k] = v;
    unread_.clear();
    for (const auto& kv : blocks_[index_]) unread_.push_back(kv.first);
    ++index_;
    return true;
  }

  std::string text(const std::string& key) {
    std::erase(unread_, key);
    const auto it = current_.find(key);
    if (it == current_.end()) {
      ADD_FAILURE() << path_ << ": block " << index_ << " has no " << key;
      return {};
    }
    return it->second;
  }
  Bytes bytes(const std::string& key) { return from_hex(text(key)); }

 private:
  void check_read() {
    for (const auto& k : unread_) ADD_FAILURE() << path_ << ": block " << index_ << ": " << k << " left unread";
    unread_.clear();
  }

  std::string path_;
  bool has_source_ = false;
  std::vector<std::map<std::string, std::string>> blocks_;
  std::map<std::string, std::string> current_;
  std::vector<std::string> unread_;
  std::size_t index_ = 0;
};

}  // namespace sign_test
