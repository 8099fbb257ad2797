// The curves' field and order arithmetic on both backends against OpenSSL's
// big numbers. The input is
//   options (1 byte): bit 0 the curve, bit 1 the modulus (p or n), bits 2-7
//                     the operation;
//   then for each operand a selector byte: below 0x40 an edge value of the
//   table below (0, 1, 2, m - 2, m - 1, 2^(64i) ± 1, limbs all zeros or all
//   ones), otherwise w bytes from the input (zeros when it runs out).
// Operands are reduced below the modulus with OpenSSL, except for the
// operations that take any w-byte value (reduction, the order's addition).
// Every result of the portable backend, and of the MULX/ADX backend when the
// processor has it, must equal OpenSSL's.
#include <openssl/bn.h>

#include <cstring>
#include <vector>

#include "Lumetra/curve/registry.h"
#include "Lumetra/ecc/field_apply.h"
#include "Lumetra/ecc/ops.h"
#include "Lumetra/ecc/paths.h"
#include "fuzz_support.h"

namespace {

using lumetra::ecc::CurveId;
using lumetra::ecc::FieldOp;
using lumetra::ecc::Modulo;
using lumetra::ecc::OrderOp;
using BnPtr = ossl::UniquePtr<BIGNUM>;

struct Ref {
  std::size_t w;
  BnPtr m, r, r_inv;  // the modulus, R mod m, R^-1 mod m (R = 2^(8w))
};

BN_CTX* ctx() {
  static BN_CTX* c = BN_CTX_new();
  return c;
}

Ref make_ref(const char* hex) {
  Ref ref;
  BIGNUM* m = nullptr;
  BN_hex2bn(&m, hex);
  ref.m.reset(m);
  ref.w = static_cast<std::size_t>(BN_num_bytes(m));
  ref.r.reset(BN_new());
  BN_set_bit(ref.r.get(), static_cast<int>(8 * ref.w));
  BN_mod(ref.r.get(), ref.r.get(), m, ctx());
  ref.r_inv.reset(BN_mod_inverse(nullptr, ref.r.get(), m, ctx()));
  return ref;
}

const Ref& ref_of(CurveId curve, Modulo mod) {
  static const Ref refs[4] = {make_ref(SM2_CURVE.p), make_ref(SM2_CURVE.n),
                              make_ref(GMECC512_CURVE.p), make_ref(GMECC512_CURVE.n)};
  return refs[(curve == CurveId::Sm2 ? 0 : 2) + (mod == Modulo::P ? 0 : 1)];
}

BnPtr to_bn(const std::uint8_t* b, std::size_t w) {
  return BnPtr(BN_bin2bn(b, static_cast<int>(w), nullptr));
}

std::vector<std::uint8_t> to_bytes(const BIGNUM* x, std::size_t w) {
  std::vector<std::uint8_t> out(w);
  FUZZ_CHECK(BN_bn2binpad(x, out.data(), static_cast<int>(w)) == static_cast<int>(w));
  return out;
}

// Edge value |index| for modulus m, as w bytes (not reduced).
std::vector<std::uint8_t> edge(const Ref& ref, unsigned index) {
  const std::size_t limbs = ref.w / 8;
  std::vector<std::uint8_t> out(ref.w, 0);
  BnPtr x(BN_new());
  switch (index % 8) {
    case 0:  // 0, 1, 2
      BN_set_word(x.get(), index / 8 % 3);
      break;
    case 1:
      BN_copy(x.get(), ref.m.get());
      BN_sub_word(x.get(), 1 + index / 8 % 2);
      break;
    case 2:
    case 3: {
      // 2^(64i) - 1 and 2^(64i) + 1
      const std::size_t i = 1 + index / 8 % limbs;
      BN_set_bit(x.get(), static_cast<int>(64 * i));
      if (index % 8 == 2) {
        BN_sub_word(x.get(), 1);
      } else {
        BN_add_word(x.get(), 1);
      }
      if (BN_num_bytes(x.get()) > static_cast<int>(ref.w)) BN_mask_bits(x.get(), 8 * ref.w);
      break;
    }
    default: {
      // Limbs all zeros or all ones, the pattern from the index.
      const unsigned pattern = index * 37u + 11u;
      for (std::size_t i = 0; i < limbs; ++i) {
        if ((pattern >> i) & 1) std::memset(out.data() + ref.w - 8 * (i + 1), 0xFF, 8);
      }
      return out;
    }
  }
  return to_bytes(x.get(), ref.w);
}

std::vector<std::uint8_t> operand(const Ref& ref, const std::uint8_t*& data, std::size_t& size) {
  std::vector<std::uint8_t> out(ref.w, 0);
  if (size == 0) return out;
  const std::uint8_t selector = *data++;
  --size;
  if (selector < 0x40) return edge(ref, selector);
  const std::size_t take = std::min(size, ref.w);
  std::memcpy(out.data(), data, take);
  data += take;
  size -= take;
  return out;
}

std::vector<std::uint8_t> reduce(const Ref& ref, const std::vector<std::uint8_t>& a) {
  BnPtr x = to_bn(a.data(), ref.w);
  BN_nnmod(x.get(), x.get(), ref.m.get(), ctx());
  return to_bytes(x.get(), ref.w);
}

// OpenSSL's value of a field operation (field_apply.h gives the meanings).
std::vector<std::uint8_t> expected(const Ref& ref, FieldOp op, const std::vector<std::uint8_t>& a,
                                   const std::vector<std::uint8_t>& b) {
  BnPtr x = to_bn(a.data(), ref.w), y = to_bn(b.data(), ref.w), t(BN_new());
  const BIGNUM* m = ref.m.get();
  switch (op) {
    case FieldOp::Mul:
      BN_mod_mul(t.get(), x.get(), y.get(), m, ctx());
      BN_mod_mul(t.get(), t.get(), ref.r_inv.get(), m, ctx());
      break;
    case FieldOp::Sqr:
      BN_mod_sqr(t.get(), x.get(), m, ctx());
      BN_mod_mul(t.get(), t.get(), ref.r_inv.get(), m, ctx());
      break;
    case FieldOp::Add:
      BN_mod_add(t.get(), x.get(), y.get(), m, ctx());
      break;
    case FieldOp::Sub:
      BN_mod_sub(t.get(), x.get(), y.get(), m, ctx());
      break;
    case FieldOp::Neg:
      BN_zero(t.get());
      BN_mod_sub(t.get(), t.get(), x.get(), m, ctx());
      break;
    case FieldOp::Inv:
    case FieldOp::InvPlain:
      if (BN_is_zero(x.get())) break;
      FUZZ_CHECK(BN_mod_inverse(t.get(), x.get(), m, ctx()) != nullptr);
      BN_mod_mul(t.get(), t.get(), ref.r.get(), m, ctx());
      BN_mod_mul(t.get(), t.get(), ref.r.get(), m, ctx());
      break;
    case FieldOp::ToMont:
      BN_mod_mul(t.get(), x.get(), ref.r.get(), m, ctx());
      break;
    case FieldOp::FromMont:
      BN_mod_mul(t.get(), x.get(), ref.r_inv.get(), m, ctx());
      break;
    case FieldOp::Reduce:
      BN_nnmod(t.get(), x.get(), m, ctx());
      break;
  }
  return to_bytes(t.get(), ref.w);
}

// OpenSSL's value of an order operation (ops.h).
std::vector<std::uint8_t> expected(const Ref& ref, OrderOp op, const std::vector<std::uint8_t>& a,
                                   const std::vector<std::uint8_t>& b) {
  BnPtr x = to_bn(a.data(), ref.w), y = to_bn(b.data(), ref.w), t(BN_new());
  const BIGNUM* m = ref.m.get();
  switch (op) {
    case OrderOp::Add:
      BN_add(t.get(), x.get(), y.get());
      BN_nnmod(t.get(), t.get(), m, ctx());
      break;
    case OrderOp::Sub:
      BN_mod_sub(t.get(), x.get(), y.get(), m, ctx());
      break;
    case OrderOp::Mul:
      BN_mod_mul(t.get(), x.get(), y.get(), m, ctx());
      break;
    case OrderOp::Inv:
      if (!BN_is_zero(x.get())) FUZZ_CHECK(BN_mod_inverse(t.get(), x.get(), m, ctx()) != nullptr);
      break;
    case OrderOp::Reduce:
      BN_nnmod(t.get(), x.get(), m, ctx());
      break;
  }
  return to_bytes(t.get(), ref.w);
}

// InvPlain, the bit-by-bit reference inversion, is left to the unit tests:
// it costs as much as all the other operations together.
constexpr FieldOp kFieldOps[] = {FieldOp::Mul,    FieldOp::Sqr,      FieldOp::Add,
                                 FieldOp::Sub,    FieldOp::Neg,      FieldOp::Inv,
                                 FieldOp::ToMont, FieldOp::FromMont, FieldOp::Reduce};
constexpr OrderOp kOrderOps[] = {OrderOp::Add, OrderOp::Sub, OrderOp::Mul, OrderOp::Inv,
                                 OrderOp::Reduce};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t options = *data++;
  --size;
  const CurveId curve = (options & 1) ? CurveId::GmEcc512 : CurveId::Sm2;
  const unsigned op_index = (options >> 2) % (std::size(kFieldOps) + std::size(kOrderOps));
  const bool is_order = op_index >= std::size(kFieldOps);
  const Modulo mod = is_order ? Modulo::N : ((options & 2) ? Modulo::N : Modulo::P);
  const Ref& ref = ref_of(curve, mod);
  std::vector<std::uint8_t> a = operand(ref, data, size);
  std::vector<std::uint8_t> b = operand(ref, data, size);
  const bool mulx = lumetra::ecc::mulx_supported();
  std::vector<std::uint8_t> got(ref.w), want;

  if (!is_order) {
    const FieldOp op = kFieldOps[op_index];
    if (op != FieldOp::Reduce) {
      a = reduce(ref, a);
      b = reduce(ref, b);
    }
    want = expected(ref, op, a, b);
    lumetra::ecc::field_apply_portable(curve, mod, op, a.data(), b.data(), got.data());
    FUZZ_CHECK(got == want);
    if (mulx) {
      lumetra::ecc::field_apply_mulx(curve, mod, op, a.data(), b.data(), got.data());
      FUZZ_CHECK(got == want);
    }
  } else {
    const OrderOp op = kOrderOps[op_index - std::size(kFieldOps)];
    if (op != OrderOp::Add && op != OrderOp::Reduce) {
      a = reduce(ref, a);
      b = reduce(ref, b);
    }
    want = expected(ref, op, a, b);
    lumetra::ecc::order_apply_portable(curve, op, a.data(), b.data(), got.data());
    FUZZ_CHECK(got == want);
    if (mulx) {
      lumetra::ecc::order_apply_mulx(curve, op, a.data(), b.data(), got.data());
      FUZZ_CHECK(got == want);
    }
  }
  return 0;
}
