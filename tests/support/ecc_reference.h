// OpenSSL's generic prime-curve arithmetic on the groups of both curves, as
// the reference that the library's own curve arithmetic (ecc/ops.h) is
// compared with by the tests, the differential fuzz target and the benches.
// The groups are built here from the domain texts with EC_GROUP_new_curve_GFp,
// independently of the library's registry.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "Lumetra/curve/registry.h"
#include "Lumetra/ecc/ops.h"
#include "support/bytes.h"
#include "support/ossl_handles.h"

namespace lumetra_test {

// An affine point as w-byte coordinates, or nothing for the point at infinity.
struct EccPoint {
  Bytes x, y;
  bool operator==(const EccPoint& o) const { return x == o.x && y == o.y; }
};
using EccResult = std::optional<EccPoint>;

class EccReference {
 public:
  explicit EccReference(lumetra::ecc::CurveId id)
      : id_(id), width_(id == lumetra::ecc::CurveId::Sm2 ? 32 : 64), ctx_(BN_CTX_new()) {
    const CurveDomain& dom = id == lumetra::ecc::CurveId::Sm2 ? SM2_CURVE : GMECC512_CURVE;
    p_ = hex_bn(dom.p);
    n_ = hex_bn(dom.n);
    Bn a = hex_bn(dom.a), b = hex_bn(dom.b), gx = hex_bn(dom.gx), gy = hex_bn(dom.gy);
    group_.reset(EC_GROUP_new_curve_GFp(p_.get(), a.get(), b.get(), ctx_.get()));
    ossl::UniquePtr<EC_POINT> g(EC_POINT_new(group_.get()));
    Bn one(BN_new());
    if (!group_ || !g || !one || !BN_one(one.get()) ||
        EC_POINT_set_affine_coordinates(group_.get(), g.get(), gx.get(), gy.get(), ctx_.get()) !=
            1 ||
        EC_GROUP_set_generator(group_.get(), g.get(), n_.get(), one.get()) != 1) {
      std::abort();
    }
  }

  lumetra::ecc::CurveId id() const { return id_; }
  std::size_t width() const { return width_; }
  const EC_GROUP* group() const { return group_.get(); }
  const BIGNUM* n() const { return n_.get(); }
  const BIGNUM* p() const { return p_.get(); }
  BN_CTX* ctx() const { return ctx_.get(); }

  // |v| as w big-endian bytes (v below 2^(8w)).
  Bytes bytes(const BIGNUM* v) const {
    Bytes out = bn_bytes_or_empty(v, width_);
    if (out.empty()) std::abort();
    return out;
  }
  Bytes n_plus(long delta) const {
    Bn v(BN_dup(n_.get()));
    if (delta >= 0) {
      BN_add_word(v.get(), static_cast<BN_ULONG>(delta));
    } else {
      BN_sub_word(v.get(), static_cast<BN_ULONG>(-delta));
    }
    return bytes(v.get());
  }
  Bytes p_minus(unsigned long delta) const {
    Bn v(BN_dup(p_.get()));
    BN_sub_word(v.get(), delta);
    return bytes(v.get());
  }

  // The point OpenSSL holds, as bytes (nothing for infinity).
  EccResult result_of(const EC_POINT* r) const {
    if (EC_POINT_is_at_infinity(group_.get(), r)) return std::nullopt;
    Bn x(BN_new()), y(BN_new());
    if (EC_POINT_get_affine_coordinates(group_.get(), r, x.get(), y.get(), ctx_.get()) != 1) {
      std::abort();
    }
    return EccPoint{bytes(x.get()), bytes(y.get())};
  }

  // A point from w-byte coordinates; null when OpenSSL refuses it (not on the
  // curve).
  ossl::UniquePtr<EC_POINT> point(const Bytes& x, const Bytes& y) const {
    ossl::UniquePtr<EC_POINT> pt(EC_POINT_new(group_.get()));
    Bn bx(BN_bin2bn(x.data(), static_cast<int>(x.size()), nullptr));
    Bn by(BN_bin2bn(y.data(), static_cast<int>(y.size()), nullptr));
    if (EC_POINT_set_affine_coordinates(group_.get(), pt.get(), bx.get(), by.get(), ctx_.get()) !=
        1) {
      return nullptr;
    }
    return pt;
  }

  // [s]G + [t]P by EC_POINT_mul; s or P may be absent.
  EccResult mul(const Bytes* s, const Bytes* t, const EccPoint* p) const {
    ossl::UniquePtr<EC_POINT> r(EC_POINT_new(group_.get()));
    Bn bs(s ? BN_bin2bn(s->data(), static_cast<int>(s->size()), nullptr) : nullptr);
    Bn bt(t ? BN_bin2bn(t->data(), static_cast<int>(t->size()), nullptr) : nullptr);
    ossl::UniquePtr<EC_POINT> pt;
    if (p) {
      pt = point(p->x, p->y);
      if (!pt) std::abort();
    }
    if (EC_POINT_mul(group_.get(), r.get(), bs.get(), pt.get(), bt.get(), ctx_.get()) != 1) {
      std::abort();
    }
    return result_of(r.get());
  }
  EccResult mul_base(const Bytes& k) const { return mul(&k, nullptr, nullptr); }
  EccResult mul_point(const Bytes& k, const EccPoint& p) const { return mul(nullptr, &k, &p); }
  EccResult mul_double(const Bytes& s, const Bytes& t, const EccPoint& p) const {
    return mul(&s, &t, &p);
  }

  // [j]G for a scalar j in [1, n - 1] (never infinity).
  EccPoint multiple_of_g(const Bytes& j) const {
    EccResult r = mul_base(j);
    if (!r) std::abort();
    return *r;
  }

  // The point with this x whose y is even (odd when |odd|), if there is one.
  EccResult point_with_x(const Bytes& x, bool odd) const {
    ossl::UniquePtr<EC_POINT> pt(EC_POINT_new(group_.get()));
    Bn bx(BN_bin2bn(x.data(), static_cast<int>(x.size()), nullptr));
    if (EC_POINT_set_compressed_coordinates(group_.get(), pt.get(), bx.get(), odd ? 1 : 0,
                                            ctx_.get()) != 1) {
      ERR_clear_error();
      return std::nullopt;
    }
    return result_of(pt.get());
  }

  // Ours, through ops.h, in the same form.
  EccResult ours_mul_base(const Bytes& k) const {
    EccPoint r{Bytes(width_), Bytes(width_)};
    if (!lumetra::ecc::mul_base(id_, k.data(), r.x.data(), r.y.data())) return std::nullopt;
    return r;
  }
  EccResult ours_mul_point(const Bytes& k, const EccPoint& p) const {
    EccPoint r{Bytes(width_), Bytes(width_)};
    if (!lumetra::ecc::mul_point(id_, k.data(), p.x.data(), p.y.data(), r.x.data(), r.y.data())) {
      return std::nullopt;
    }
    return r;
  }
  EccResult ours_mul_double(const Bytes& s, const Bytes& t, const EccPoint& p) const {
    EccPoint r{Bytes(width_), Bytes(width_)};
    if (!lumetra::ecc::mul_double(id_, s.data(), t.data(), p.x.data(), p.y.data(), r.x.data(),
                                  r.y.data())) {
      return std::nullopt;
    }
    return r;
  }

 private:
  using Bn = ossl::UniquePtr<BIGNUM>;
  static Bn hex_bn(const char* hex) {
    BIGNUM* v = nullptr;
    if (BN_hex2bn(&v, hex) == 0) std::abort();
    return Bn(v);
  }

  lumetra::ecc::CurveId id_;
  std::size_t width_;
  ossl::UniquePtr<BN_CTX> ctx_;
  Bn p_, n_;
  ossl::UniquePtr<EC_GROUP> group_;
};

}  // namespace lumetra_test
