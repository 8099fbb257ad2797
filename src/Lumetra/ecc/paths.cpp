/*
 * Keeps the choice of backend in one process-wide atomic flag. The CPUID answer, itself
 * remembered, seeds the flag on first use; the force functions overwrite it later, and use_mulx
 * reads it for each dispatch.
 */
#include "Lumetra/ecc/paths.h"

#include <cpuid.h>

#include <atomic>
#include <cstring>

#include "Lumetra/ecc/ops.h"

namespace lumetra::ecc {
namespace {

constexpr const char* kPortable = "portable";
constexpr const char* kMulxAdx = "mulx-adx";

// CPUID leaf 7, sub-leaf 0, EBX: bit 8 BMI2 (MULX), bit 19 ADX (ADCX/ADOX).
constexpr unsigned kBmi2 = 1u << 8;
constexpr unsigned kAdx = 1u << 19;

bool detect_mulx() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // A zero return means the processor has no leaf 7, which counts as lacking both extensions.
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return (b & kBmi2) != 0 && (b & kAdx) != 0;
}

// The chosen path: true for MulxAdx. Starts at the best the processor has.
std::atomic<bool>& chosen() {
  static std::atomic<bool> mulx{mulx_supported()};
  return mulx;
}

}  // namespace

bool mulx_supported() {
  static const bool supported = detect_mulx();
  return supported;
}

bool use_mulx() { return chosen().load(std::memory_order_relaxed); }

const char* active_path() { return use_mulx() ? kMulxAdx : kPortable; }

bool path_supported(const char* name) {
  if (name == nullptr) return false;
  if (std::strcmp(name, kPortable) == 0) return true;
  if (std::strcmp(name, kMulxAdx) == 0) return mulx_supported();
  return false;
}

// Leaves mulx_supported unchanged, so active_path can then name a path that path_supported denies.
void force_mulx_unchecked() { chosen().store(true, std::memory_order_relaxed); }

bool force_path(const char* name) {
  if (!path_supported(name)) return false;
  // The name is known to be one of the two here, so anything but kMulxAdx means portable.
  chosen().store(std::strcmp(name, kMulxAdx) == 0, std::memory_order_relaxed);
  return true;
}

}  // namespace lumetra::ecc
