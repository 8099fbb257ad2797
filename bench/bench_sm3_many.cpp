// Many messages at once: ZY_DigestMany (one message per vector lane) against
// SM3_Digest of each message in turn and against OpenSSL's SM3 of each, over
// lists of 1 KiB, 64 KiB and 1 MiB messages. After the table it prints, per
// message size, the throughput of ZY_DigestMany divided by each of the other
// two (median of the repetitions).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Lumetra/sm3.h"
#include "Lumetra/sm3_many.h"

namespace {

// The entries of pointers aim into the buffers that data owns, so data must stay alive and
// unresized while they are used. Moving the struct keeps them valid, but a copy's pointers would
// still aim at the original's buffers.
struct Messages {
  std::vector<std::vector<std::uint8_t>> data;
  std::vector<const std::uint8_t*> pointers;
  std::vector<std::size_t> lengths;
  std::size_t bytes = 0;
};

// 32 MiB in messages of |size| bytes (at least 64 of them).
Messages messages(std::size_t size) {
  Messages m;
  // At 1024 bytes this gives 32768 messages and at 64 KiB 512. At 1 MiB the division gives 32, so
  // the minimum of 64 applies and the list grows to 64 MiB.
  const std::size_t count = std::max<std::size_t>(64, (std::size_t{32} << 20) / size);
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<std::uint8_t> one(size);
    // Adding i shifts the byte pattern per message; the cast keeps the low 8 bits, so messages 256
    // apart in the list have equal content.
    for (std::size_t j = 0; j < size; ++j) one[j] = static_cast<std::uint8_t>(j * 131 + i);
    m.data.push_back(std::move(one));
  }
  for (const auto& one : m.data) {
    m.pointers.push_back(one.data());
    m.lengths.push_back(one.size());
    m.bytes += one.size();
  }
  return m;
}

void BM_Many(benchmark::State& state) {
  const Messages m = messages(static_cast<std::size_t>(state.range(0)));
  // Room for one 32-byte digest per message, allocated outside the timed loop.
  std::vector<std::uint8_t> out(32 * m.data.size());
  for (auto _ : state) {
    lumetra::ZY_DigestMany(m.pointers.data(), m.lengths.data(), m.data.size(), out.data(),
                           ZY_FINAL_SM3);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // One iteration digests the whole list, so the rate counts m.bytes per iteration and not the
  // single message size in range(0).
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.bytes));
}

void BM_OneByOne(benchmark::State& state) {
  const Messages m = messages(static_cast<std::size_t>(state.range(0)));
  std::uint8_t out[32];
  for (auto _ : state) {
    for (const auto& one : m.data) {
      SM3_Digest(one.data(), static_cast<std::uint32_t>(one.size()), out);
      // Each digest overwrites the one before it, so the result is marked as used after every
      // message, not once per list.
      benchmark::DoNotOptimize(out);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.bytes));
}

void BM_OpenSSL(benchmark::State& state) {
  const Messages m = messages(static_cast<std::size_t>(state.range(0)));
  // The fetch and the context allocation stay outside the timed loop, so only init, update and
  // final are measured. Both frees at the end run on the failure branch too, and they accept null.
  EVP_MD* md = EVP_MD_fetch(nullptr, "SM3", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (md == nullptr || ctx == nullptr) {
    state.SkipWithError("OpenSSL has no SM3");
  } else {
    std::uint8_t out[32];
    unsigned len = 0;
    for (auto _ : state) {
      for (const auto& one : m.data) {
        EVP_DigestInit_ex2(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, one.data(), one.size());
        EVP_DigestFinal_ex(ctx, out, &len);
        benchmark::DoNotOptimize(out);
      }
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.bytes));
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
}

#define SIZES Arg(1024)->Arg(64 * 1024)->Arg(1024 * 1024)
// Keeping the single repetitions in the table does not disturb the ratios, since Ratios picks out
// the median aggregate alone.
BENCHMARK(BM_Many)->SIZES->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_OneByOne)->SIZES->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_OpenSSL)->SIZES->Repetitions(5)->ReportAggregatesOnly(false);

// Collects the medians of bytes per second, by benchmark and size.
class Ratios : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      const std::string name = run.benchmark_name();  // BM_X/size/repeats:5_median
      const std::size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      // For "BM_Many/1024/repeats:5_median" the first slash is at 7 and the search from 8 stops at
      // 12, giving size "1024" and name "BM_Many". Starting after the slash skips the underscore
      // inside "BM_Many".
      const std::size_t end = name.find_first_of("/_", slash + 1);
      const auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      rates_[name.substr(slash + 1, end - slash - 1)][name.substr(0, slash)] = it->second;
    }
  }
  void print() const {
    // The keys are strings, so sizes print in text order: 1024, 1048576, 65536.
    for (const auto& [size, by] : rates_) {
      const auto get = [&by](const char* n) {
        const auto it = by.find(n);
        return it == by.end() ? 0.0 : static_cast<double>(it->second);
      };
      const double many = get("BM_Many"), one = get("BM_OneByOne"), ossl = get("BM_OpenSSL");
      // A benchmark that was filtered out or skipped reads as 0; the size is then left out, which
      // also avoids dividing by zero.
      if (many == 0 || one == 0 || ossl == 0) continue;
      std::printf(
          "messages of %s bytes: many %.0f MB/s, one by one %.0f MB/s, OpenSSL %.0f MB/s;"
          " many/one-by-one %.2fx, many/OpenSSL %.2fx\n",
          size.c_str(), many / 1e6, one / 1e6, ossl / 1e6, many / one, many / ossl);
    }
  }

 private:
  std::map<std::string, std::map<std::string, benchmark::Counter>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Ratios reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print();
  benchmark::Shutdown();
  return 0;
}
