// Constant-time check of the curves' field and order arithmetic under
// valgrind's memcheck: the operands are marked undefined, so that memcheck
// reports every conditional jump and every memory address that depends on
// them. Every field operation on both moduli of both curves, and every order
// operation, runs on each backend the processor (as valgrind presents it)
// has. A run that reports no error shows, for these inputs and backends, no
// branch and no memory index made from an operand.
//
// Valgrind's processor does not announce ADX, though it runs ADCX and ADOX;
// with the argument "mulx" (scripts/ct-check.sh gives it when the real
// processor has BMI2 and ADX) the MULX/ADX backend runs all the same, and its
// results must equal the portable backend's.
//
// With the argument "control" it does instead what the arithmetic must not:
// a branch on an operand limb, which memcheck must report.
//
// Built and run by scripts/ct-check.sh. Outside valgrind the marks do
// nothing and the program just runs.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Lumetra/ecc/field_apply.h"
#include "Lumetra/ecc/ops.h"
#include "Lumetra/ecc/paths.h"

using namespace lumetra::ecc;

namespace {

volatile unsigned g_sink;

using FieldFn = void (*)(CurveId, Modulo, FieldOp, const std::uint8_t*, const std::uint8_t*,
                         std::uint8_t*);
using OrderFn = void (*)(CurveId, OrderOp, const std::uint8_t*, const std::uint8_t*, std::uint8_t*);

// Operands below both moduli of both curves (top byte 0x7F), all bytes set.
void fill(std::uint8_t* b, std::size_t w, unsigned seed) {
  for (std::size_t i = 0; i < w; ++i) b[i] = static_cast<std::uint8_t>(seed * 131 + i * 29 + 7);
  b[0] = 0x7F;
}

unsigned digest(std::uint8_t* r, std::size_t w) {
  VALGRIND_MAKE_MEM_DEFINED(r, w);
  unsigned sum = 0;
  for (std::size_t i = 0; i < w; ++i) sum = sum * 31 + r[i];
  return sum;
}

unsigned run(const char* name, FieldFn field, OrderFn order) {
  unsigned sum = 0;
  for (CurveId curve : {CurveId::Sm2, CurveId::GmEcc512}) {
    const std::size_t w = width(curve);
    std::uint8_t a[64], b[64], r[64];
    fill(a, w, 1);
    fill(b, w, 2);
    VALGRIND_MAKE_MEM_UNDEFINED(a, w);
    VALGRIND_MAKE_MEM_UNDEFINED(b, w);
    for (Modulo mod : {Modulo::P, Modulo::N}) {
      for (FieldOp op :
           {FieldOp::Mul, FieldOp::Sqr, FieldOp::Add, FieldOp::Sub, FieldOp::Neg, FieldOp::Inv,
            FieldOp::ToMont, FieldOp::FromMont, FieldOp::InvPlain, FieldOp::Reduce}) {
        field(curve, mod, op, a, b, r);
        sum = sum * 7 + digest(r, w);
      }
    }
    for (OrderOp op : {OrderOp::Add, OrderOp::Sub, OrderOp::Mul, OrderOp::Inv, OrderOp::Reduce}) {
      order(curve, op, a, b, r);
      sum = sum * 7 + digest(r, w);
    }
  }
  std::printf("%-10s ran: field and order operations on secret operands (digest %08x)\n", name,
              sum);
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint8_t secret[8];
  fill(secret, sizeof(secret), 3);
  if (argc > 1 && std::strcmp(argv[1], "control") == 0) {
    VALGRIND_MAKE_MEM_UNDEFINED(secret, sizeof(secret));
    if (secret[3] & 1) g_sink = 7;
    std::printf("control: a branch on a secret byte done\n");
    return 0;
  }
  const unsigned portable = run("portable", field_apply_portable, order_apply_portable);
  const bool asked = argc > 1 && std::strcmp(argv[1], "mulx") == 0;
  if (!mulx_supported() && !asked) {
    std::printf("mulx-adx   not run: not supported (here, or under valgrind)\n");
    return 0;
  }
  const unsigned mulx = run("mulx-adx", field_apply_mulx, order_apply_mulx);
  if (mulx != portable) {
    std::printf("the backends disagree\n");
    return 1;
  }
  return 0;
}
