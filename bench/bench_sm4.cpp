// SM4 block throughput: every block path this processor runs, called
// directly (ECB encryption, ECB decryption with the reversed keys, counter
// mode with a 128-bit counter), against OpenSSL's EVP SM4-ECB and SM4-CTR on
// the same data in the same run, at 1 MiB and 16 MiB. After the usual table
// it prints, for each path, operation and size, the path's throughput and its
// ratio to OpenSSL's, two ways:
//  - from the table: the median throughput of each side's repetitions (the
//    repetitions of all benchmarks are interleaved at random);
//  - paired: the path and OpenSSL timed one after the other on the same data,
//    by the thread's CPU time, in alternating order; the median of the
//    per-pair ratios, the steadier figure on a loaded machine.
// A path the processor lacks is listed as not run.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Lumetra/sm4.h"
#include "Lumetra/sm4_internal.h"
#include "bench_ratio.h"

namespace {

namespace detail = lumetra::sm4_detail;

constexpr std::int64_t kSizes[] = {1 << 20, 16 << 20};

enum class Op { EcbEncrypt, EcbDecrypt, Ctr };
constexpr Op kOps[] = {Op::EcbEncrypt, Op::EcbDecrypt, Op::Ctr};

const char* op_name(Op op) {
  switch (op) {
    case Op::EcbEncrypt:
      return "ecb-encrypt";
    case Op::EcbDecrypt:
      return "ecb-decrypt";
    case Op::Ctr:
      return "ctr";
  }
  return "?";
}

std::vector<std::uint8_t> data_of(std::size_t size) {
  std::vector<std::uint8_t> m(size);
  for (std::size_t i = 0; i < size; ++i) m[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return m;
}

const std::uint8_t kKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                               0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

// One path on one buffer: the round keys set up once, as a mode would.
class PathRunner {
 public:
  PathRunner(const detail::Path& path, Op op) : path_(path), op_(op) {
    lumetra::sm4_set_key(kKey, &key_);
    if (op == Op::EcbDecrypt) detail::reverse_keys(key_.rk, key_.rk);
  }
  void run(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
    const std::size_t blocks = in.size() / 16;
    if (op_ == Op::Ctr) {
      std::uint8_t counter[16] = {};
      path_.ctr(key_.rk, counter, 128, in.data(), out.data(), blocks);
    } else {
      path_.blocks(key_.rk, in.data(), out.data(), blocks);
    }
  }

 private:
  const detail::Path& path_;
  Op op_;
  lumetra::Sm4Key key_{};
};

// OpenSSL at its best for one stream: the cipher fetched once, one context
// initialised once and reused.
class OpenSslRunner {
 public:
  explicit OpenSslRunner(Op op)
      : cipher_(EVP_CIPHER_fetch(nullptr, op == Op::Ctr ? "SM4-CTR" : "SM4-ECB", nullptr)),
        ctx_(EVP_CIPHER_CTX_new()) {
    const std::uint8_t iv[16] = {};
    ok_ = cipher_ != nullptr && ctx_ != nullptr &&
          EVP_CipherInit_ex(ctx_, cipher_, nullptr, kKey, op == Op::Ctr ? iv : nullptr,
                            op == Op::EcbDecrypt ? 0 : 1) == 1 &&
          EVP_CIPHER_CTX_set_padding(ctx_, 0) == 1;
  }
  ~OpenSslRunner() {
    EVP_CIPHER_CTX_free(ctx_);
    EVP_CIPHER_free(cipher_);
  }
  OpenSslRunner(const OpenSslRunner&) = delete;
  OpenSslRunner& operator=(const OpenSslRunner&) = delete;

  bool ok() const { return ok_; }
  bool run(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
    int n = 0;
    return EVP_CipherUpdate(ctx_, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1;
  }

 private:
  EVP_CIPHER* cipher_;
  EVP_CIPHER_CTX* ctx_;
  bool ok_ = false;
};

void BM_Path(benchmark::State& state, const detail::Path* path, Op op) {
  const auto in = data_of(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> out(in.size());
  PathRunner runner(*path, op);
  for (auto _ : state) {
    runner.run(in, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenSSL(benchmark::State& state, Op op) {
  const auto in = data_of(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> out(in.size());
  OpenSslRunner runner(op);
  if (!runner.ok()) {
    state.SkipWithError("OpenSSL has no SM4");
    return;
  }
  for (auto _ : state) {
    runner.run(in, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The path and OpenSSL timed one after the other on the same data for about
// |seconds| of CPU time; the median of (OpenSSL's time / the path's time),
// or 0 when OpenSSL fails.
double paired_ratio(const detail::Path& path, Op op, std::size_t size, double seconds) {
  const auto in = data_of(size);
  std::vector<std::uint8_t> out(in.size());
  PathRunner ours(path, op);
  OpenSslRunner theirs(op);
  if (!theirs.ok()) return 0;
  const auto run_ours = [&] {
    ours.run(in, out);
    benchmark::DoNotOptimize(out.data());
    return true;
  };
  const auto run_theirs = [&] {
    const bool ok = theirs.run(in, out);
    benchmark::DoNotOptimize(out.data());
    return ok;
  };
  return lumetra::bench::paired_ratio(run_ours, run_theirs, seconds, 5);
}

std::string path_benchmark(const detail::Path& path, Op op) {
  return std::string("SM4/") + path.name + "/" + op_name(op);
}

std::string openssl_benchmark(Op op) { return std::string("SM4/OpenSSL/") + op_name(op); }

}  // namespace

int main(int argc, char** argv) {
  for (Op op : kOps) {
    for (std::int64_t size : kSizes) {
      for (const detail::Path& path : detail::paths()) {
        if (!path.supported()) continue;
        benchmark::RegisterBenchmark(path_benchmark(path, op).c_str(), BM_Path, &path, op)
            ->Arg(size)
            ->Repetitions(5);
      }
      benchmark::RegisterBenchmark(openssl_benchmark(op).c_str(), BM_OpenSSL, op)
          ->Arg(size)
          ->Repetitions(5);
    }
  }
  if (!lumetra::bench::initialize_interleaved(argc, argv)) return 1;
  lumetra::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nSM4 block paths against OpenSSL's EVP SM4 (ECB; CTR for ctr), same run:\n");
  std::printf("(default path here: %s)\n", lumetra::sm4_path());
  for (const detail::Path& path : detail::paths()) {
    if (!path.supported()) std::printf("  %-12s not run: this processor lacks it\n", path.name);
  }
  for (Op op : kOps) {
    for (std::int64_t size : kSizes) {
      const std::string arg = "/" + std::to_string(size);
      const double theirs = reporter.median(openssl_benchmark(op) + arg);
      for (const detail::Path& path : detail::paths()) {
        if (!path.supported()) continue;
        const double ours = reporter.median(path_benchmark(path, op) + arg);
        std::printf("  %-12s %-12s %5lld MiB:", path.name, op_name(op),
                    static_cast<long long>(size >> 20));
        if (ours > 0 && theirs > 0) {
          std::printf(" %8.1f MB/s, OpenSSL %7.1f MB/s, ratio %6.2f;", ours / 1e6, theirs / 1e6,
                      ours / theirs);
        } else {
          std::printf(" table: not measured (filtered out or failed);");
        }
        const double paired = paired_ratio(path, op, static_cast<std::size_t>(size), 0.5);
        lumetra::bench::print_paired(paired, 6, "paired: OpenSSL SM4 failed");
      }
    }
  }
  benchmark::Shutdown();
  return 0;
}
