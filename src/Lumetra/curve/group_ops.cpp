/*
 * Computes scalar multiplications, point additions, the curve equation and arithmetic modulo n by
 * one of two routes, chosen by profile.own_arithmetic(). A curve id sends the call to ecc; null
 * sends it to OpenSSL through a Generic that lives for that one call. generic_mul and
 * generic_order wrap that life: they hand the Generic to a lambda, which computes into a point or
 * a number, and then write the result out as w-byte values. The byte helpers further down need no
 * OpenSSL numbers: moduli supplies p and n once, and the range checks and draw_scalar work from
 * those bytes.
 */
#include "Lumetra/curve/group_ops.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/rand.h>

#include <cstring>

#include "Lumetra/curve/affine.h"
#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/detail/ct_marks.h"
#include "Lumetra/ecc/ops.h"

namespace lumetra::curve::group_ops {

namespace {

// OpenSSL's generic arithmetic over the group in the profile's slot, for a
// domain that our own arithmetic does not hold. Every value enters and
// leaves as w bytes; temporaries live in one context and are cleared with it.
class Generic {
 public:
  // The constructor cannot report a failure, so ok() has to be asked before anything else is used:
  // n(), temp() and in() pass the group or the context on unchecked.
  explicit Generic(const CurveProfile& profile)
      : group_(profile.group()),
        w_(profile.width),
        ctx_(BN_CTX_secure_new()),
        frame_(ctx_ ? ctx_.get() : nullptr) {}

  bool ok() const { return group_ != nullptr && ctx_ != nullptr; }
  const EC_GROUP* group() const { return group_; }
  BN_CTX* ctx() const { return ctx_.get(); }
  const BIGNUM* n() const { return EC_GROUP_get0_order(group_); }

  // A fresh temporary holding |bytes| (w bytes), or null.
  BIGNUM* in(const std::uint8_t* bytes) {
    // Temporaries are not handed back one by one. They stay valid until the frame ends with the
    // Generic, so a lambda may hold several at once.
    BIGNUM* bn = BN_CTX_get(ctx_.get());
    if (bn == nullptr) return nullptr;
    // The flag belongs to the number, and OpenSSL routines that honour it then take their
    // constant-time branch. It is set on every input, since this function does not know which ones
    // are secret.
    BN_set_flags(bn, BN_FLG_CONSTTIME);
    return BN_bin2bn(bytes, static_cast<int>(w_), bn);
  }
  BIGNUM* temp() { return BN_CTX_get(ctx_.get()); }
  bool out(const BIGNUM* bn, std::uint8_t* bytes) const { return bn_to_fixed(bn, bytes, w_); }

  // Null stands for a failed allocation as well as for refused coordinates. Membership of the
  // curve is not settled here: on_curve asks for it separately, and mul_double may bring a point
  // that is off the curve.
  ossl::UniquePtr<EC_POINT> point(const std::uint8_t* x, const std::uint8_t* y) {
    auto p = ossl::adopt(EC_POINT_new(group_));
    BIGNUM* bx = in(x);
    BIGNUM* by = in(y);
    if (!p || bx == nullptr || by == nullptr ||
        !set_affine_unchecked(group_, p.get(), bx, by, ctx_.get())) {
      return nullptr;
    }
    return p;
  }

  // The affine coordinates of |p|; false at infinity.
  bool out(const EC_POINT* p, std::uint8_t* x, std::uint8_t* y) {
    // Infinity has no affine coordinates. Asking OpenSSL for them would also fail, but would leave
    // an entry in its error queue for what is an ordinary result here.
    if (EC_POINT_is_at_infinity(group_, p)) return false;
    BIGNUM* bx = temp();
    BIGNUM* by = temp();
    // Once BN_CTX_get has failed it goes on failing in the same frame, so a non-null by vouches
    // for bx too.
    return by != nullptr && EC_POINT_get_affine_coordinates(group_, p, bx, by, ctx_.get()) == 1 &&
           out(bx, x) && out(by, y);
  }

 private:
  // The frame is declared after the context: started after it is made, ended
  // before it is freed.
  const EC_GROUP* group_;
  std::size_t w_;
  ossl::UniquePtr<BN_CTX> ctx_;
  struct Frame {
    explicit Frame(BN_CTX* ctx) : ctx_(ctx) {
      if (ctx_ != nullptr) BN_CTX_start(ctx_);
    }
    ~Frame() {
      if (ctx_ != nullptr) BN_CTX_end(ctx_);
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    BN_CTX* ctx_;
  } frame_;
};

// The inputs are read in full by op before x and y are written. On this route the outputs may
// therefore share memory with the inputs, as in key_exchange, which adds a point into the buffers
// it came from.
template <typename Op>
bool generic_mul(const CurveProfile& profile, Op op, std::uint8_t* x, std::uint8_t* y) {
  Generic g(profile);
  if (!g.ok()) return false;
  auto r = ossl::adopt(EC_POINT_new(g.group()));
  if (!r || !op(g, r.get())) return false;
  return g.out(r.get(), x, y);
}

// Nothing is reduced here: op must leave a value already in [0, n - 1] in its result.
template <typename Op>
bool generic_order(const CurveProfile& profile, Op op, std::uint8_t* r) {
  Generic g(profile);
  if (!g.ok() || g.n() == nullptr) return false;
  BIGNUM* result = g.temp();
  return result != nullptr && op(g, result) && g.out(result, r);
}

}  // namespace

bool mul_base(const CurveProfile& profile, const std::uint8_t* k, std::uint8_t* x,
              std::uint8_t* y) {
  if (const ecc::CurveId* id = profile.own_arithmetic()) return ecc::mul_base(*id, k, x, y);
  return generic_mul(
      profile,
      [k](Generic& g, EC_POINT* r) {
        BIGNUM* bk = g.in(k);
        // With the point and its scalar null, only the generator's term is left. If k is a
        // multiple of n, 0 included, r is infinity and g.out turns that into false.
        return bk != nullptr && EC_POINT_mul(g.group(), r, bk, nullptr, nullptr, g.ctx()) == 1;
      },
      x, y);
}

bool mul_point(const CurveProfile& profile, const std::uint8_t* k, const std::uint8_t* px,
               const std::uint8_t* py, std::uint8_t* x, std::uint8_t* y) {
  if (const ecc::CurveId* id = profile.own_arithmetic()) {
    return ecc::mul_point(*id, k, px, py, x, y);
  }
  return generic_mul(
      profile,
      [k, px, py](Generic& g, EC_POINT* r) {
        auto p = g.point(px, py);
        BIGNUM* bk = g.in(k);
        // The generator's scalar is null, which leaves [k]P alone.
        return p && bk != nullptr && EC_POINT_mul(g.group(), r, nullptr, p.get(), bk, g.ctx()) == 1;
      },
      x, y);
}

// The sum can be infinity although neither term is: with P = G and s + t = n it is [n]G, and the
// result is false.
bool mul_double(const CurveProfile& profile, const std::uint8_t* s, const std::uint8_t* t,
                const std::uint8_t* px, const std::uint8_t* py, std::uint8_t* x, std::uint8_t* y) {
  if (const ecc::CurveId* id = profile.own_arithmetic()) {
    return ecc::mul_double(*id, s, t, px, py, x, y);
  }
  return generic_mul(
      profile,
      [s, t, px, py](Generic& g, EC_POINT* r) {
        auto p = g.point(px, py);
        BIGNUM* bs = g.in(s);
        BIGNUM* bt = g.in(t);
        // What OpenSSL says about a point off the curve is not kept.
        ossl::ErrorMark mark;
        return p && bs != nullptr && bt != nullptr &&
               EC_POINT_mul(g.group(), r, bs, p.get(), bt, g.ctx()) == 1;
      },
      x, y);
}

bool add(const CurveProfile& profile, const std::uint8_t* x1, const std::uint8_t* y1,
         const std::uint8_t* x2, const std::uint8_t* y2, std::uint8_t* x, std::uint8_t* y) {
  if (const ecc::CurveId* id = profile.own_arithmetic()) {
    return ecc::add_public(*id, x1, y1, x2, y2, x, y);
  }
  return generic_mul(
      profile,
      [x1, y1, x2, y2](Generic& g, EC_POINT* r) {
        auto a = g.point(x1, y1);
        auto b = g.point(x2, y2);
        // EC_POINT_add also covers the special cases: equal points are doubled, and a point plus
        // its negative gives infinity, hence false.
        return a && b && EC_POINT_add(g.group(), r, a.get(), b.get(), g.ctx()) == 1;
      },
      x, y);
}

bool on_curve(const CurveProfile& profile, const std::uint8_t* x, const std::uint8_t* y) {
  // p comes from the group in the slot, so even a curve with its own arithmetic is refused while
  // its slot is empty.
  Moduli m;
  if (!moduli(profile, &m)) return false;
  // Both sides are big-endian and w bytes wide, so the byte order that memcmp tests is the numeric
  // order.
  const std::size_t w = profile.width;
  // A coordinate is a field element: not below p, it is no point's.
  if (std::memcmp(x, m.p, w) >= 0 || std::memcmp(y, m.p, w) >= 0) return false;
  if (const ecc::CurveId* id = profile.own_arithmetic()) return ecc::on_curve(*id, x, y);
  Generic g(profile);
  if (!g.ok()) return false;
  auto p = g.point(x, y);
  return p && EC_POINT_is_on_curve(g.group(), p.get(), g.ctx()) == 1;
}

bool order_add(const CurveProfile& profile, const std::uint8_t* a, const std::uint8_t* b,
               std::uint8_t* r) {
  if (const ecc::CurveId* id = profile.own_arithmetic()) {
    ecc::order_add(*id, a, b, r);
    return true;
  }
  return generic_order(
      profile,
      [a, b](Generic& g, BIGNUM* out) {
        BIGNUM* ba = g.in(a);
        BIGNUM* bb = g.in(b);
        // The whole sum is reduced, so a and b may exceed n: for n = 7, 9 + 6 = 15 gives 1.
        return bb != nullptr && BN_mod_add(out, ba, bb, g.n(), g.ctx()) == 1;
      },
      r);
}

bool order_sub(const CurveProfile& profile, const std::uint8_t* a, const std::uint8_t* b,
               std::uint8_t* r) {
  if (const ecc::CurveId* id = profile.own_arithmetic()) {
    ecc::order_sub(*id, a, b, r);
    return true;
  }
  return generic_order(
      profile,
      [a, b](Generic& g, BIGNUM* out) {
        BIGNUM* ba = g.in(a);
        BIGNUM* bb = g.in(b);
        // The result is brought back into [0, n - 1] when b > a: for n = 7, 2 - 5 = -3 gives 4.
        return bb != nullptr && BN_mod_sub(out, ba, bb, g.n(), g.ctx()) == 1;
      },
      r);
}

bool order_mul(const CurveProfile& profile, const std::uint8_t* a, const std::uint8_t* b,
               std::uint8_t* r) {
  if (const ecc::CurveId* id = profile.own_arithmetic()) {
    ecc::order_mul(*id, a, b, r);
    return true;
  }
  return generic_order(
      profile,
      [a, b](Generic& g, BIGNUM* out) {
        BIGNUM* ba = g.in(a);
        BIGNUM* bb = g.in(b);
        return bb != nullptr && BN_mod_mul(out, ba, bb, g.n(), g.ctx()) == 1;
      },
      r);
}

// Zero has no inverse, yet the generic route returns true with r = 0 for it, so callers must keep
// zero out.
bool order_inv(const CurveProfile& profile, const std::uint8_t* a, std::uint8_t* r) {
  if (const ecc::CurveId* id = profile.own_arithmetic()) {
    ecc::order_inv(*id, a, r);
    return true;
  }
  return generic_order(
      profile,
      [a](Generic& g, BIGNUM* out) {
        // a^(n - 2) mod n (n is prime), with the constant-time exponentiation.
        BIGNUM* ba = g.in(a);
        // The exponent is built in a temporary because n() is the group's own constant. For n = 7
        // and a = 3: 3^5 = 243 = 5 mod 7, and 3 * 5 = 15 = 1 mod 7.
        BIGNUM* exponent = g.temp();
        return exponent != nullptr && ba != nullptr && BN_copy(exponent, g.n()) != nullptr &&
               BN_sub_word(exponent, 2) == 1 &&
               BN_mod_exp_mont_consttime(out, ba, exponent, g.n(), g.ctx(), nullptr) == 1;
      },
      r);
}

bool order_reduce(const CurveProfile& profile, const std::uint8_t* a, std::uint8_t* r) {
  if (const ecc::CurveId* id = profile.own_arithmetic()) {
    ecc::order_reduce(*id, a, r);
    return true;
  }
  return generic_order(
      profile,
      [a](Generic& g, BIGNUM* out) {
        BIGNUM* ba = g.in(a);
        return ba != nullptr && BN_nnmod(out, ba, g.n(), g.ctx()) == 1;
      },
      r);
}

// Only the first profile.width bytes of each array are written; the rest of a wider array stays as
// it was.
bool moduli(const CurveProfile& profile, Moduli* out) {
  const EC_GROUP* group = profile.group();
  if (group == nullptr) return false;
  const BIGNUM* p = EC_GROUP_get0_field(group);
  const BIGNUM* n = EC_GROUP_get0_order(group);
  return p != nullptr && n != nullptr && bn_to_fixed(p, out->p, profile.width) &&
         bn_to_fixed(n, out->n, profile.width);
}

bool reduce_public(const CurveProfile& profile, const std::uint8_t* e, std::size_t eLength,
                   std::uint8_t* r) {
  const std::size_t w = profile.width;
  // order_reduce reads exactly w bytes, so a shorter e is right-aligned behind zeros, which keeps
  // its value: with w = 32 and 20 bytes of e, 12 zero bytes come first.
  if (eLength <= w) {
    std::uint8_t padded[kMaxCurveWidth] = {};
    std::memcpy(padded + (w - eLength), e, eLength);
    return order_reduce(profile, padded, r);
  }
  // Longer than w bytes: reduced as one number.
  auto ctx = ossl::adopt(BN_CTX_new());
  auto be = ossl::adopt(BN_bin2bn(e, static_cast<int>(eLength), nullptr));
  auto rem = ossl::adopt(BN_new());
  const EC_GROUP* group = profile.group();
  return ctx && be && rem && group != nullptr &&
         BN_nnmod(rem.get(), be.get(), EC_GROUP_get0_order(group), ctx.get()) == 1 &&
         bn_to_fixed(rem.get(), r, w);
}

// Each byte difference lies in [-256, 255], and bit 8 of the wrapped unsigned is set exactly when
// it is negative. For a = 01 00 and b = 00 FF the low byte borrows, the high byte gives 1 - 0 - 1
// = 0, and no borrow is left: a is not below b.
bool less_than(const std::uint8_t* a, const std::uint8_t* b, std::size_t w) {
  // The borrow out of a - b, from the last (least significant) byte up.
  unsigned borrow = 0;
  for (std::size_t i = w; i-- > 0;) {
    borrow = ((static_cast<unsigned>(a[i]) - b[i] - borrow) >> 8) & 1;
  }
  return borrow != 0;
}

// acc ends in [0, 255]. Only 0 wraps when 1 is subtracted and so sets bit 8; 1 to 255 become 0 to
// 254.
bool is_zero(const std::uint8_t* a, std::size_t w) {
  unsigned acc = 0;
  for (std::size_t i = 0; i < w; ++i) acc |= a[i];
  return ((acc - 1) >> 8) & 1;
}

namespace {

// limit = n - c for a small public c (n > c).
void order_minus(const Moduli& m, std::size_t w, unsigned c, std::uint8_t* limit) {
  // c enters as the borrow into the last byte. For n ending in 01 00 and c = 1 the bytes become 00
  // FF. One borrow bit is carried per byte, which is enough for c up to 256.
  unsigned borrow = c;
  for (std::size_t i = w; i-- > 0;) {
    const unsigned v = static_cast<unsigned>(m.n[i]) - borrow;
    limit[i] = static_cast<std::uint8_t>(v);
    borrow = (v >> 8) & 1;
  }
}

// True when 1 <= v < limit, as one public verdict.
bool in_open_range(const std::uint8_t* v, const std::uint8_t* limit, std::size_t w) {
  // Both tests always run: the bitwise and on their bits keeps the work
  // independent of which one fails.
  const bool ok =
      (static_cast<unsigned>(!is_zero(v, w)) & static_cast<unsigned>(less_than(v, limit, w))) != 0;
  return detail::ct_public_bool(ok);
}

}  // namespace

bool private_scalar_ok(const Moduli& m, const std::uint8_t* d, std::size_t w) {
  // 1 <= d <= n - 2, that is 1 <= d < n - 1.
  std::uint8_t limit[kMaxCurveWidth];
  // The value n - 1 is shut out because 1 + d would then be 0 modulo n and have no inverse.
  order_minus(m, w, 1, limit);
  return in_open_range(d, limit, w);
}

// Drawing again, rather than reducing modulo n, keeps the values equally likely: with one byte and
// an order of 200, reduction would make 0 to 55 twice as frequent as the rest. With below_top = 1
// the limit is n - 1, the same bound as in private_scalar_ok.
bool draw_scalar(const Moduli& m, std::size_t w, unsigned below_top, std::uint8_t* out) {
  std::uint8_t limit[kMaxCurveWidth];
  order_minus(m, w, below_top, limit);
  // Uniform w-byte values, drawn again until one falls in [1, limit - 1]:
  // uniform there. Rejected draws are wiped with the buffer's next use.
  for (;;) {
    if (RAND_priv_bytes(out, static_cast<int>(w)) != 1) return false;
    // Marked anew after each draw and before the range test, so that what becomes public is the
    // verdict of in_open_range and not the bytes.
    detail::ct_secret(out, w);
    if (in_open_range(out, limit, w)) return true;
  }
}

}  // namespace lumetra::curve::group_ops
