// HMAC-SM3 and PBKDF2-HMAC-SM3, in one run:
//  - HMAC-SM3 of a 1 MiB message against our own SM3 digest of the same
//    message (the MAC costs the digest plus a few compressions, so the ratio
//    should be close to 1);
//  - PBKDF2-HMAC-SM3 iterations per second against OpenSSL's
//    PKCS5_PBKDF2_HMAC with EVP_sm3().
// After the usual table it prints both ratios, each measured two ways: from
// the medians of the table (repetitions interleaved at random), and paired
// (the two sides timed one after the other many times, alternating order, by
// the thread's CPU time; the median of the per-pair ratios), and the SM3
// compression that every figure of ours used.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Lumetra/kdf.h"
#include "Lumetra/mac.h"
#include "Lumetra/sm3.h"
#include "Lumetra/sm3_internal.h"
#include "bench_ratio.h"

namespace {

constexpr std::size_t kMessageSize = std::size_t{1} << 20;
constexpr std::uint32_t kIterations = 10000;
constexpr std::size_t kDerivedLength = 32;

std::vector<std::uint8_t> message(std::size_t size) {
  std::vector<std::uint8_t> m(size);
  for (std::size_t i = 0; i < size; ++i) m[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return m;
}

const std::vector<std::uint8_t>& big_message() {
  static const std::vector<std::uint8_t> m = message(kMessageSize);
  return m;
}

const std::uint8_t kKey[] = "a 32-byte key for the HMAC bench";
const char kPassword[] = "correct horse battery staple";
const std::uint8_t kSalt[16] = {0x5A, 0x17, 0x03, 0x99, 0x42, 0x10, 0xEE, 0x01,
                                0x77, 0x3C, 0x28, 0xB4, 0x6D, 0x90, 0x0F, 0xC1};

// One run of each side of each ratio; each returns false on failure.
bool our_sm3() {
  std::uint8_t out[32];
  const auto& m = big_message();
  SM3_Digest(m.data(), static_cast<std::uint32_t>(m.size()), out);
  benchmark::DoNotOptimize(out);
  return true;
}

bool our_hmac() {
  std::uint8_t out[32];
  const auto& m = big_message();
  const bool ok = lumetra::hmac_sm3(kKey, 32, m.data(), m.size(), out) == RC_OK;
  benchmark::DoNotOptimize(out);
  return ok;
}

bool our_pbkdf2() {
  std::uint8_t out[kDerivedLength];
  const bool ok = lumetra::pbkdf2_hmac_sm3(reinterpret_cast<const std::uint8_t*>(kPassword),
                                           sizeof(kPassword) - 1, kSalt, sizeof(kSalt), kIterations,
                                           out, sizeof(out)) == RC_OK;
  benchmark::DoNotOptimize(out);
  return ok;
}

bool openssl_pbkdf2() {
  std::uint8_t out[kDerivedLength];
  const bool ok = PKCS5_PBKDF2_HMAC(kPassword, sizeof(kPassword) - 1, kSalt, sizeof(kSalt),
                                    static_cast<int>(kIterations), EVP_sm3(),
                                    static_cast<int>(sizeof(out)), out) == 1;
  benchmark::DoNotOptimize(out);
  return ok;
}

void run_bytes(benchmark::State& state, bool (*body)()) {
  for (auto _ : state) {
    if (!body()) {
      state.SkipWithError("failed");
      return;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kMessageSize));
}

void run_iterations(benchmark::State& state, bool (*body)()) {
  for (auto _ : state) {
    if (!body()) {
      state.SkipWithError("failed");
      return;
    }
    benchmark::ClobberMemory();
  }
  state.counters["iterations_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kIterations, benchmark::Counter::kIsRate);
}

void BM_Lumetra_SM3_1MiB(benchmark::State& state) { run_bytes(state, our_sm3); }
void BM_Lumetra_HMAC_SM3_1MiB(benchmark::State& state) { run_bytes(state, our_hmac); }
void BM_Lumetra_PBKDF2_HMAC_SM3(benchmark::State& state) { run_iterations(state, our_pbkdf2); }
void BM_OpenSSL_PBKDF2_HMAC_SM3(benchmark::State& state) { run_iterations(state, openssl_pbkdf2); }

const char* sm3_path() {
  const auto all = lumetra::sm3_detail::compressors();
  for (std::size_t i = all.size(); i-- > 0;) {
    if (all[i].supported()) return all[i].name;
  }
  return all[0].name;
}

void print_ratio(const char* what, const lumetra::bench::RatioReporter& reporter, const char* ours,
                 const char* reference, const char* unit, double scale, double paired,
                 double target) {
  const double a = reporter.median(ours);
  const double b = reporter.median(reference);
  std::printf("  %s:", what);
  if (a > 0 && b > 0) {
    std::printf(" table medians: ours %.1f %s, reference %.1f %s, ratio %.2f;", a / scale, unit,
                b / scale, unit, a / b);
  } else {
    std::printf(" table: not measured (filtered out or failed);");
  }
  if (paired > 0) {
    std::printf(" paired ratio %.2f (target >= %.2f)\n", paired, target);
  } else {
    std::printf(" paired: failed\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_Lumetra_SM3_1MiB", BM_Lumetra_SM3_1MiB)->Repetitions(7);
  benchmark::RegisterBenchmark("BM_Lumetra_HMAC_SM3_1MiB", BM_Lumetra_HMAC_SM3_1MiB)
      ->Repetitions(7);
  benchmark::RegisterBenchmark("BM_Lumetra_PBKDF2_HMAC_SM3", BM_Lumetra_PBKDF2_HMAC_SM3)
      ->Repetitions(7);
  benchmark::RegisterBenchmark("BM_OpenSSL_PBKDF2_HMAC_SM3", BM_OpenSSL_PBKDF2_HMAC_SM3)
      ->Repetitions(7);
  if (!lumetra::bench::initialize_interleaved(argc, argv)) return 1;
  lumetra::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nSM3 compression used by ours: %s\n", sm3_path());
  print_ratio("HMAC-SM3 / our SM3, 1 MiB", reporter, "BM_Lumetra_HMAC_SM3_1MiB",
              "BM_Lumetra_SM3_1MiB", "MB/s", 1e6,
              lumetra::bench::paired_ratio(our_hmac, our_sm3, 2.0, 11), 0.95);
  print_ratio("PBKDF2-HMAC-SM3 iterations/s, ours / OpenSSL PKCS5_PBKDF2_HMAC(EVP_sm3())", reporter,
              "BM_Lumetra_PBKDF2_HMAC_SM3", "BM_OpenSSL_PBKDF2_HMAC_SM3", "k it/s", 1e3,
              lumetra::bench::paired_ratio(our_pbkdf2, openssl_pbkdf2, 2.0, 11), 1.5);
  benchmark::Shutdown();
  return 0;
}
