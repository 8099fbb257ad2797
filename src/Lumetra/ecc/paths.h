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

}  // namespace lumetra::ecc
