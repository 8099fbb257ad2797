// Progress of long work: one line on standard error, rewritten in place,
// with the bytes done, the rate and, when the size is known, the share done
// and the time left; cleared at the end.
//
// It appears only when standard error is a terminal, and then when the input
// is larger than 64 MiB, or of unknown size and the work still runs after a
// second; --progress shows it from the start whatever the size, --no-progress
// never. A command wires it in three steps:
//   1. add_progress_options(cmd, o->progress) when it registers its options;
//   2. Progress progress(o.progress, io, size) in its run function, |size| the
//      input's length when known (ByteSource::known_size()), else nothing;
//   3. progress.advance(n) after each piece of n bytes it has worked through.
// The line is cleared when the Progress is destroyed, or earlier by finish().
// ByteSource and RereadableInput take a Progress* and do step 3 themselves.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "commands.h"

namespace lumetra::cli {

struct ProgressOption {
  bool on = false;   // --progress
  bool off = false;  // --no-progress
};

// add_progress_options binds --progress and --no-progress (which exclude
// each other).
void add_progress_options(CLI::App& cmd, ProgressOption& option);

class Progress {
 public:
  // A Progress that shows nothing unless |io|'s standard error is the
  // process's own and a terminal (tests pass |terminal| to say what it is).
  Progress(const ProgressOption& option, Io& io, std::optional<std::uint64_t> total);
  Progress(const ProgressOption& option, Io& io, std::optional<std::uint64_t> total, bool terminal);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // set_total gives the size once it is known (or says it is not).
  void set_total(std::optional<std::uint64_t> total);

  // advance adds |bytes| to the work done and redraws the line when it is
  // due (at most about five times a second).
  void advance(std::uint64_t bytes);

  // reached sets the work done to |position| (a reader that moves through
  // the input at offsets of its own) and redraws when due.
  void reached(std::uint64_t position) {
    done_.store(position, std::memory_order_relaxed);
    update();
  }

  // count adds |bytes| without drawing: safe from any thread. update draws
  // when due, from the thread that owns the Progress (advance = count +
  // update).
  void count(std::uint64_t bytes) { done_.fetch_add(bytes, std::memory_order_relaxed); }
  void update();

  // clear removes the line for now (before other output reaches the same
  // terminal); the next update draws it again.
  void clear();
  // finish clears the line for good.
  void finish();

  bool shown() const { return drawn_; }

 private:
  using Clock = std::chrono::steady_clock;
  void draw(Clock::time_point now);

  Io& io_;
  bool enabled_;
  bool forced_;
  std::optional<std::uint64_t> total_;
  std::atomic<std::uint64_t> done_{0};
  Clock::time_point start_;
  Clock::time_point last_draw_{};
  bool drawn_ = false;    // the line is on the screen
  bool started_ = false;  // the line has appeared at least once
  bool finished_ = false;
};

// format_progress is the line's text: "1.5 GiB of 2.0 GiB  75%  380 MiB/s  1 s
// left", or without the size "1.5 GiB  380 MiB/s" (at most 79 columns).
std::string format_progress(std::uint64_t done, std::optional<std::uint64_t> total, double seconds);

}  // namespace lumetra::cli
