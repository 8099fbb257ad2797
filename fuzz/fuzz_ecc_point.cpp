// Our curve arithmetic (ecc/ops.h) against OpenSSL's generic EC_POINT code on
// the same groups: [k]G, [k]P, [s]G + [t]P and the point check, on either
// curve and either arithmetic path. The input is
//   one byte of options || operand pieces…
// options: bit 0 the curve, bit 1 the path (portable or MULX/ADX where the
// processor has it), bits 2-3 the operation, bits 4-5 how P is made:
//   0, 3: [j]G for a decoded j (on the curve by construction);
//   1: fuzzed x and y (checked with on_curve against OpenSSL first);
//   2: a fuzzed x and the y of the curve point with that x, if there is one.
// Each scalar is a selector byte then its bytes: raw w bytes, n + a small
// signed delta, a pattern of limbs each 0 or all ones, or 2^(64i) + a
// small signed delta, so that the edges come up often.
#include <openssl/bn.h>
#include <openssl/err.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "Lumetra/ecc/ops.h"
#include "support/bytes.h"
#include "support/ecc_reference.h"

namespace {

using lumetra::ecc::CurveId;
using lumetra_test::Bytes;
using lumetra_test::EccPoint;
using lumetra_test::EccReference;
using lumetra_test::EccResult;

#define ECC_CHECK(cond)                                                                        \
  do {                                                                                         \
    if (!(cond)) {                                                                             \
      std::fprintf(stderr, "%s:%d: ours and OpenSSL differ: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                            \
    }                                                                                          \
  } while (0)

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  std::uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
  // n bytes, zero-filled past the end.
  Bytes take(std::size_t n) {
    Bytes out(n);
    for (auto& b : out) b = byte();
    return out;
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

const EccReference& reference(CurveId id) {
  static const EccReference sm2(CurveId::Sm2);
  static const EccReference ecc512(CurveId::GmEcc512);
  return id == CurveId::Sm2 ? sm2 : ecc512;
}

// v + delta as w bytes, wrapping modulo 2^(8w).
Bytes plus_small(const EccReference& ref, Bytes v, int delta) {
  ossl::UniquePtr<BIGNUM> b(BN_bin2bn(v.data(), static_cast<int>(v.size()), nullptr));
  if (delta >= 0) {
    BN_add_word(b.get(), static_cast<BN_ULONG>(delta));
  } else {
    BN_sub_word(b.get(), static_cast<BN_ULONG>(-delta));
  }
  ossl::UniquePtr<BIGNUM> mod(BN_new());
  BN_set_bit(mod.get(), static_cast<int>(8 * ref.width()));
  BN_nnmod(b.get(), b.get(), mod.get(), ref.ctx());
  return ref.bytes(b.get());
}

Bytes scalar(const EccReference& ref, Input& in) {
  const std::size_t w = ref.width();
  const std::uint8_t selector = in.byte();
  const int delta = static_cast<std::int8_t>(in.byte());
  switch (selector % 4) {
    case 0:
      return in.take(w);
    case 1:
      return plus_small(ref, ref.n_plus(0), delta);
    case 2: {
      const std::uint8_t pattern = in.byte();
      Bytes v(w);
      for (std::size_t l = 0; l < w / 8; ++l) {
        if (pattern >> l & 1) {
          for (std::size_t b = 0; b < 8; ++b) v[w - 1 - 8 * l - b] = 0xFF;
        }
      }
      return plus_small(ref, v, delta % 4);
    }
    default: {
      Bytes v(w);
      v[w - 1 - 8 * ((selector >> 2) % (w / 8))] = 1;  // 2^(64i)
      return plus_small(ref, v, delta);
    }
  }
}

std::optional<EccPoint> point(const EccReference& ref, Input& in, int mode) {
  const std::size_t w = ref.width();
  if (mode == 1) {
    EccPoint p{in.take(w), in.take(w)};
    const bool theirs = ref.point(p.x, p.y) != nullptr;
    ERR_clear_error();
    ECC_CHECK(lumetra::ecc::on_curve(ref.id(), p.x.data(), p.y.data()) == theirs);
    if (!theirs) return std::nullopt;
    return p;
  }
  if (mode == 2) {
    const Bytes x = in.take(w);
    const bool odd = in.byte() & 1;
    EccResult p = ref.point_with_x(x, odd);
    if (!p) return std::nullopt;
    ECC_CHECK(lumetra::ecc::on_curve(ref.id(), p->x.data(), p->y.data()));
    return *p;
  }
  const Bytes j = scalar(ref, in);
  return ref.mul_base(j);  // nothing when j ≡ 0
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint8_t options = in.byte();
  const EccReference& ref = reference(options & 1 ? CurveId::GmEcc512 : CurveId::Sm2);
  const char* path = options & 2 ? "mulx-adx" : "portable";
  if (!lumetra::ecc::force_path(path)) {
    ECC_CHECK(!lumetra::ecc::path_supported(path));
    return 0;
  }
  const int operation = (options >> 2) & 3;
  const int mode = (options >> 4) & 3;
  switch (operation) {
    case 0: {
      const Bytes k = scalar(ref, in);
      ECC_CHECK(ref.ours_mul_base(k) == ref.mul_base(k));
      break;
    }
    case 1: {
      const Bytes k = scalar(ref, in);
      const std::optional<EccPoint> p = point(ref, in, mode);
      if (p) ECC_CHECK(ref.ours_mul_point(k, *p) == ref.mul_point(k, *p));
      break;
    }
    case 2: {
      const Bytes s = scalar(ref, in);
      const Bytes t = scalar(ref, in);
      const std::optional<EccPoint> p = point(ref, in, mode);
      if (p) ECC_CHECK(ref.ours_mul_double(s, t, *p) == ref.mul_double(s, t, *p));
      break;
    }
    default:
      point(ref, in, 1);  // the check of fuzzed coordinates
      break;
  }
  return 0;
}
