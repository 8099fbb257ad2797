// What every library test needs besides the library itself: byte strings and
// their hex form, owning handles for the OpenSSL objects the tests make
// (support/ossl_handles.h), each curve's entry points (support/curve_doors.h),
// key
// pairs computed with OpenSSL's own arithmetic on the registry's groups, the
// strict reader of tests/data/*.vec, and each curve's domain parameters taken
// from outside the library, so that results are checked independently of the
// code under test.
#pragma once

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lumetra/curve.h"
#include "Lumetra/curve/profile.h"
#include "Lumetra/curve/registry.h"
#include "Lumetra/lumetra.h"
#include "support/bytes.h"
#include "support/curve_doors.h"
#include "support/ossl_handles.h"

namespace lumetra_test {

using Bn = ossl::UniquePtr<BIGNUM>;
using BnCtx = ossl::UniquePtr<BN_CTX>;
using Point = ossl::UniquePtr<EC_POINT>;
using Group = ossl::UniquePtr<EC_GROUP>;
using Pkey = ossl::UniquePtr<EVP_PKEY>;

// Hex text to bytes, decoded here rather than by the library under test.
// Spaces are skipped (published vectors are often grouped); anything else
// that is not a hex digit, or an odd count of digits, fails the test.
inline Bytes from_hex(const std::string& hex) {
  std::string digits;
  for (char c : hex) {
    if (c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      ADD_FAILURE() << "not a hex digit '" << c << "' in " << hex;
      return {};
    }
    digits += c;
  }
  EXPECT_EQ(digits.size() % 2, 0u) << "odd number of hex digits in " << hex;
  Bytes out;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline bool contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

// Broken forms of valid input, for the bad-input tables.
inline Bytes flipped(Bytes b, std::size_t at) {
  b.at(at) ^= 0x01;
  return b;
}

inline Bytes cut(const Bytes& b, std::size_t length) {
  return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(length));
}

// The outer SEQUENCE of a DER object as a SET.
inline Bytes wrong_tag(Bytes der) {
  der.at(0) = 0x31;
  return der;
}

// A SEQUENCE claiming 2^31 - 1 bytes, followed by what there is (the object's
// own 4-byte header replaced).
inline Bytes huge_length(const Bytes& der) {
  return concat({Bytes{0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xFF}, Bytes(der.begin() + 4, der.end())});
}

// SEQUENCE { SEQUENCE { SEQUENCE { INTEGER with a length beyond its parent } } }
inline Bytes nested_garbage() {
  return Bytes{0x30, 0x0A, 0x30, 0x08, 0x30, 0x06, 0x02, 0x7F, 0x01, 0x02, 0x03, 0x04};
}

inline Bn bn(const Bytes& b) {
  return Bn(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr));
}

inline Bn bn_hex(const char* hex) {
  BIGNUM* v = nullptr;
  EXPECT_GT(BN_hex2bn(&v, hex), 0);
  return Bn(v);
}

// |v| as exactly |width| big-endian bytes.
inline Bytes bn_bytes(const BIGNUM* v, std::size_t width) {
  Bytes out(width);
  EXPECT_EQ(BN_bn2binpad(v, out.data(), static_cast<int>(width)), static_cast<int>(width));
  return out;
}

// A key pair (support/bytes.h) from d, by OpenSSL's arithmetic.
inline KeyPair key_from_scalar(const EC_GROUP* group, const BIGNUM* d, std::size_t width) {
  KeyPair k = key_of_scalar(group, d, width);
  EXPECT_FALSE(k.empty()) << "OpenSSL cannot compute [d]G";
  return k;
}

// d uniformly in [1, n - 1].
inline KeyPair random_key(const EC_GROUP* group, std::size_t width) {
  if (group == nullptr) {
    ADD_FAILURE() << "curve group not loaded";
    return {};
  }
  KeyPair k = random_key_of(group, width);
  EXPECT_FALSE(k.empty()) << "OpenSSL cannot make a key pair";
  return k;
}

// The registry's group of |c| (null while its slot is empty).
inline const EC_GROUP* group_of(const lumetra::Curve& c) { return c.profile().group(); }

inline KeyPair key_from_scalar(const lumetra::Curve& c, const BIGNUM* d) {
  return key_from_scalar(group_of(c), d, c.width());
}

inline KeyPair random_key(const lumetra::Curve& c) { return random_key(group_of(c), c.width()); }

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
    for (const auto& k : unread_)
      ADD_FAILURE() << path_ << ": block " << index_ << ": " << k << " left unread";
    unread_.clear();
  }

  std::string path_;
  bool has_source_ = false;
  std::vector<std::map<std::string, std::string>> blocks_;
  std::map<std::string, std::string> current_;
  std::vector<std::string> unread_;
  std::size_t index_ = 0;
};

// Domain parameters of a curve y^2 = x^3 + ax + b over GF(p) as big-endian
// bytes, each field p-sized; cofactor h as a number.
struct Domain {
  Bytes p, a, b, gx, gy, n;
  unsigned long h = 0;
  std::size_t width() const { return p.size(); }
  Bytes generator() const { return concat({Bytes{0x04}, gx, gy}); }
};

// The domain as OpenSSL's own built-in group |nid| holds it.
inline Domain openssl_domain(int nid) {
  Domain d;
  Group g(EC_GROUP_new_by_curve_name(nid));
  if (g == nullptr) {
    ADD_FAILURE() << "OpenSSL has no built-in group " << nid;
    return d;
  }
  BnCtx ctx(BN_CTX_new());
  Bn p(BN_new()), a(BN_new()), b(BN_new()), gx(BN_new()), gy(BN_new());
  EXPECT_EQ(EC_GROUP_get_curve(g.get(), p.get(), a.get(), b.get(), ctx.get()), 1);
  EXPECT_EQ(EC_POINT_get_affine_coordinates(g.get(), EC_GROUP_get0_generator(g.get()), gx.get(),
                                            gy.get(), ctx.get()),
            1);
  const std::size_t w = static_cast<std::size_t>(BN_num_bytes(p.get()));
  d = {bn_bytes(p.get(), w),
       bn_bytes(a.get(), w),
       bn_bytes(b.get(), w),
       bn_bytes(gx.get(), w),
       bn_bytes(gy.get(), w),
       bn_bytes(EC_GROUP_get0_order(g.get()), w),
       BN_get_word(EC_GROUP_get0_cofactor(g.get()))};
  return d;
}

// The domain as a data file gives it (P, A, B, Gx, Gy, N, H; one block).
inline Domain file_domain(const std::string& name) {
  VecFile vec(name);
  Domain d;
  if (!vec.next()) return d;
  d = {vec.bytes("P"),  vec.bytes("A"), vec.bytes("B"),           vec.bytes("Gx"),
       vec.bytes("Gy"), vec.bytes("N"), std::stoul(vec.text("H"))};
  for (const Bytes* v : {&d.a, &d.b, &d.gx, &d.gy, &d.n}) {
    EXPECT_EQ(v->size(), d.p.size()) << name << ": a field of another width than P";
  }
  return d;
}

// The domain of |c| from outside the library: SM2 from OpenSSL's built-in
// SM2 group, any other curve from tests/data/<name>_domain.vec (the published
// domain texts). Read afresh each time, so that a missing or broken file fails
// every test that relies on it.
inline Domain published_domain(const lumetra::Curve& c) {
  const std::string name(c.name());
  return name == "sm2" ? openssl_domain(NID_sm2) : file_domain(name + "_domain.vec");
}

// The order n - |minus| as w bytes, from the published domain.
inline Bytes order_minus(const lumetra::Curve& c, unsigned long minus) {
  Bn n = bn(published_domain(c).n);
  EXPECT_EQ(BN_sub_word(n.get(), minus), 1);
  return bn_bytes(n.get(), c.width());
}

// A point of the curve with a second encoding: one coordinate c written as
// c + p, which still fits in w bytes. Decoders must refuse the second form
// (it stands for the same point). |key.d| is empty when the point's private
// key is not known.
struct AliasedPoint {
  std::string name;  // "x + p" or "y + p"
  KeyPair key;       // the point as the curve has it
  Bytes x, y;        // the coordinates as the second encoding writes them
  Bytes xy() const { return concat({x, y}); }
  Bytes point() const { return concat({Bytes{0x04}, x, y}); }
};

// The aliased points of a curve that the width allows: the point with the
// smallest x (x + p fits on both curves), and a key pair whose y + p fits
// (about one key in four on the 512-bit curve, practically none on SM2).
inline std::vector<AliasedPoint> aliased_points(const EC_GROUP* group, std::size_t width) {
  std::vector<AliasedPoint> out;
  if (group == nullptr) {
    ADD_FAILURE() << "curve group not loaded";
    return out;
  }
  BnCtx ctx(BN_CTX_new());
  const BIGNUM* p = EC_GROUP_get0_field(group);
  Bn room(BN_new()), sum(BN_new());  // room = 2^(8w)
  EXPECT_EQ(BN_set_bit(room.get(), static_cast<int>(8 * width)), 1);
  auto shifted = [&](const Bytes& c) -> Bytes {
    Bn v = bn(c);
    EXPECT_EQ(BN_add(sum.get(), v.get(), p), 1);
    if (BN_cmp(sum.get(), room.get()) >= 0) return {};
    return bn_bytes(sum.get(), width);
  };

  Point pt(EC_POINT_new(group));
  Bn x(BN_new()), y(BN_new());
  for (BN_ULONG v = 0;; ++v) {
    EXPECT_EQ(BN_set_word(x.get(), v), 1);
    // OpenSSL complains about an x without a square root; that is expected.
    ERR_set_mark();
    const bool found =
        EC_POINT_set_compressed_coordinates(group, pt.get(), x.get(), 0, ctx.get()) == 1;
    ERR_pop_to_mark();
    if (found) break;
  }
  EXPECT_EQ(EC_POINT_get_affine_coordinates(group, pt.get(), nullptr, y.get(), ctx.get()), 1);
  KeyPair small{{}, bn_bytes(x.get(), width), bn_bytes(y.get(), width)};
  out.push_back({"x + p", small, shifted(small.x), small.y});

  Bn d(BN_new());
  for (int i = 0; i < 64; ++i) {
    do {
      EXPECT_EQ(BN_rand_range(d.get(), EC_GROUP_get0_order(group)), 1);
    } while (BN_is_zero(d.get()));
    const KeyPair k = key_from_scalar(group, d.get(), width);
    const Bytes y_alias = shifted(k.y);
    if (!y_alias.empty()) {
      out.push_back({"y + p", k, k.x, y_alias});
      break;
    }
  }
  return out;
}

// Parameter names of the suites over both curves: the curve's label.
inline std::string curve_name(const ::testing::TestParamInfo<CurveDoors>& info) {
  return std::string(info.param.facade->label());
}

// A test over a curve parameter that builds both groups before each test and
// releases them afterwards, as every action does.
template <typename Param>
class WithCurveGroups : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    ASSERT_EQ(SM2_InitGroup(), 0);
    ASSERT_EQ(GMECC512_InitGroup(), 0);
  }
  void TearDown() override { CurveRegistry_ReleaseAll(); }
};

}  // namespace lumetra_test
