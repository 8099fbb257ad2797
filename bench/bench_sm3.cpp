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

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Lumetra/sm3.h"
#include "bench_ratio.h"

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
  auto ours = [&] {
    for (std::size_t i = 0; i < batch; ++i) {
      SM3_Digest(m.data(), static_cast<std::uint32_t>(m.size()), out);
      benchmark::DoNotOptimize(out);
    }
    return true;
  };
  auto theirs = [&] {
    for (std::size_t i = 0; i < batch; ++i) {
      if (!sm3.digest(m, out)) return false;
      benchmark::DoNotOptimize(out);
    }
    return true;
  };
  return lumetra::bench::paired_ratio(ours, theirs, seconds, 11);
}

constexpr std::int64_t kSizes[] = {64, 4096, 1 << 20};

}  // namespace

int main(int argc, char** argv) {
  for (std::int64_t size : kSizes) {
    benchmark::RegisterBenchmark("BM_Lumetra_SM3", BM_Lumetra_SM3)->Arg(size)->Repetitions(7);
    benchmark::RegisterBenchmark("BM_OpenSSL_SM3", BM_OpenSSL_SM3)->Arg(size)->Repetitions(7);
  }
  if (!lumetra::bench::initialize_interleaved(argc, argv)) return 1;
  lumetra::bench::RatioReporter reporter;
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
    lumetra::bench::print_paired(paired, 0, "paired: OpenSSL SM3 failed");
  }
  benchmark::Shutdown();
  return 0;
}
