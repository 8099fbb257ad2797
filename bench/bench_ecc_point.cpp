// Our scalar multiplications (ecc/ops.h) against OpenSSL's EC_POINT_mul on the
// same groups (its generic prime-curve code, groups built once), per curve
// and arithmetic path, with OpenSSL's dedicated P-256 code on the same
// operations as a yardstick. Every figure is a paired ratio: rounds of one
// call of each side back to back in thread CPU time, the median of
// their time / our time.
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstdio>
#include <functional>
#include <string>

#include "Lumetra/ecc/ops.h"
#include "bench_ratio.h"
#include "support/bytes.h"
#include "support/ecc_reference.h"

namespace {

using lumetra::ecc::CurveId;
using lumetra_test::Bytes;
using lumetra_test::EccPoint;
using lumetra_test::EccReference;
using lumetra_test::random_bytes;

using Bn = ossl::UniquePtr<BIGNUM>;
using Point = ossl::UniquePtr<EC_POINT>;

Bn bn_of(const Bytes& b) { return Bn(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr)); }

// One operation on one OpenSSL group: [k]G, [k]P or [s]G + [t]P.
struct OpenSslOp {
  const EC_GROUP* group;
  BN_CTX* ctx;
  const BIGNUM* s;  // the G scalar, or null
  const BIGNUM* t;  // the P scalar, or null
  const EC_POINT* p;
  EC_POINT* r;
  bool operator()() const { return EC_POINT_mul(group, r, s, p, t, ctx) == 1; }
};

// The CPU time of one call of |body|, the median of |rounds| batches.
double micros(const std::function<bool()>& body, int rounds) {
  std::vector<double> v;
  for (int i = 0; i < rounds; ++i) {
    const double t0 = lumetra::bench::thread_seconds();
    for (int j = 0; j < 8; ++j) body();
    v.push_back((lumetra::bench::thread_seconds() - t0) / 8 * 1e6);
  }
  return lumetra::bench::median(v);
}

void run_curve(const EccReference& ref, const char* path, EC_GROUP* p256, BN_CTX* ctx) {
  const std::size_t w = ref.width();
  Bytes k = random_bytes(w), s = random_bytes(w), j = random_bytes(w);
  k[0] &= 0x7F;
  s[0] &= 0x7F;
  j[0] &= 0x7F;
  const EccPoint p = ref.multiple_of_g(j);
  Bytes x(w), y(w);
  const Bn bk = bn_of(k), bs = bn_of(s);
  const Point pp = ref.point(p.x, p.y);
  Point r(EC_POINT_new(ref.group()));
  // The same scalars on P-256 (32 bytes of them), with its own P.
  const Bn bk32 = bn_of(Bytes(k.begin(), k.begin() + 32)),
           bs32 = bn_of(Bytes(s.begin(), s.begin() + 32));
  Point p256_p(EC_POINT_new(p256)), p256_r(EC_POINT_new(p256));
  EC_POINT_mul(p256, p256_p.get(), bn_of(Bytes(j.begin(), j.begin() + 32)).get(), nullptr, nullptr,
               ctx);

  struct Row {
    const char* name;
    std::function<bool()> ours;
    OpenSslOp theirs;
    OpenSslOp p256_op;
  };
  const CurveId id = ref.id();
  const Row rows[] = {
      {"[k]G",
       [&] { return lumetra::ecc::mul_base(id, k.data(), x.data(), y.data()); },
       {ref.group(), ctx, bk.get(), nullptr, nullptr, r.get()},
       {p256, ctx, bk32.get(), nullptr, nullptr, p256_r.get()}},
      {"[k]P",
       [&] {
         return lumetra::ecc::mul_point(id, k.data(), p.x.data(), p.y.data(), x.data(), y.data());
       },
       {ref.group(), ctx, nullptr, bk.get(), pp.get(), r.get()},
       {p256, ctx, nullptr, bk32.get(), p256_p.get(), p256_r.get()}},
      {"[s]G + [t]P",
       [&] {
         return lumetra::ecc::mul_double(id, s.data(), k.data(), p.x.data(), p.y.data(), x.data(),
                                         y.data());
       },
       {ref.group(), ctx, bs.get(), bk.get(), pp.get(), r.get()},
       {p256, ctx, bs32.get(), bk32.get(), p256_p.get(), p256_r.get()}},
  };
  const char* curve = id == CurveId::Sm2 ? "SM2" : "ECC512";
  for (const Row& row : rows) {
    const double ours_us = micros(row.ours, 40);
    const double theirs_us = micros(row.theirs, 40);
    const double vs_openssl = lumetra::bench::paired_ratio(row.ours, row.theirs, 1.0, 50);
    const double vs_p256 = lumetra::bench::paired_ratio(row.ours, row.p256_op, 1.0, 50);
    std::printf(
        "%-7s %-9s %-12s ours %8.1f us  OpenSSL same group %8.1f us  "
        "ratio %6.2f  vs OpenSSL P-256 %5.2f\n",
        curve, path, row.name, ours_us, theirs_us, vs_openssl, vs_p256);
  }
}

}  // namespace

int main() {
  const EccReference sm2(CurveId::Sm2), ecc512(CurveId::GmEcc512);
  ossl::UniquePtr<BN_CTX> ctx(BN_CTX_new());
  ossl::UniquePtr<EC_GROUP> p256(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
  // Build the tables of multiples of G before anything is timed.
  Bytes one(64);
  one.back() = 1;
  Bytes x(64), y(64);
  lumetra::ecc::mul_base(CurveId::Sm2, one.data() + 32, x.data(), y.data());
  lumetra::ecc::mul_base(CurveId::GmEcc512, one.data(), x.data(), y.data());
  std::printf(
      "ratio = OpenSSL CPU time / ours (paired, median); vs P-256 = OpenSSL's P-256 "
      "code on the same operation / ours\n"
      "targets of the end-to-end operations: SM2 sign >= 20x (so [k]G >= ~25x), "
      "verify >= 6x, [k]C1 >= 10x; ECC512 sign >= 5x, verify >= 3x\n");
  for (const char* path : {"portable", "mulx-adx"}) {
    if (!lumetra::ecc::force_path(path)) {
      std::printf("%s: not supported on this processor\n", path);
      continue;
    }
    std::printf("path running: %s\n", lumetra::ecc::active_path());
    run_curve(sm2, path, p256.get(), ctx.get());
    run_curve(ecc512, path, p256.get(), ctx.get());
  }
  return 0;
}
