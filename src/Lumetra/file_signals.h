// Internal to the library: what the file writer does about signals.
//
// A named temporary file beside its target (where O_TMPFILE is refused, and
// for the moment between linking the finished file in and renaming it over
// the target) is registered here and removed if a termination signal or a
// fault ends the process. While a file is rewritten in place, termination
// signals wait until the rewrite is complete, so that a signal never leaves
// a target half old and half new.
//
// Handlers are installed on first use, only for signals whose disposition is
// still the default: a program's own handlers (and ignored signals) are left
// alone.
#pragma once

#include <csignal>
#include <string>

namespace lumetra::file_signals {

// register_pending records |name| in the folder open as |dir| for removal on
// a signal, and returns the slot it took, or -1 when the name is too long or
// every slot is taken (the caller then still removes the file on each
// ordinary path). |dir| must stay open until release_pending.
int register_pending(int dir, const std::string& name);

// release_pending frees the slot that register_pending returned; -1 is
// accepted and does nothing.
void release_pending(int index);

// HeldSignals holds the termination signals (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGXFSZ, SIGPIPE) for its lifetime: blocked in the constructing
// thread, noted and deferred by the handler in the others. On destruction
// the mask is restored, so that what was blocked is delivered, and once no
// holder is left the deferred signals are raised again. Faults (SIGSEGV,
// SIGBUS, SIGABRT) are never held.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t old_;
};

}  // namespace lumetra::file_signals
