// The curves' field multiplication, squaring and inversion on each backend
// against OpenSSL's BN_mod_mul_montgomery (and BN_mod_inverse for the
// inversion) on the same modulus, in one run. Each timed step is a chain of
// operations on one value (r ← r·b, r ← r², r ← r^-1), so that neither side
// pays for conversions.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Lumetra/curve/registry.h"
#include "Lumetra/ecc/field_apply.h"
#include "Lumetra/ecc/ops.h"
#include "Lumetra/ecc/paths.h"
#include "bench_ratio.h"

namespace {

using lumetra::ecc::CurveId;
using lumetra::ecc::FieldOp;
using lumetra::ecc::Modulo;

// An inversion chain is cut to kChain / 16 = 16 steps. That division appears in Ours, in Theirs
// and in run(), and the three must agree, or the rates and paired ratios would compare different
// amounts of work.
constexpr std::size_t kChain = 256;  // operations per timed step

// Ours finds its modulus through curve and mod, Theirs parses hex, so the three fields of a row
// must describe the same modulus.
struct Target {
  const char* name;
  CurveId curve;
  Modulo mod;
  const char* hex;
};
const Target kTargets[] = {
    {"sm2_p", CurveId::Sm2, Modulo::P, SM2_CURVE.p},
    {"sm2_n", CurveId::Sm2, Modulo::N, SM2_CURVE.n},
    {"ecc512_p", CurveId::GmEcc512, Modulo::P, GMECC512_CURVE.p},
    {"ecc512_n", CurveId::GmEcc512, Modulo::N, GMECC512_CURVE.n},
};
const FieldOp kOps[] = {FieldOp::Mul, FieldOp::Sqr, FieldOp::Inv};
// Ours tests for "mulx-adx" alone: any other string added here would run the portable chain under
// the new label.
const char* const kPaths[] = {"portable", "mulx-adx"};

const char* op_name(FieldOp op) {
  return op == FieldOp::Mul ? "mul" : op == FieldOp::Sqr ? "sqr" : "inv";
}

// Operands below every modulus here: top byte 0x7F.
std::vector<std::uint8_t> operand(std::size_t w, unsigned seed) {
  std::vector<std::uint8_t> v(w);
  // The cast wraps modulo 256: with seed 2, byte 5 is 194 + 65 + 1 = 260, stored as 4. Both sides
  // use seed 1 for a and seed 2 for b, so they start from the same values.
  for (std::size_t i = 0; i < w; ++i) v[i] = static_cast<std::uint8_t>(seed * 97 + i * 13 + 1);
  v[0] = 0x7F;
  return v;
}

// One chain of ours.
struct Ours {
  Ours(const Target& t, FieldOp op, const char* path)
      : t_(t),
        op_(op),
        mulx_(std::string(path) == "mulx-adx"),
        a_(operand(lumetra::ecc::width(t.curve), 1)),
        b_(operand(a_.size(), 2)),
        r_(a_.size()) {}
  bool operator()() {
    const std::size_t count = op_ == FieldOp::Inv ? kChain / 16 : kChain;
    if (mulx_) {
      lumetra::ecc::field_chain_mulx(t_.curve, t_.mod, op_, a_.data(), b_.data(), r_.data(), count);
    } else {
      lumetra::ecc::field_chain_portable(t_.curve, t_.mod, op_, a_.data(), b_.data(), r_.data(),
                                         count);
    }
    benchmark::DoNotOptimize(r_.data());
    // No status is taken from the chain calls; the bool is there because run() tests both bodies
    // in the same way.
    return true;
  }
  const Target& t_;
  FieldOp op_;
  bool mulx_;
  // The constructor sizes b_ and r_ from a_.size(), and members are initialised in declaration
  // order, so a_ has to stay first.
  std::vector<std::uint8_t> a_, b_, r_;
};

// The same chain on OpenSSL's Montgomery arithmetic.
struct Theirs {
  Theirs(const Target& t, FieldOp op) : op_(op), ctx_(BN_CTX_new()), mont_(BN_MONT_CTX_new()) {
    // BN_hex2bn allocates the number because m_ starts out null. The Montgomery context needs this
    // modulus before the operands can be converted with it.
    BN_hex2bn(&m_, t.hex);
    BN_MONT_CTX_set(mont_, m_, ctx_);
    const auto a = operand(static_cast<std::size_t>(BN_num_bytes(m_)), 1);
    const auto b = operand(a.size(), 2);
    r_ = BN_bin2bn(a.data(), static_cast<int>(a.size()), nullptr);
    b_ = BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr);
    // One conversion per operand is enough: (aR)(bR)R^-1 = abR, so each product is again in
    // Montgomery form and can feed the next multiplication.
    BN_to_montgomery(r_, r_, mont_, ctx_);
    BN_to_montgomery(b_, b_, mont_, ctx_);
  }
  ~Theirs() {
    BN_free(m_);
    BN_free(r_);
    BN_free(b_);
    BN_MONT_CTX_free(mont_);
    BN_CTX_free(ctx_);
  }
  bool operator()() {
    bool ok = true;
    if (op_ == FieldOp::Inv) {
      for (std::size_t i = 0; i < kChain / 16; ++i) {
        ok = ok && BN_mod_inverse(r_, r_, m_, ctx_) != nullptr;
      }
    } else {
      // For squaring, b aliases r_, so each pass multiplies the current value by itself. r_ also
      // keeps its result between calls, so the next call carries the chain on.
      const BIGNUM* b = op_ == FieldOp::Sqr ? r_ : b_;
      for (std::size_t i = 0; i < kChain; ++i) {
        ok = ok && BN_mod_mul_montgomery(r_, r_, b, mont_, ctx_) == 1;
      }
    }
    benchmark::DoNotOptimize(r_);
    return ok;
  }
  FieldOp op_;
  BN_CTX* ctx_;
  BN_MONT_CTX* mont_;
  BIGNUM* m_ = nullptr;
  BIGNUM* r_ = nullptr;
  BIGNUM* b_ = nullptr;
};

template <class Body>
void run(benchmark::State& state, Body& body, FieldOp op) {
  for (auto _ : state) {
    if (!body()) {
      state.SkipWithError("OpenSSL failed");
      // Returning here leaves the rate counter unset for a failed run.
      return;
    }
  }
  // 1000 iterations count as 256,000 multiplications but 16,000 inversions; kIsRate then divides
  // by the measured time.
  const double per_step = op == FieldOp::Inv ? kChain / 16 : kChain;
  state.counters["iterations_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * per_step, benchmark::Counter::kIsRate);
}

void BM_Ours(benchmark::State& state, const Target* t, FieldOp op, const char* path) {
  Ours body(*t, op, path);
  run(state, body, op);
}

void BM_OpenSSL(benchmark::State& state, const Target* t, FieldOp op) {
  Theirs body(*t, op);
  run(state, body, op);
}

// Registration and the summary's median lookup both build their key here, for example
// "EccField/sm2_p/mul/portable", so the two cannot drift apart.
std::string name_of(const Target& t, FieldOp op, const char* path) {
  return std::string("EccField/") + t.name + "/" + op_name(op) + "/" + path;
}

}  // namespace

int main(int argc, char** argv) {
  // The loop variable must be a reference: &t is stored at registration and used when the
  // benchmarks run, so it has to point into kTargets and not at a loop copy.
  for (const Target& t : kTargets) {
    for (FieldOp op : kOps) {
      for (const char* path : kPaths) {
        if (!lumetra::ecc::path_supported(path)) continue;
        benchmark::RegisterBenchmark(name_of(t, op, path).c_str(), BM_Ours, &t, op, path)
            ->Repetitions(5);
      }
      benchmark::RegisterBenchmark(name_of(t, op, "openssl").c_str(), BM_OpenSSL, &t, op)
          ->Repetitions(5);
    }
  }
  if (!lumetra::bench::initialize_interleaved(argc, argv)) return 1;
  lumetra::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nField arithmetic against OpenSSL BN (Montgomery; BN_mod_inverse), same run:\n");
  std::printf("(active path here: %s)\n", lumetra::ecc::active_path());
  for (const char* path : kPaths) {
    if (!lumetra::ecc::path_supported(path)) {
      std::printf("  %-9s not run: this processor lacks it\n", path);
    }
  }
  for (const Target& t : kTargets) {
    for (FieldOp op : kOps) {
      const double theirs = reporter.median(name_of(t, op, "openssl"));
      for (const char* path : kPaths) {
        if (!lumetra::ecc::path_supported(path)) continue;
        const double ours = reporter.median(name_of(t, op, path));
        std::printf("  %-9s %-8s %s:", path, t.name, op_name(op));
        // A run without a usable median gets a note in place of a division by zero; the paired
        // measurement below still takes place.
        if (ours > 0 && theirs > 0) {
          std::printf(" %10.0f ops/s, OpenSSL %10.0f ops/s, ratio %6.2f;", ours, theirs,
                      ours / theirs);
        } else {
          std::printf(" table: not measured (filtered out or failed);");
        }
        // Fresh bodies are built for the paired measurement, so it starts from the initial
        // operands whatever the table runs did.
        Ours a(t, op, path);
        Theirs b(t, op);
        lumetra::bench::print_paired(lumetra::bench::paired_ratio(a, b, 0.3, 5), 6,
                                     "paired: OpenSSL failed");
      }
    }
  }
  benchmark::Shutdown();
  return 0;
}
