/*
 * Applies two separate process settings in turn; the second is attempted even when the first one
 * fails.
 */
#include "Lumetra/process_guard.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace lumetra {

bool forbid_core_dumps() noexcept {
  const bool not_dumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  const struct rlimit none { 0, 0 };
  const bool no_core = ::setrlimit(RLIMIT_CORE, &none) == 0;
  return not_dumpable && no_core;
}

}  // namespace lumetra
