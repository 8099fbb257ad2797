#include "Lumetra/file_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace lumetra::file_signals {

namespace {

// Named temporary files (only where O_TMPFILE is refused, and for the moment
// between linking the finished file in and renaming it over the target) to be
// removed if a signal ends the process. The handler only reads fixed slots and
// calls unlinkat, which is safe there.

constexpr std::size_t kPendingSlots = 32;
constexpr std::size_t kPendingNameMax = 256;

struct PendingSlot {
  std::atomic<bool> used{false};
  int dir = -1;
  char name[kPendingNameMax];
};
PendingSlot g_pending[kPendingSlots];

constexpr int kCleanupSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGABRT,
                                   SIGPIPE, SIGXFSZ, SIGSEGV, SIGBUS};

// While a file is rewritten in place, termination signals wait: the copying
// thread blocks them, and a thread that takes one anyway only notes it here,
// for it to be raised again once the copy is complete.
std::atomic<int> g_in_place{0};
std::atomic<unsigned> g_deferred{0};

bool deferrable(int sig) { return sig != SIGSEGV && sig != SIGBUS && sig != SIGABRT; }

extern "C" void remove_pending_and_reraise(int sig) {
  const int saved = errno;
  if (deferrable(sig) && g_in_place.load() > 0 && sig < 32) {
    g_deferred.fetch_or(1u << sig);
    errno = saved;
    return;
  }
  for (PendingSlot& slot : g_pending) {
    if (slot.used.load(std::memory_order_acquire)) ::unlinkat(slot.dir, slot.name, 0);
  }
  // The default action follows: the signal, blocked while its handler runs,
  // is raised again and delivered on return (a fault also recurs then).
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
  errno = saved;
}

// Installs the handler for each signal whose disposition is still the
// default; a program's own handlers (and ignored signals) are left alone.
void install_cleanup_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : kCleanupSignals) {
      struct sigaction old {};
      if (::sigaction(sig, nullptr, &old) != 0) continue;
      if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction act {};
      act.sa_handler = remove_pending_and_reraise;
      sigemptyset(&act.sa_mask);
      ::sigaction(sig, &act, nullptr);
    }
  });
}

}  // namespace

int register_pending(int dir, const std::string& name) {
  if (name.size() >= kPendingNameMax) return -1;
  install_cleanup_handlers();
  static std::mutex claim;
  std::lock_guard<std::mutex> lock(claim);
  for (std::size_t i = 0; i < kPendingSlots; ++i) {
    PendingSlot& slot = g_pending[i];
    if (slot.used.load(std::memory_order_acquire)) continue;
    slot.dir = dir;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.used.store(true, std::memory_order_release);  // published after the name
    return static_cast<int>(i);
  }
  return -1;
}

void release_pending(int index) {
  if (index >= 0) g_pending[index].used.store(false, std::memory_order_release);
}

HeldSignals::HeldSignals() {
  install_cleanup_handlers();
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, SIGPIPE}) sigaddset(&set, sig);
  ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  g_in_place.fetch_add(1);
}

HeldSignals::~HeldSignals() {
  g_in_place.fetch_sub(1);
  ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);  // what came here is delivered now
  if (g_in_place.load() == 0) {
    const unsigned deferred = g_deferred.exchange(0);
    for (int sig = 1; sig < 32; ++sig) {
      if ((deferred & (1u << sig)) != 0) ::raise(sig);
    }
  }
}

}  // namespace lumetra::file_signals
