// SM3 throughput: this library against OpenSSL's SM3 in the same run, on
// 64-byte, 4 KiB and 1 MiB messages. After the usual table it prints, per
// size, our throughput divided by OpenSSL's, measured two ways:
//  - from the table: median throughput of each side's repetitions (the
//    repetitions of all benchmarks are interleaved at random);
//  - paired: ours and OpenSSL's timed one after the other on the same
//    message, many times, in alternating order, by the thread's CPU time; the
//    median of the per-pair ratios. On a loaded machine this one is the
//    steadier figure, since both halves of a pair see the same load.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

// OpenSSL at its best for one stream: SM3 (EVP_sm3's implementation)
// fetched once, one context reused for every message.
class OpenSslSm3 {
 public:
  OpenSslSm3() : md_(EVP_MD_fetch(nullptr, "SM3", nullptr)), ctx_(EVP_MD_CTX_new()) {}
  ~OpenSslSm3() {
    EVP_MD_CTX_free(ctx_);
    EVP_MD_free(md_);
  }
  OpenSslSm3(const OpenSslSm3&) = delete;
  OpenSslSm3& operator=(const OpenSslSm3&) = delete;

  bool ok() const { return md_ != nullptr && ctx_ != nullptr; }
  bool digest(const std::vector<std::uint8_t>& m, std::uint8_t out[32]) {
    unsigned len = 0;
    return EVP_DigestInit_ex2(ctx_, md_, nullptr) == 1 &&
           EVP_DigestUpdate(ctx_, m.data(), m.size()) == 1 &&
           EVP_DigestFinal_ex(ctx_, out, &len) == 1;
  }

 private:
  EVP_MD* md_;
  EVP_MD_CTX* ctx_;
};

void BM_OpenSSL_SM3(benchmark::State& state) {
  const auto m = message(static_cast<std::size_t>(state.range(0)));
  OpenSslSm3 sm3;
  if (!sm3.ok()) {
    state.SkipWithError("OpenSSL has no SM3");
    return;
  }
  std::uint8_t out[32];
  for (auto _ : state) {
    sm3.digest(m, out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Times ours and OpenSSL's on one message, one after the other, for about
// |seconds| of CPU time; each half of a pair digests the message |batch|
// times, and the order within a pair alternates. Returns the median of
// (OpenSSL's time / our time) over the pairs, or 0 when OpenSSL fails.
double paired_ratio(std::size_t size, double seconds) {
  const auto m = message(size);
  OpenSslSm3 sm3;
  if (!sm3.ok()) return 0;
  const std::size_t batch = std::max<std::size_t>(1, (std::size_t{64} << 10) / size);
  std::uint8_t out[32];
  auto time_ours = [&] {
    const double t0 = thread_seconds();
    for (std::size_t i = 0; i < batch; ++i) {
      SM3_Digest(m.data(), static_cast<std::uint32_t>(m.size()), out);
      benchmark::DoNotOptimize(out);
    }
    return thread_seconds() - t0;
  };
  auto time_theirs = [&] {
    const double t0 = thread_seconds();
    for (std::size_t i = 0; i < batch; ++i) {
      if (!sm3.digest(m, out)) return -1.0;
      benchmark::DoNotOptimize(out);
    }
    return thread_seconds() - t0;
  };
  std::vector<double> ratios;
  const double end = thread_seconds() + seconds;
  for (std::size_t pair = 0; thread_seconds() < end || ratios.size() < 11; ++pair) {
    double ours;
    double theirs;
    if (pair % 2 == 0) {
      ours = time_ours();
      theirs = time_theirs();
    } else {
      theirs = time_theirs();
      ours = time_ours();
    }
    if (theirs < 0) return 0;
    if (ours > 0) ratios.push_back(theirs / ours);
  }
  std::nth_element(ratios.begin(), ratios.begin() + static_cast<long>(ratios.size() / 2),
                   ratios.end());
  return ratios[ratios.size() / 2];
}

constexpr std::int64_t kSizes[] = {64, 4096, 1 << 20};

// Prints the table as usual and keeps every run's throughput.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end())
        rates_[run.run_name.function_name + "/" + run.run_name.args].push_back(it->second.value);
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
    benchmark::RegisterBenchmark("BM_Lumetra_SM3", BM_Lumetra_SM3)->Arg(size)->Repetitions(7);
    benchmark::RegisterBenchmark("BM_OpenSSL_SM3", BM_OpenSSL_SM3)->Arg(size)->Repetitions(7);
  }
  // Interleave the repetitions by default, so that a change of load on the
  // machine falls on both sides; a flag given on the command line wins.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  argc = count;
  argv = args.data();
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nSM3 throughput ratio, ours / OpenSSL, same run:\n");
  for (std::int64_t size : kSizes) {
    const std::string arg = "/" + std::to_string(size);
    const double ours = reporter.median("BM_Lumetra_SM3" + arg);
    const double theirs = reporter.median("BM_OpenSSL_SM3" + arg);
    const double paired = paired_ratio(static_cast<std::size_t>(size), 1.0);
    std::printf("  %8lld B:", static_cast<long long>(size));
    if (ours > 0 && theirs > 0) {
      std::printf(" table medians: ours %7.1f MB/s, OpenSSL %7.1f MB/s, ratio %.2f;", ours / 1e6,
                  theirs / 1e6, ours / theirs);
    } else {
      std::printf(" table: not measured (filtered out or failed);");
    }
    if (paired > 0) {
      std::printf(" paired ratio %.2f\n", paired);
    } else {
      std::printf(" paired: OpenSSL SM3 failed\n");
    }
  }
  benchmark::Shutdown();
  return 0;
}
