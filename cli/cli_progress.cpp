/*
 * Keeps a count of the bytes done and draws it, with rate and time left, as a single line on
 * standard error. Callers report work through advance(), reached() or count(); update() then
 * decides whether a drawing is due, and draw() writes the text that format_progress builds.
 * Nothing runs on a timer, so the line changes only when update() is called. clear() hides the
 * line until a later update, while finish(), also run by the destructor, ends drawing for good.
 */
#include "cli_progress.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <ostream>

namespace lumetra::cli {
namespace {

// Inputs up to this size finish too soon for a progress line.
constexpr std::uint64_t kQuietUpTo = std::uint64_t{64} << 20;
// Work of unknown size gets the line once it has run this long.
constexpr auto kUnknownAfter = std::chrono::seconds(1);
// The least time between two drawings of the line.
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);

// Comparing addresses makes any stream other than std::cerr count as no terminal, even when the
// process has one.
bool standard_error_is_terminal(const Io& io) {
  return &io.err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
}

std::string size_text(double bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  std::size_t unit = 0;
  // The second condition stops at the last unit, so larger values stay in EiB; 1536 becomes "1.5
  // KiB".
  while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%.0f %s", bytes, kUnits[unit]);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  }
  return text;
}

std::string duration_text(double seconds) {
  // Rounded up, so a remaining 0.2 s shows as "1 s" rather than "0 s"; 3725 s gives "1 h 02 min".
  const auto s = static_cast<std::uint64_t>(std::ceil(seconds));
  char text[32];
  if (s < 60) {
    std::snprintf(text, sizeof text, "%llu s", static_cast<unsigned long long>(s));
  } else if (s < 3600) {
    std::snprintf(text, sizeof text, "%llu min %02llu s", static_cast<unsigned long long>(s / 60),
                  static_cast<unsigned long long>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%llu h %02llu min", static_cast<unsigned long long>(s / 3600),
                  static_cast<unsigned long long>(s / 60 % 60));
  }
  return text;
}

}  // namespace

void add_progress_options(CLI::App& cmd, ProgressOption& option) {
  CLI::Option* on = cmd.add_flag("--progress", option.on,
                                 "show progress on standard error (a terminal) from the start, "
                                 "whatever the input's size");
  CLI::Option* off = cmd.add_flag("--no-progress", option.off, "never show progress");
  on->excludes(off);
}

std::string format_progress(std::uint64_t done, std::optional<std::uint64_t> total,
                            double seconds) {
  // A rate of 0 (no time passed or nothing done) leaves out both the rate and the time left, which
  // would divide by it.
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  std::string line = size_text(static_cast<double>(done));
  if (total) {
    line += " of " + size_text(static_cast<double>(*total));
    // An empty input counts as complete, avoiding 0 / 0; the share is capped at 100% below in case
    // more than |total| was read.
    const double share =
        *total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(*total);
    char percent[16];
    std::snprintf(percent, sizeof percent, "  %3.0f%%", std::min(share, 1.0) * 100);
    line += percent;
  }
  if (rate > 0) line += "  " + size_text(rate) + "/s";
  // done < *total also keeps the unsigned subtraction from wrapping. With 1.5 of 2.0 GiB done in 4
  // s, the rate is 384 MiB/s and 512 MiB remain: 1.33 s, shown as "2 s left".
  if (total && rate > 0 && done < *total) {
    line += "  " + duration_text(static_cast<double>(*total - done) / rate) + " left";
  }
  return line;
}

Progress::Progress(const ProgressOption& option, Io& io, std::optional<std::uint64_t> total)
    : Progress(option, io, total, standard_error_is_terminal(io)) {}

// --progress lifts only the size and time thresholds; without a terminal the line stays off. The
// clock for the rate starts here, so construct this just before the work.
Progress::Progress(const ProgressOption& option, Io& io, std::optional<std::uint64_t> total,
                   bool terminal)
    : io_(io),
      enabled_(terminal && !option.off),
      forced_(option.on),
      total_(total),
      start_(Clock::now()) {}

Progress::~Progress() { finish(); }

void Progress::set_total(std::optional<std::uint64_t> total) { total_ = total; }

void Progress::advance(std::uint64_t bytes) {
  count(bytes);
  update();
}

void Progress::update() {
  if (!enabled_ || finished_) return;
  const Clock::time_point now = Clock::now();
  // The thresholds apply only until the first drawing; exactly 64 MiB is still quiet. Afterwards
  // only the redraw interval counts.
  if (!started_) {
    const bool due =
        forced_ || (total_ && *total_ > kQuietUpTo) || (!total_ && now - start_ >= kUnknownAfter);
    if (!due) return;
  } else if (now - last_draw_ < kRedrawEvery) {
    return;
  }
  draw(now);
}

void Progress::draw(Clock::time_point now) {
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // Relaxed order is enough: the counter stands alone and publishes no other data.
  const std::string line = format_progress(done_.load(std::memory_order_relaxed), total_, seconds);
  // Back to the start of the line, the text, then erase what an earlier,
  // longer text left to its right.
  io_.err << '\r' << line << "\x1b[K" << std::flush;
  last_draw_ = now;
  drawn_ = true;
  // Stays set through clear(), so the line comes back without passing the thresholds again.
  started_ = true;
}

void Progress::clear() {
  if (!drawn_) return;
  io_.err << "\r\x1b[K" << std::flush;
  drawn_ = false;  // drawn again when the next update is due
}

void Progress::finish() {
  clear();
  finished_ = true;
}

}  // namespace lumetra::cli
