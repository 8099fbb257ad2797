// What the comparison benchmarks share: the median of a set of figures, the
// thread's CPU clock, a paired ratio of two timed bodies, a console reporter
// that keeps every repetition's rate, and a start-up that interleaves the
// repetitions of all benchmarks by default.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace lumetra::bench {

// Median of |v| (the mean of the middle two for an even count), or 0 when it
// is empty.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// CPU time of the calling thread, in seconds. The machines these run on are
// shared, and wall time there measures the neighbours as well.
inline double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Times |ours| and |theirs| (each a callable returning false on failure) one
// after the other for about |seconds| of CPU time and at least |min_pairs|
// pairs, alternating which goes first. Returns the median over the pairs of
// (their time / our time), or 0 as soon as either fails. Both halves of a
// pair see the same load, so on a busy machine this is steadier than two
// separate throughput figures.
template <class Ours, class Theirs>
double paired_ratio(Ours&& ours, Theirs&& theirs, double seconds, std::size_t min_pairs) {
  const auto time = [](auto& body) {
    const double t0 = thread_seconds();
    if (!body()) return -1.0;
    return thread_seconds() - t0;
  };
  std::vector<double> ratios;
  const double end = thread_seconds() + seconds;
  for (std::size_t pair = 0; thread_seconds() < end || ratios.size() < min_pairs; ++pair) {
    double a;
    double b;
    if (pair % 2 == 0) {
      a = time(ours);
      b = time(theirs);
    } else {
      b = time(theirs);
      a = time(ours);
    }
    if (a < 0 || b < 0) return 0;
    if (a > 0) ratios.push_back(b / a);
  }
  std::nth_element(ratios.begin(), ratios.begin() + static_cast<long>(ratios.size() / 2),
                   ratios.end());
  return ratios[ratios.size() / 2];
}

// Ends a summary line with the paired ratio, printed |width| wide with two
// decimals, or with |failure| when there is none (a ratio of 0).
inline void print_paired(double paired, int width, const char* failure) {
  if (paired > 0) {
    std::printf(" paired ratio %*.2f\n", width, paired);
  } else {
    std::printf(" %s\n", failure);
  }
}

// Prints the table as usual and keeps every repetition's rate (the
// bytes_per_second or iterations_per_second counter), by benchmark: the
// function name, followed by "/" and the arguments when it has any.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      for (const char* counter : {"bytes_per_second", "iterations_per_second"}) {
        const auto it = run.counters.find(counter);
        if (it != run.counters.end()) rates_[name].push_back(it->second.value);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Median rate, or 0 when the benchmark did not run.
  double median(const std::string& name) const {
    const auto it = rates_.find(name);
    return it == rates_.end() ? 0 : bench::median(it->second);
  }

 private:
  std::map<std::string, std::vector<double>> rates_;
};

// benchmark::Initialize with the repetitions of all benchmarks interleaved
// at random by default, so that a change of load on the machine falls on
// every side alike; a flag given on the command line wins. Returns false
// when an argument was not recognised (the library has reported it).
inline bool initialize_interleaved(int argc, char** argv) {
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static std::vector<char*> args;
  args.assign(argv, argv + argc);
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

}  // namespace lumetra::bench
