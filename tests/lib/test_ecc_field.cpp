// The field and order arithmetic of the curves against OpenSSL's big numbers:
// every operation on both moduli of both curves, on each backend forced in
// turn, over a table of edge values (0, 1, 2, m - 2, m - 1, limbs all zero or
// all ones, 2^(64i) ± 1, sums that carry through every limb) and random ones.
// The moduli come from outside the library (OpenSSL's SM2 group, the
// published ECC512 domain file).
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/rand.h>

#include <cstring>
#include <string>
#include <vector>

#include "Lumetra/ecc/field.h"
#include "Lumetra/ecc/field_apply.h"
#include "Lumetra/ecc/moduli.h"
#include "Lumetra/ecc/ops.h"
#include "test_support.h"

namespace {

using lumetra::ecc::CurveId;
using lumetra::ecc::FieldOp;
using lumetra::ecc::Modulo;
using lumetra::ecc::OrderOp;
using namespace lumetra_test;

// One test instance: a curve, which of its two moduli to work with, and the name of the backend to
// force.
struct Case {
  CurveId curve;
  Modulo mod;
  const char* path;
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.curve == CurveId::Sm2 ? "sm2" : "ecc512";
  name += info.param.mod == Modulo::P ? "_p_" : "_n_";
  // The suffix is spelled with an underscore because GoogleTest rejects a hyphen in a
  // parameterized test name, so the path "mulx-adx" cannot be used as it is.
  name += std::strcmp(info.param.path, "portable") == 0 ? "portable" : "mulx_adx";
  return name;
}

// The modulus from outside the library.
Bytes published_modulus(CurveId curve, Modulo mod) {
  const Domain d =
      curve == CurveId::Sm2 ? openssl_domain(NID_sm2) : file_domain("ecc512_domain.vec");
  return mod == Modulo::P ? d.p : d.n;
}

// Keeps the active path of the process as it was before the test.
class PathGuard {
 public:
  // The name is copied into a string, so restoring it does not depend on the pointer that
  // active_path returned.
  PathGuard() : saved_(lumetra::ecc::active_path()) {}
  ~PathGuard() { lumetra::ecc::force_path(saved_.c_str()); }

 private:
  std::string saved_;
};

// Fixture that computes each operation twice: apply runs the library on the forced backend, and
// expected works out the same result with OpenSSL's BIGNUMs. Both return big-endian strings of w_
// bytes, so they compare directly. SetUp must have run first, since the value tables and the
// expected results all depend on w_, m_, r_ and r_inv_.
class EccField : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so an unsupported backend is never
    // exercised.
    if (!lumetra::ecc::path_supported(GetParam().path)) {
      GTEST_SKIP() << GetParam().path << " is not supported by this processor";
    }
    ASSERT_TRUE(lumetra::ecc::force_path(GetParam().path));
    ASSERT_STREQ(lumetra::ecc::active_path(), GetParam().path);
    w_ = lumetra::ecc::width(GetParam().curve);
    m_ = bn(published_modulus(GetParam().curve, GetParam().mod));
    // The modulus must fill the whole width. Then every residue fits in w_ bytes, and R = 2^(8w)
    // is the next power of two at a byte boundary above m.
    ASSERT_EQ(static_cast<std::size_t>(BN_num_bytes(m_.get())), w_);
    r_ = Bn(BN_new());
    // Setting one bit in a fresh zero gives R itself, 2^256 for a 32-byte width; the next line
    // reduces it.
    BN_set_bit(r_.get(), static_cast<int>(8 * w_));
    BN_mod(r_.get(), r_.get(), m_.get(), ctx_.get());
    // The inverse exists because R is a power of two and the modulus is odd.
    r_inv_ = Bn(BN_mod_inverse(nullptr, r_.get(), m_.get(), ctx_.get()));
    ASSERT_NE(r_inv_, nullptr);
  }

  // Values anywhere below 2^(8w): the edges and their neighbours, limb
  // patterns, random values.
  std::vector<Bytes> raw_values() const {
    // With a 32-byte width this gives 42 values: 4 small words, 4 around m, 10 around the limb
    // boundaries, 16 limb patterns and 8 random ones. With 64 bytes the patterns grow to 256 and
    // the total to 294. Callers that loop over pairs pay the square of that, so additions here are
    // costly.
    std::vector<Bn> v;
    const auto word = [](unsigned long x) {
      Bn b(BN_new());
      BN_set_word(b.get(), x);
      return b;
    };
    const auto offset = [&](const BIGNUM* base, long delta) {
      Bn b(BN_dup(base));
      if (delta >= 0) {
        BN_add_word(b.get(), static_cast<unsigned long>(delta));
      } else {
        BN_sub_word(b.get(), static_cast<unsigned long>(-delta));
      }
      return b;
    };
    for (unsigned long x : {0ul, 1ul, 2ul, 3ul}) v.push_back(word(x));
    // m - 2, m - 1, m and m + 1: the last two are out of range for a reduced operand and must come
    // out of a reduction as 0 and 1.
    for (long d : {-2L, -1L, 0L, 1L}) v.push_back(offset(m_.get(), d));
    const std::size_t limbs = w_ / 8;
    for (std::size_t i = 1; i <= limbs; ++i) {
      Bn pow(BN_new());
      BN_set_bit(pow.get(), static_cast<int>(64 * i));  // 2^(64i)
      for (long d : {-1L, 1L}) v.push_back(offset(pow.get(), d));
      v.push_back(Bn(BN_dup(pow.get())));
    }
    // Every pattern of limbs that are all zeros or all ones.
    for (unsigned pattern = 0; pattern < (1u << limbs); ++pattern) {
      Bytes b(w_);
      for (std::size_t i = 0; i < limbs; ++i) {
        // The bytes are big-endian while limb 0 is the least significant, so limb i starts at w -
        // 8(i + 1). For w = 32, limb 0 is bytes 24 to 31 and limb 3 is bytes 0 to 7.
        if ((pattern >> i) & 1) std::memset(b.data() + w_ - 8 * (i + 1), 0xFF, 8);
      }
      v.push_back(bn(b));
    }
    for (int i = 0; i < 8; ++i) {
      Bytes b(w_);
      RAND_bytes(b.data(), static_cast<int>(b.size()));
      v.push_back(bn(b));
    }
    std::vector<Bytes> out;
    for (const Bn& x : v) {
      // Drops 2^(8w) and 2^(8w) + 1, which the boundary loop makes at i = limbs and which need one
      // byte more than the width. 2^(8w) - 1 still fits and stays.
      if (BN_num_bytes(x.get()) <= static_cast<int>(w_)) out.push_back(bn_bytes(x.get(), w_));
    }
    return out;
  }

  // The same, each reduced below m (duplicates kept: they cost little).
  std::vector<Bytes> reduced_values() const {
    std::vector<Bytes> out;
    for (const Bytes& b : raw_values()) out.push_back(mod(bn(b).get()));
    return out;
  }

  Bytes mod(const BIGNUM* x) const {
    Bn r(BN_new());
    // BN_nnmod gives a result in 0 to m - 1 whatever the sign of x.
    BN_nnmod(r.get(), x, m_.get(), ctx_.get());
    return bn_bytes(r.get(), w_);
  }

  Bytes mod_mul(const BIGNUM* a, const BIGNUM* b) const {
    Bn r(BN_new());
    BN_mod_mul(r.get(), a, b, m_.get(), ctx_.get());
    return bn_bytes(r.get(), w_);
  }

  Bytes inverse(const BIGNUM* a) const {
    // Zero has no inverse and BN_mod_inverse would fail on it; the convention tested here is that
    // the inverse of zero is zero.
    if (BN_is_zero(a)) return Bytes(w_, 0);
    Bn inv(BN_mod_inverse(nullptr, a, m_.get(), ctx_.get()));
    EXPECT_NE(inv, nullptr);
    return bn_bytes(inv.get(), w_);
  }

  // What FieldOp |op| must give on a, b (field_apply.h).
  Bytes expected(FieldOp op, const Bytes& a, const Bytes& b) const {
    Bn x = bn(a);
    Bn y = bn(b);
    Bn t(BN_new());
    switch (op) {
      // A Montgomery product is a·b·R^-1, so the plain product gets one more factor of R^-1. With
      // a = b = R mod m, the Montgomery form of 1, the result is R mod m again.
      case FieldOp::Mul:
        BN_mod_mul(t.get(), x.get(), y.get(), m_.get(), ctx_.get());
        return mod_mul(t.get(), r_inv_.get());
      case FieldOp::Sqr:
        BN_mod_sqr(t.get(), x.get(), m_.get(), ctx_.get());
        return mod_mul(t.get(), r_inv_.get());
      case FieldOp::Add:
        BN_mod_add(t.get(), x.get(), y.get(), m_.get(), ctx_.get());
        return bn_bytes(t.get(), w_);
      case FieldOp::Sub:
        BN_mod_sub(t.get(), x.get(), y.get(), m_.get(), ctx_.get());
        return bn_bytes(t.get(), w_);
      case FieldOp::Neg:
        // Computed as 0 - x mod m, so the negative of 0 is expected as 0 and not as the unreduced
        // value m.
        BN_zero(t.get());
        BN_mod_sub(t.get(), t.get(), x.get(), m_.get(), ctx_.get());
        return bn_bytes(t.get(), w_);
      case FieldOp::Inv:
      // The operand counts as a Montgomery form xR. Its inverse is x^-1·R^-1, and two factors of R
      // turn that into x^-1·R, the Montgomery form of the inverse. Both inversions must give this
      // same value.
      case FieldOp::InvPlain: {
        if (BN_is_zero(x.get())) return Bytes(w_, 0);
        Bn inv = bn(inverse(x.get()));
        BN_mod_mul(t.get(), inv.get(), r_.get(), m_.get(), ctx_.get());
        return mod_mul(t.get(), r_.get());  // R²·a^-1
      }
      case FieldOp::ToMont:
        return mod_mul(x.get(), r_.get());
      case FieldOp::FromMont:
        return mod_mul(x.get(), r_inv_.get());
      case FieldOp::Reduce:
        return mod(x.get());
    }
    return {};
  }

  Bytes apply(FieldOp op, const Bytes& a, const Bytes& b) const {
    // The buffer starts with a nonzero filler, so bytes that the library failed to write do not
    // pass for a correct zero.
    Bytes r(w_, 0xA5);
    lumetra::ecc::field_apply(GetParam().curve, GetParam().mod, op, a.data(), b.data(), r.data());
    return r;
  }

  // As a member it reads the active path at construction, before SetUp forces another, and
  // restores it at destruction, also after a skip or a failed assertion.
  PathGuard guard_;
  BnCtx ctx_{BN_CTX_new()};
  std::size_t w_ = 0;
  Bn m_;
  Bn r_;      // R mod m, R = 2^(8w)
  Bn r_inv_;  // R^-1 mod m
};

// The pairs are ordered and include each value with itself, so subtraction is tested both with and
// without a borrow. ASSERT stops at the first mismatch, which keeps a broken backend from printing
// thousands of failures.
TEST_P(EccField, BinaryOperationsOverEveryPairOfValues) {
  const std::vector<Bytes> values = reduced_values();
  for (FieldOp op : {FieldOp::Mul, FieldOp::Add, FieldOp::Sub}) {
    for (const Bytes& a : values) {
      for (const Bytes& b : values) {
        ASSERT_EQ(to_hex(apply(op, a, b)), to_hex(expected(op, a, b)))
            << "op " << static_cast<int>(op) << " a=" << to_hex(a) << " b=" << to_hex(b);
      }
    }
  }
}

TEST_P(EccField, UnaryOperationsOverEveryValue) {
  // apply always passes two operands; the one-operand operations get zeros as the second.
  const Bytes unused(w_, 0);
  for (FieldOp op : {FieldOp::Sqr, FieldOp::Neg, FieldOp::Inv, FieldOp::InvPlain, FieldOp::ToMont,
                     FieldOp::FromMont}) {
    for (const Bytes& a : reduced_values()) {
      ASSERT_EQ(to_hex(apply(op, a, unused)), to_hex(expected(op, a, unused)))
          << "op " << static_cast<int>(op) << " a=" << to_hex(a);
    }
  }
  // Reduce is the one operation here fed with values of m and above, up to 2^(8w) - 1; the
  // operations above get reduced operands.
  for (const Bytes& a : raw_values()) {
    ASSERT_EQ(to_hex(apply(FieldOp::Reduce, a, unused)), to_hex(mod(bn(a).get())))
        << "reduce a=" << to_hex(a);
  }
}

// Montgomery form round trip and inversion in it: x·x^-1 = 1, from_mont ∘
// to_mont = identity, on values whose products fill every limb.
TEST_P(EccField, InverseTimesValueIsOne) {
  const Bytes unused(w_, 0);
  // ToMont of 1 is R mod m, the value that a product of inverses must give in Montgomery form.
  const Bytes one_mont = apply(FieldOp::ToMont, bn_bytes(BN_value_one(), w_), unused);
  for (const Bytes& a : reduced_values()) {
    const Bytes am = apply(FieldOp::ToMont, a, unused);
    EXPECT_EQ(to_hex(apply(FieldOp::FromMont, am, unused)), to_hex(a));
    // Zero is skipped only for the inversion; its round trip has already been checked above.
    if (BN_is_zero(bn(a).get())) continue;
    const Bytes inv = apply(FieldOp::Inv, am, unused);
    // (aR)·(a^-1·R)·R^-1 = R, so this checks Inv against the library's own Mul without using
    // OpenSSL's inverse.
    EXPECT_EQ(to_hex(apply(FieldOp::Mul, am, inv)), to_hex(one_mont)) << "a=" << to_hex(a);
  }
}

// The order functions of ops.h (only for the order n, on each path).
TEST_P(EccField, OrderFunctions) {
  // These functions take a curve but no modulus, so the instances for p would only repeat the same
  // work.
  if (GetParam().mod != Modulo::N) GTEST_SKIP() << "the order functions work modulo n only";
  const CurveId curve = GetParam().curve;
  const std::vector<Bytes> raw = raw_values();
  const std::vector<Bytes> reduced = reduced_values();
  Bytes r(w_);
  for (const Bytes& a : raw) {
    lumetra::ecc::order_reduce(curve, a.data(), r.data());
    ASSERT_EQ(to_hex(r), to_hex(mod(bn(a).get()))) << "reduce a=" << to_hex(a);
    // Addition takes any w-byte summands, 2^(8w) - 1 twice included.
    for (const Bytes& b : raw) {
      lumetra::ecc::order_add(curve, a.data(), b.data(), r.data());
      // The BIGNUM sum may need one bit more than the width, so it is reduced only after the full
      // addition.
      Bn sum(BN_new());
      BN_add(sum.get(), bn(a).get(), bn(b).get());
      ASSERT_EQ(to_hex(r), to_hex(mod(sum.get()))) << "add a=" << to_hex(a) << " b=" << to_hex(b);
    }
  }
  for (const Bytes& a : reduced) {
    // Unlike FieldOp::Inv and FieldOp::Mul, the order functions take and return plain residues:
    // the expected values carry no factor of R, and the inverse of 0 is again 0.
    lumetra::ecc::order_inv(curve, a.data(), r.data());
    ASSERT_EQ(to_hex(r), to_hex(inverse(bn(a).get()))) << "inv a=" << to_hex(a);
    for (const Bytes& b : reduced) {
      lumetra::ecc::order_mul(curve, a.data(), b.data(), r.data());
      ASSERT_EQ(to_hex(r), to_hex(mod_mul(bn(a).get(), bn(b).get())))
          << "mul a=" << to_hex(a) << " b=" << to_hex(b);
      lumetra::ecc::order_sub(curve, a.data(), b.data(), r.data());
      Bn diff(BN_new());
      BN_mod_sub(diff.get(), bn(a).get(), bn(b).get(), m_.get(), ctx_.get());
      ASSERT_EQ(to_hex(r), to_hex(bn_bytes(diff.get(), w_)))
          << "sub a=" << to_hex(a) << " b=" << to_hex(b);
    }
  }
}

// Random operands, many more than the edge table, on every operation.
TEST_P(EccField, RandomOperands) {
  Bytes a(w_), b(w_);
  for (int round = 0; round < 2000; ++round) {
    RAND_bytes(a.data(), static_cast<int>(w_));
    RAND_bytes(b.data(), static_cast<int>(w_));
    // Random bytes can be m or above, and these operations are compared on reduced operands only.
    a = mod(bn(a).get());
    b = mod(bn(b).get());
    for (FieldOp op : {FieldOp::Mul, FieldOp::Sqr, FieldOp::Add, FieldOp::Sub, FieldOp::Neg,
                       FieldOp::ToMont, FieldOp::FromMont}) {
      ASSERT_EQ(to_hex(apply(op, a, b)), to_hex(expected(op, a, b)))
          << "op " << static_cast<int>(op) << " a=" << to_hex(a) << " b=" << to_hex(b);
    }
    // Inversion is checked in every twentieth round, 100 times in all.
    if (round % 20 == 0) {
      ASSERT_EQ(to_hex(apply(FieldOp::Inv, a, b)), to_hex(expected(FieldOp::Inv, a, b)))
          << "inv a=" << to_hex(a);
    }
  }
}

// Both curves, both moduli and both backends in every combination. The path strings must be names
// that force_path knows, since SetUp skips a name that is not supported and a misspelled one would
// go unnoticed.
const Case kCases[] = {
    {CurveId::Sm2, Modulo::P, "portable"},      {CurveId::Sm2, Modulo::N, "portable"},
    {CurveId::GmEcc512, Modulo::P, "portable"}, {CurveId::GmEcc512, Modulo::N, "portable"},
    {CurveId::Sm2, Modulo::P, "mulx-adx"},      {CurveId::Sm2, Modulo::N, "mulx-adx"},
    {CurveId::GmEcc512, Modulo::P, "mulx-adx"}, {CurveId::GmEcc512, Modulo::N, "mulx-adx"},
};
INSTANTIATE_TEST_SUITE_P(Moduli, EccField, ::testing::ValuesIn(kCases), case_name);

// The SM2 prime takes the shortcut q = t[0] (its -p^-1 mod 2^64 is 1); the
// general loop must give the same products.
TEST(EccFieldShortcut, Sm2PrimeQuotientShortcutMatchesTheGeneralLoop) {
  using lumetra::ecc::Elem;
  using lumetra::ecc::MontMul;
  using lumetra::ecc::Portable;
  const auto& M = lumetra::ecc::sm2_moduli().p;
  // The shortcut is valid only under this condition. The lowest limb of p is all ones, so p = -1
  // mod 2^64 and -p^-1 is 1; the quotient t[0]·m0inv is then t[0] itself.
  ASSERT_EQ(M.m0inv, 1u);
  Bytes a(32), b(32);
  for (int round = 0; round < 2000; ++round) {
    RAND_bytes(a.data(), 32);
    RAND_bytes(b.data(), 32);
    // The first two rounds use a = 2^256 - 1, which is above p and so makes the reduction below do
    // real work.
    if (round < 2) std::memset(a.data(), 0xFF, 32);  // reduced below by the modulus
    Elem<4> x, y, fast, general;
    lumetra::ecc::from_bytes(x, a.data());
    lumetra::ecc::from_bytes(y, b.data());
    // Both multiplications get operands below p, so they start from the same reduced inputs.
    lumetra::ecc::reduce_below_r(x, x, M);
    lumetra::ecc::reduce_below_r(y, y, M);
    MontMul<Portable, 4>::mul_impl<true>(fast, x, y, M);
    MontMul<Portable, 4>::mul_impl<false>(general, x, y, M);
    ASSERT_EQ(std::memcmp(fast.v, general.v, sizeof(fast.v)), 0) << "a=" << to_hex(a);
    // The dedicated squaring is held to the general loop as well, with x as both factors.
    MontMul<Portable, 4>::sqr(fast, x, M);
    MontMul<Portable, 4>::mul_impl<false>(general, x, x, M);
    ASSERT_EQ(std::memcmp(fast.v, general.v, sizeof(fast.v)), 0) << "square a=" << to_hex(a);
  }
}

TEST(EccPaths, NamesAndForcing) {
  PathGuard guard;
  EXPECT_TRUE(lumetra::ecc::path_supported("portable"));
  // Names must match exactly: case, a trailing space and a partial name all count as different,
  // and a refused name makes both functions return false.
  for (const char* bad : {"", "Portable", "mulx", "avx512", "portable "}) {
    EXPECT_FALSE(lumetra::ecc::path_supported(bad)) << bad;
    EXPECT_FALSE(lumetra::ecc::force_path(bad)) << bad;
  }
  EXPECT_FALSE(lumetra::ecc::path_supported(nullptr));
  EXPECT_TRUE(lumetra::ecc::force_path("portable"));
  EXPECT_STREQ(lumetra::ecc::active_path(), "portable");
  // Forcing succeeds exactly when the processor supports the path. Where it does not, the refusal
  // must leave "portable" from the step above active, which the next check confirms.
  EXPECT_EQ(lumetra::ecc::force_path("mulx-adx"), lumetra::ecc::path_supported("mulx-adx"));
  EXPECT_STREQ(lumetra::ecc::active_path(),
               lumetra::ecc::path_supported("mulx-adx") ? "mulx-adx" : "portable");
}

}  // namespace
