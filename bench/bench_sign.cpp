// Signing and verification per call as the workbench makes them: both groups
// built, the operation, both groups released. OpenSSL's EVP SM2 signature
// runs in the same process on the same 32-byte digest e: EVP_PKEY_sign and
// EVP_PKEY_verify with an SM2 key take e as given (no hashing, as ours), per
// call a key context, init, the operation, free. A second OpenSSL line reuses
// one initialised context for every call, the least OpenSSL can spend. The
// summary prints speed ratios ours/OpenSSL (= OpenSSL CPU time / our CPU
// time; 1.0 is parity) and the ECC512/SM2 time ratios.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Lumetra/curve.h"
#include "Lumetra/lumetra.h"
#include "bench_ratio.h"
#include "support/bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using lumetra::Curve;

using lumetra_test::random_bytes;

struct KeyPair {
  Bytes x, y, d;
};

KeyPair make_key(const Curve& c) {
  CurveScope groups;
  const std::size_t w = c.width();
  KeyPair k{Bytes(w), Bytes(w), Bytes(w)};
  std::size_t xl = w, yl = w, dl = w;
  c.generate_key_pair(k.x.data(), &xl, k.y.data(), &yl, k.d.data(), &dl);
  return k;
}

// The digest each curve signs: e = H(Z || M), 32 bytes on SM2 (SM3) and 64
// on ECC512 (ZY512).
Bytes digest_for(const Curve& c) { return random_bytes(c.id_digest_length()); }

void BM_Sign(benchmark::State& state, const Curve& c) {
  const KeyPair k = make_key(c);
  const Bytes e = digest_for(c);
  Bytes sig(c.signature_length());
  for (auto _ : state) {
    SM2_InitGroup();
    GMECC512_InitGroup();
    if (c.sign(e.data(), e.size(), k.d.data(), sig.data()) != RC_OK) {
      state.SkipWithError("sign failed");
    }
    CurveRegistry_ReleaseAll();
    benchmark::DoNotOptimize(sig.data());
  }
}

void BM_Verify(benchmark::State& state, const Curve& c) {
  const KeyPair k = make_key(c);
  const Bytes e = digest_for(c);
  Bytes sig(c.signature_length());
  {
    CurveScope groups;
    c.sign(e.data(), e.size(), k.d.data(), sig.data());
  }
  for (auto _ : state) {
    SM2_InitGroup();
    GMECC512_InitGroup();
    if (c.verify(e.data(), e.size(), sig.data(), sig.size(), k.x.data(), k.y.data()) != RC_OK) {
      state.SkipWithError("verify failed");
    }
    CurveRegistry_ReleaseAll();
  }
}

// SM2 with only its own group built and released per call: the share of the
// ECC512 build in the lines above.
void BM_SignSm2GroupOnly(benchmark::State& state) {
  const Curve& sm2 = Curve::sm2();
  const KeyPair k = make_key(sm2);
  const Bytes e = digest_for(sm2);
  Bytes sig(sm2.signature_length());
  for (auto _ : state) {
    SM2_InitGroup();
    if (sm2.sign(e.data(), e.size(), k.d.data(), sig.data()) != RC_OK) {
      state.SkipWithError("sign failed");
    }
    CurveRegistry_ReleaseAll();
    benchmark::DoNotOptimize(sig.data());
  }
}

void BM_VerifySm2GroupOnly(benchmark::State& state) {
  const Curve& sm2 = Curve::sm2();
  const KeyPair k = make_key(sm2);
  const Bytes e = digest_for(sm2);
  Bytes sig(sm2.signature_length());
  {
    CurveScope groups;
    sm2.sign(e.data(), e.size(), k.d.data(), sig.data());
  }
  for (auto _ : state) {
    SM2_InitGroup();
    if (sm2.verify(e.data(), e.size(), sig.data(), sig.size(), k.x.data(), k.y.data()) != RC_OK) {
      state.SkipWithError("verify failed");
    }
    CurveRegistry_ReleaseAll();
  }
}

// OpenSSL's SM2 key holding the same d and Q as |k|.
EVP_PKEY* openssl_key(const KeyPair& k) {
  Bytes q{0x04};
  q.insert(q.end(), k.x.begin(), k.x.end());
  q.insert(q.end(), k.y.begin(), k.y.end());
  BIGNUM* d = BN_bin2bn(k.d.data(), static_cast<int>(k.d.size()), nullptr);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, d);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, q.data(), q.size());
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
  EVP_PKEY* pkey = nullptr;
  if (EVP_PKEY_fromdata_init(ctx) != 1 ||
      EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_KEYPAIR, params) != 1) {
    pkey = nullptr;
  }
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_clear_free(d);
  return pkey;
}

void BM_OpenSslSign(benchmark::State& state) {
  const KeyPair k = make_key(Curve::sm2());
  EVP_PKEY* key = openssl_key(k);
  const Bytes e = digest_for(Curve::sm2());
  Bytes sig(80);
  for (auto _ : state) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    std::size_t len = sig.size();
    if (ctx == nullptr || EVP_PKEY_sign_init(ctx) != 1 ||
        EVP_PKEY_sign(ctx, sig.data(), &len, e.data(), e.size()) != 1) {
      state.SkipWithError("OpenSSL sign failed");
    }
    EVP_PKEY_CTX_free(ctx);
    benchmark::DoNotOptimize(sig.data());
  }
  EVP_PKEY_free(key);
}

void BM_OpenSslSignReusedCtx(benchmark::State& state) {
  const KeyPair k = make_key(Curve::sm2());
  EVP_PKEY* key = openssl_key(k);
  const Bytes e = digest_for(Curve::sm2());
  Bytes sig(80);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  if (ctx == nullptr || EVP_PKEY_sign_init(ctx) != 1) state.SkipWithError("OpenSSL init failed");
  for (auto _ : state) {
    std::size_t len = sig.size();
    if (EVP_PKEY_sign(ctx, sig.data(), &len, e.data(), e.size()) != 1) {
      state.SkipWithError("OpenSSL sign failed");
    }
    benchmark::DoNotOptimize(sig.data());
  }
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
}

Bytes openssl_signature(EVP_PKEY* key, const Bytes& e) {
  Bytes sig(80);
  std::size_t len = sig.size();
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_sign_init(ctx);
  EVP_PKEY_sign(ctx, sig.data(), &len, e.data(), e.size());
  EVP_PKEY_CTX_free(ctx);
  sig.resize(len);
  return sig;
}

void BM_OpenSslVerify(benchmark::State& state) {
  const KeyPair k = make_key(Curve::sm2());
  EVP_PKEY* key = openssl_key(k);
  const Bytes e = digest_for(Curve::sm2());
  const Bytes sig = openssl_signature(key, e);
  for (auto _ : state) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    if (ctx == nullptr || EVP_PKEY_verify_init(ctx) != 1 ||
        EVP_PKEY_verify(ctx, sig.data(), sig.size(), e.data(), e.size()) != 1) {
      state.SkipWithError("OpenSSL verify failed");
    }
    EVP_PKEY_CTX_free(ctx);
  }
  EVP_PKEY_free(key);
}

void BM_OpenSslVerifyReusedCtx(benchmark::State& state) {
  const KeyPair k = make_key(Curve::sm2());
  EVP_PKEY* key = openssl_key(k);
  const Bytes e = digest_for(Curve::sm2());
  const Bytes sig = openssl_signature(key, e);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  if (ctx == nullptr || EVP_PKEY_verify_init(ctx) != 1) state.SkipWithError("OpenSSL init failed");
  for (auto _ : state) {
    if (EVP_PKEY_verify(ctx, sig.data(), sig.size(), e.data(), e.size()) != 1) {
      state.SkipWithError("OpenSSL verify failed");
    }
  }
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
}

// The group builds alone, for reading the figures above.
void BM_GroupBuildsOnly(benchmark::State& state) {
  for (auto _ : state) {
    SM2_InitGroup();
    GMECC512_InitGroup();
    CurveRegistry_ReleaseAll();
  }
}

BENCHMARK_CAPTURE(BM_Sign, SM2, Curve::sm2())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Verify, SM2, Curve::sm2())->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignSm2GroupOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifySm2GroupOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslSign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslVerify)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslSignReusedCtx)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslVerifyReusedCtx)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Sign, ECC512, Curve::ecc512())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Verify, ECC512, Curve::ecc512())->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupBuildsOnly)->Unit(benchmark::kMicrosecond);

// Console output as usual, plus the CPU seconds per iteration of every run
// for the summary; with --benchmark_repetitions the median of the
// repetitions. CPU time rather than wall time: the machines this runs on are
// shared, and wall time there measures the neighbours as well.
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.iterations <= 0) continue;
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") median_[name] = r.GetAdjustedCPUTime() * 1e-6;
      } else {
        single_[name] = r.cpu_accumulated_time / static_cast<double>(r.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double get(const std::string& name) const {
    if (const auto it = median_.find(name); it != median_.end()) return it->second;
    const auto it = single_.find(name);
    return it == single_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> single_, median_;
};

void print_ratio(const char* label, double numerator, double denominator) {
  if (numerator <= 0 || denominator <= 0) {
    std::printf("%-58s n/a (a run is missing)\n", label);
    return;
  }
  std::printf("%-58s %6.2f\n", label, numerator / denominator);
}

// Paired measurement: rounds of |batch| calls of each side back to back (the
// order alternating), each timed in thread CPU time; the median over rounds
// of their time / our time. Neighbouring load that drifts during the run then
// weighs on both sides of every round alike.
double paired_ratio(const std::function<void()>& ours, const std::function<void()>& theirs) {
  constexpr int kRounds = 301;
  constexpr int kBatch = 4;
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    double t_ours = 0, t_theirs = 0;
    for (int side = 0; side < 2; ++side) {
      const bool ours_now = (side == 0) == (round % 2 == 0);
      const double start = lumetra::bench::thread_seconds();
      for (int i = 0; i < kBatch; ++i) (ours_now ? ours : theirs)();
      (ours_now ? t_ours : t_theirs) += lumetra::bench::thread_seconds() - start;
    }
    ratios.push_back(t_theirs / t_ours);
  }
  std::nth_element(ratios.begin(), ratios.begin() + kRounds / 2, ratios.end());
  return ratios[kRounds / 2];
}

void print_paired() {
  const Curve& sm2 = Curve::sm2();
  const KeyPair k = make_key(sm2);
  EVP_PKEY* key = openssl_key(k);
  const Bytes e = digest_for(sm2);
  Bytes sig(sm2.signature_length()), der(80);
  {
    CurveScope groups;
    sm2.sign(e.data(), e.size(), k.d.data(), sig.data());
  }
  const Bytes their_sig = openssl_signature(key, e);
  bool ok = true;
  auto ours_sign = [&] {
    SM2_InitGroup();
    GMECC512_InitGroup();
    ok &= sm2.sign(e.data(), e.size(), k.d.data(), der.data()) == RC_OK;
    CurveRegistry_ReleaseAll();
  };
  auto ours_verify = [&] {
    SM2_InitGroup();
    GMECC512_InitGroup();
    ok &= sm2.verify(e.data(), e.size(), sig.data(), sig.size(), k.x.data(), k.y.data()) == RC_OK;
    CurveRegistry_ReleaseAll();
  };
  auto theirs_sign = [&] {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    std::size_t len = der.size();
    ok &= EVP_PKEY_sign_init(ctx) == 1 &&
          EVP_PKEY_sign(ctx, der.data(), &len, e.data(), e.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
  };
  auto theirs_verify = [&] {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    ok &= EVP_PKEY_verify_init(ctx) == 1 &&
          EVP_PKEY_verify(ctx, their_sig.data(), their_sig.size(), e.data(), e.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
  };
  std::printf("Paired, same rounds (median of 301 rounds of OpenSSL/our CPU time):\n");
  const double rs = paired_ratio(ours_sign, theirs_sign);
  const double rv = paired_ratio(ours_verify, theirs_verify);
  if (!ok) {
    std::printf("  an operation failed: no figures\n");
  } else {
    std::printf("%-58s %6.2f\n", "  SM2 sign, both groups built per call", rs);
    std::printf("%-58s %6.2f\n", "  SM2 verify, both groups built per call", rv);
  }
  EVP_PKEY_free(key);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);

  const auto t = [&](const std::string& n) { return recorder.get(n); };
  std::printf("\nSpeed ours/OpenSSL (OpenSSL CPU time / our CPU time; target >= 0.9):\n");
  print_ratio("  SM2 sign, both groups built per call", t("BM_OpenSslSign"), t("BM_Sign/SM2"));
  print_ratio("  SM2 verify, both groups built per call", t("BM_OpenSslVerify"),
              t("BM_Verify/SM2"));
  print_ratio("  SM2 sign, SM2 group built per call", t("BM_OpenSslSign"),
              t("BM_SignSm2GroupOnly"));
  print_ratio("  SM2 verify, SM2 group built per call", t("BM_OpenSslVerify"),
              t("BM_VerifySm2GroupOnly"));
  print_ratio("  SM2 sign vs OpenSSL with a reused context", t("BM_OpenSslSignReusedCtx"),
              t("BM_Sign/SM2"));
  print_ratio("  SM2 verify vs OpenSSL with a reused context", t("BM_OpenSslVerifyReusedCtx"),
              t("BM_Verify/SM2"));
  std::printf("CPU time ECC512/SM2 (target for signing <= 8):\n");
  print_ratio("  sign", t("BM_Sign/ECC512"), t("BM_Sign/SM2"));
  print_ratio("  verify", t("BM_Verify/ECC512"), t("BM_Verify/SM2"));
  print_paired();
  benchmark::Shutdown();
  return 0;
}
