// SM4 modes through Sm4Cipher (begin, one update over the buffer, finish),
// on the default block path and with "aesni" chosen, against OpenSSL's EVP
// in the same run, at 1 MiB and 16 MiB: ECB, CTR, CBC encryption and CBC
// decryption against OpenSSL's same mode; GCM encryption against OpenSSL's
// SM4-CTR (OpenSSL 3.0 has no SM4-GCM); XTS alone (OpenSSL 3.0 has no
// SM4-XTS). After the usual table it prints, per path, mode and size, our
// throughput and the ratio to OpenSSL's two ways:
//  - from the table: the median throughput of each side's repetitions (the
//    repetitions of all benchmarks are interleaved at random);
//  - paired: ours and OpenSSL's timed one after the other on the same data,
//    by the thread's CPU time, in alternating order; the median of the
//    per-pair ratios, the steadier figure on a loaded machine.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Lumetra/sm4.h"
#include "Lumetra/sm4_modes_internal.h"
#include "bench_ratio.h"

namespace {

constexpr std::int64_t kSizes[] = {1 << 20, 16 << 20};

struct Op {
  const char* name;
  lumetra::Sm4Mode mode;
  bool encrypt;
  const char* openssl;  // the EVP cipher compared with; nullptr: none
};

constexpr Op kOps[] = {
    {"ecb-encrypt", lumetra::Sm4Mode::Ecb, true, "SM4-ECB"},
    {"ctr", lumetra::Sm4Mode::Ctr, true, "SM4-CTR"},
    {"cbc-encrypt", lumetra::Sm4Mode::Cbc, true, "SM4-CBC"},
    {"cbc-decrypt", lumetra::Sm4Mode::Cbc, false, "SM4-CBC"},
    {"gcm-encrypt", lumetra::Sm4Mode::Gcm, true, "SM4-CTR"},
    {"xts-encrypt", lumetra::Sm4Mode::Xts, true, nullptr},
};

// The block paths measured: the default (empty name) and AES-NI chosen.
const char* const kPathChoices[] = {"", "aesni"};

std::string path_label(const char* choice) {
  return choice[0] == '\0' ? std::string("default") : std::string(choice);
}

std::vector<std::uint8_t> data_of(std::size_t size) {
  std::vector<std::uint8_t> m(size);
  for (std::size_t i = 0; i < size; ++i) m[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return m;
}

const std::uint8_t kKey[32] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA,
                               0x98, 0x76, 0x54, 0x32, 0x10, 0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A,
                               0x69, 0x78, 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0};
const std::uint8_t kIv[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                              0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};

class OursRunner {
 public:
  explicit OursRunner(const Op& op) {
    o_.mode = op.mode;
    o_.encrypt = op.encrypt;
    o_.key = kKey;
    o_.key_length = op.mode == lumetra::Sm4Mode::Xts ? 32 : 16;
    o_.iv = op.mode == lumetra::Sm4Mode::Ecb ? nullptr : kIv;
    o_.iv_length = op.mode == lumetra::Sm4Mode::Ecb   ? 0
                   : op.mode == lumetra::Sm4Mode::Gcm ? 12
                                                      : 16;
    o_.padding = lumetra::Sm4Padding::None;
  }
  bool run(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
    std::size_t a = 0, b = 0;
    return cipher_.begin(o_) == RC_OK &&
           cipher_.update(in.data(), in.size(), out.data(), &a) == RC_OK &&
           cipher_.finish(out.data() + a, &b) == RC_OK;
  }

 private:
  lumetra::Sm4Options o_;
  lumetra::Sm4Cipher cipher_;
};

// OpenSSL at its best for one stream: the cipher fetched once, one context
// reused, initialised for each message as ours is begun.
class OpenSslRunner {
 public:
  explicit OpenSslRunner(const Op& op)
      : cipher_(op.openssl != nullptr ? EVP_CIPHER_fetch(nullptr, op.openssl, nullptr) : nullptr),
        ctx_(EVP_CIPHER_CTX_new()),
        encrypt_(op.encrypt),
        ecb_(op.mode == lumetra::Sm4Mode::Ecb) {}
  ~OpenSslRunner() {
    EVP_CIPHER_CTX_free(ctx_);
    EVP_CIPHER_free(cipher_);
  }
  OpenSslRunner(const OpenSslRunner&) = delete;
  OpenSslRunner& operator=(const OpenSslRunner&) = delete;

  bool ok() const { return cipher_ != nullptr && ctx_ != nullptr; }
  bool run(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
    int n = 0, m = 0;
    return EVP_CipherInit_ex(ctx_, cipher_, nullptr, kKey, ecb_ ? nullptr : kIv,
                             encrypt_ ? 1 : 0) == 1 &&
           EVP_CIPHER_CTX_set_padding(ctx_, 0) == 1 &&
           EVP_CipherUpdate(ctx_, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
           EVP_CipherFinal_ex(ctx_, out.data() + n, &m) == 1;
  }

 private:
  EVP_CIPHER* cipher_;
  EVP_CIPHER_CTX* ctx_;
  bool encrypt_;
  bool ecb_;
};

// Chooses the block path for a scope.
class PathScope {
 public:
  explicit PathScope(const char* choice) : ok_(lumetra::sm4_choose_path(choice)) {}
  ~PathScope() { lumetra::sm4_choose_path(""); }
  PathScope(const PathScope&) = delete;
  PathScope& operator=(const PathScope&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

void BM_Ours(benchmark::State& state, const Op* op, const char* choice) {
  PathScope path(choice);
  if (!path.ok()) {
    state.SkipWithError("this processor lacks the path");
    return;
  }
  const auto in = data_of(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> out(in.size() + 16);
  OursRunner runner(*op);
  for (auto _ : state) {
    if (!runner.run(in, out)) {
      state.SkipWithError("Sm4Cipher failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenSSL(benchmark::State& state, const Op* op) {
  const auto in = data_of(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> out(in.size() + 32);
  OpenSslRunner runner(*op);
  if (!runner.ok()) {
    state.SkipWithError("OpenSSL has no such SM4 cipher");
    return;
  }
  for (auto _ : state) {
    runner.run(in, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// Ours and OpenSSL's timed one after the other on the same data for about
// |seconds| of CPU time; the median of (OpenSSL's time / ours), or 0 when
// either fails.
double paired_ratio(const Op& op, const char* choice, std::size_t size, double seconds) {
  PathScope path(choice);
  if (!path.ok()) return 0;
  const auto in = data_of(size);
  std::vector<std::uint8_t> out(in.size() + 32);
  OursRunner ours(op);
  OpenSslRunner theirs(op);
  if (!theirs.ok()) return 0;
  const auto run_ours = [&] { return ours.run(in, out); };
  const auto run_theirs = [&] { return theirs.run(in, out); };
  return lumetra::bench::paired_ratio(run_ours, run_theirs, seconds, 5);
}

std::string ours_benchmark(const Op& op, const char* choice) {
  return "SM4/" + path_label(choice) + "/" + op.name;
}

std::string openssl_benchmark(const Op& op) { return std::string("SM4/OpenSSL/") + op.name; }

}  // namespace

int main(int argc, char** argv) {
  for (const Op& op : kOps) {
    for (std::int64_t size : kSizes) {
      for (const char* choice : kPathChoices) {
        benchmark::RegisterBenchmark(ours_benchmark(op, choice).c_str(), BM_Ours, &op, choice)
            ->Arg(size)
            ->Repetitions(5);
      }
      if (op.openssl != nullptr) {
        benchmark::RegisterBenchmark(openssl_benchmark(op).c_str(), BM_OpenSSL, &op)
            ->Arg(size)
            ->Repetitions(5);
      }
    }
  }
  if (!lumetra::bench::initialize_interleaved(argc, argv)) return 1;
  lumetra::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nSM4 modes against OpenSSL's EVP, same run (GCM against OpenSSL's SM4-CTR):\n");
  std::printf("(default block path here: %s; GHASH path: %s)\n", lumetra::sm4_path(),
              lumetra::sm4_detail::ghash_active().name);
  for (const Op& op : kOps) {
    for (std::int64_t size : kSizes) {
      const std::string arg = "/" + std::to_string(size);
      const double theirs =
          op.openssl != nullptr ? reporter.median(openssl_benchmark(op) + arg) : 0;
      for (const char* choice : kPathChoices) {
        std::string used = path_label(choice);
        {
          PathScope path(choice);
          if (!path.ok()) {
            std::printf("  %-10s %-12s not run: this processor lacks the path\n", used.c_str(),
                        op.name);
            continue;
          }
          used += std::string(" (") + lumetra::sm4_path() + ")";
        }
        const double ours = reporter.median(ours_benchmark(op, choice) + arg);
        std::printf("  %-22s %-12s %3lld MiB:", used.c_str(), op.name,
                    static_cast<long long>(size >> 20));
        if (ours <= 0) {
          std::printf(" not measured (filtered out or failed)\n");
          continue;
        }
        std::printf(" %8.1f MB/s", ours / 1e6);
        if (op.openssl == nullptr) {
          std::printf(" (no OpenSSL counterpart)\n");
          continue;
        }
        if (theirs > 0) {
          std::printf(", OpenSSL %s %7.1f MB/s, ratio %6.2f;", op.openssl, theirs / 1e6,
                      ours / theirs);
        } else {
          std::printf(", OpenSSL: not measured;");
        }
        const double paired = paired_ratio(op, choice, static_cast<std::size_t>(size), 0.5);
        lumetra::bench::print_paired(paired, 6, "paired: failed");
      }
    }
  }
  benchmark::Shutdown();
  return 0;
}
