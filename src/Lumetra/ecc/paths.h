// Which backend of the curve arithmetic runs (see active_path, force_path and
// path_supported in ops.h). Internal to the library.
#pragma once

namespace lumetra::ecc {

// True when the MulxAdx backend is to run: the processor has BMI2 and ADX and
// no one forced the portable path. Cheap (one atomic load); dispatchers ask
// it on every call.
bool use_mulx();

// Whether the processor has BMI2 and ADX (asked once, then remembered).
bool mulx_supported();

// Selects the MulxAdx backend without asking the processor: for the
// constant-time check under valgrind, whose emulated CPUID does not announce
// ADX although it runs the instructions. The caller has seen in
// /proc/cpuinfo that the real processor has both.
void force_mulx_unchecked();

}  // namespace lumetra::ecc
