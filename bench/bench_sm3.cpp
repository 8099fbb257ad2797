// SM3 throughput: this library against OpenSSL's SM3 in the same run, on
// 64-byte, 4 KiB and 1 MiB messages. After the usual table it prints, per
// size, our throughput divided by OpenSSL's (median of the repetitions).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "Lumetra/sm3.h"

namespace {

std::vector<std::uint8_t> message(std::size_t size) {
  std::vector<std::uint8_t> m(size);
  for (std::size_t i = 0; i < size; ++i) m[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return m;
}

void BM_Lumetra_SM3(benchmark::State& state) {
  const auto m = message(static_cast<std::size_t>(state.range(0)));
  std::uint8_t out[32];
  for (auto _ : state) {
    SM3_Digest(m.data(), static_cast<std::uint32_t>(m.size()), out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// OpenSSL at its best for one stream: the digest fetched once, one context
// reused for every message.
void BM_OpenSSL_SM3(benchmark::State& state) {
  const auto m = message(static_cast<std::size_t>(state.range(0)));
  EVP_MD* md = EVP_MD_fetch(nullptr, "SM3", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (md == nullptr || ctx == nullptr) {
    state.SkipWithError("OpenSSL has no SM3");
  } else {
    std::uint8_t out[32];
    unsigned len = 0;
    for (auto _ : state) {
      EVP_DigestInit_ex2(ctx, md, nullptr);
      EVP_DigestUpdate(ctx, m.data(), m.size());
      EVP_DigestFinal_ex(ctx, out, &len);
      benchmark::DoNotOptimize(out);
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
}

constexpr std::int64_t kSizes[] = {64, 4096, 1 << 20};

// Prints the table as usual and keeps every run's throughput.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates_[run.run_name.function_name + "/" + run.run_name.args].push_back(it->second.value);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Median throughput in bytes per second, or 0 when the benchmark did not run.
  double median(const std::string& name) const {
    const auto it = rates_.find(name);
    if (it == rates_.end() || it->second.empty()) return 0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

 private:
  std::map<std::string, std::vector<double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  for (std::int64_t size : kSizes) {
    benchmark::RegisterBenchmark("BM_Lumetra_SM3", BM_Lumetra_SM3)->Arg(size)->Repetitions(5);
    benchmark::RegisterBenchmark("BM_OpenSSL_SM3", BM_OpenSSL_SM3)->Arg(size)->Repetitions(5);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nSM3 throughput, ours / OpenSSL (median of repetitions, same run):\n");
  for (std::int64_t size : kSizes) {
    const std::string arg = "/" + std::to_string(size);
    const double ours = reporter.median("BM_Lumetra_SM3" + arg);
    const double theirs = reporter.median("BM_OpenSSL_SM3" + arg);
    if (ours <= 0 || theirs <= 0) {
      std::printf("  %8lld B: not measured (filtered out or failed)\n",
                  static_cast<long long>(size));
      continue;
    }
    std::printf("  %8lld B: ours %8.1f MB/s, OpenSSL %8.1f MB/s, ratio %.2f\n",
                static_cast<long long>(size), ours / 1e6, theirs / 1e6, ours / theirs);
  }
  benchmark::Shutdown();
  return 0;
}
