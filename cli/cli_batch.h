// Work over many files: the files are taken one after the other by worker
// threads and their results handed back on the calling thread in the order
// of the list, however the work interleaves. At most kBatchWindow items are
// between being taken and being handed back, so memory stays the same
// however long the list is; the list itself is pulled an item at a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <istream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"

namespace lumetra::cli {

inline constexpr std::size_t kBatchWindow = 256;

// usable_cores returns the number of processors this process may run on
// (its affinity mask), at least 1.
unsigned usable_cores();

// add_jobs_option binds --jobs N (at least 1; default: usable_cores()).
void add_jobs_option(CLI::App& cmd, unsigned& jobs);

// OrderedBatch<Item, Result>: |next| yields the items (called on one thread
// at a time; false at the end); each worker takes items with take(), works on
// item(slot), fills result(slot) and calls done(slot); run() hands each
// result to |emit| on the calling thread in order, and calls |idle| about
// five times a second while it waits. An exception in a worker or in |emit|
// stops the batch (no more items are taken) and leaves run().
template <typename Item, typename Result>
class OrderedBatch {
 public:
  using Next = std::function<bool(Item&)>;
  using Emit = std::function<void(Item&, Result&)>;
  using Worker = std::function<void(OrderedBatch&)>;

  explicit OrderedBatch(Next next) : next_(std::move(next)), slots_(kBatchWindow) {}

  // take takes the next item, waiting for room in the window when |wait|;
  // false when the list has ended, the batch stops, or (without |wait|) the
  // window is full. A worker that holds unfinished items must not wait: the
  // item the window waits for may be one of its own.
  bool take(std::size_t* slot, bool wait = true) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto room = [this] { return taken_ < emitted_ + slots_.size(); };
    if (wait) room_.wait(lock, [&] { return stop_ || ended_ || room(); });
    if (stop_ || ended_ || !room()) return false;
    Slot& s = slots_[taken_ % slots_.size()];
    s.item = Item{};
    s.result = Result{};
    s.ready = false;
    try {
      if (!next_(s.item)) {
        ended_ = true;
        ready_.notify_all();
        return false;
      }
    } catch (...) {
      fail(std::current_exception());
      return false;
    }
    *slot = taken_ % slots_.size();
    ++taken_;
    return true;
  }

  Item& item(std::size_t slot) { return slots_[slot].item; }
  Result& result(std::size_t slot) { return slots_[slot].result; }

  void done(std::size_t slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_[slot].ready = true;
    ready_.notify_all();
  }

  // run starts |jobs| threads running |worker|, hands the results to |emit|
  // in order, and returns when every item is handed back.
  void run(unsigned jobs, const Worker& worker, const Emit& emit,
           const std::function<void()>& idle) {
    std::vector<std::thread> threads;
    for (unsigned j = 0; j < jobs; ++j) {
      threads.emplace_back([this, &worker] {
        try {
          worker(*this);
        } catch (...) {
          std::lock_guard<std::mutex> lock(mutex_);
          fail_locked(std::current_exception());
        }
      });
    }
    try {
      for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto due = [this] {
          return stop_ || (emitted_ < taken_ && slots_[emitted_ % slots_.size()].ready) ||
                 (ended_ && emitted_ == taken_);
        };
        while (!due()) {
          if (!ready_.wait_for(lock, std::chrono::milliseconds(200), due)) {
            lock.unlock();
            idle();
            lock.lock();
          }
        }
        if (stop_ || (ended_ && emitted_ == taken_)) break;
        Slot& s = slots_[emitted_ % slots_.size()];
        lock.unlock();
        emit(s.item, s.result);
        lock.lock();
        s.item = Item{};
        s.result = Result{};
        ++emitted_;
        room_.notify_all();
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      fail_locked(std::current_exception());
    }
    for (std::thread& t : threads) t.join();
    if (error_) std::rethrow_exception(error_);
  }

 private:
  struct Slot {
    Item item{};
    Result result{};
    bool ready = false;
  };

  void fail(std::exception_ptr e) { fail_locked(std::move(e)); }
  void fail_locked(std::exception_ptr e) {
    if (!error_) error_ = std::move(e);
    stop_ = true;
    room_.notify_all();
    ready_.notify_all();
  }

  Next next_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::condition_variable ready_;
  std::size_t taken_ = 0;
  std::size_t emitted_ = 0;
  bool ended_ = false;
  bool stop_ = false;
  std::exception_ptr error_;
};

// FileReader reads one listed file in pieces without throwing: a path, or
// "-" for |in| (standard input). Errors are kept as the system's message.
class FileReader {
 public:
  FileReader() = default;
  ~FileReader() { close(); }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // open returns false (and sets error()) when the file cannot be opened, or
  // is a folder.
  bool open(const std::string& name, std::istream& in);
  // read returns the count of bytes read (0 at the end), or -1 and error().
  std::ptrdiff_t read(std::uint8_t* buffer, std::size_t capacity);
  void close();
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::istream* in_ = nullptr;
  std::string error_;
};

// The size of the regular file |name|, or nothing (standard input, a FIFO,
// a file that cannot be read).
std::optional<std::uint64_t> regular_file_size(const std::string& name);

}  // namespace lumetra::cli
