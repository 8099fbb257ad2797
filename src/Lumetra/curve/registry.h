// The two curve domains and the CurveRegistry that holds their groups for the
// duration of one action.
#pragma once

#include <openssl/ec.h>

// Domain parameters as upper-case hex text (big-endian, unsigned).
struct CurveDomain {
  const char* p;
  const char* a;
  const char* b;
  const char* gx;
  const char* gy;
  const char* n;
  int h;
};

extern const CurveDomain SM2_CURVE;
extern const CurveDomain GMECC512_CURVE;

enum class CurveSlot : int { Sm2 = 0, GmEcc512 = 1 };

// CurveRegistry: one slot per curve, each empty or owning one group. The
// library's operations only read the slots.
namespace CurveRegistry {
// The group in |slot|, or null when the slot is empty.
const EC_GROUP* Group(CurveSlot slot) noexcept;
}  // namespace CurveRegistry

// SM2_InitGroup / GMECC512_InitGroup build their curve's group into its slot.
// Return 0 when the slot already held a group or the group was built, -1 when
// building failed (the slot is then empty).
int SM2_InitGroup();
int GMECC512_InitGroup();

// CurveRegistry_ReleaseAll frees the group in each non-empty slot, the ECC512
// slot first, then the SM2 slot.
void CurveRegistry_ReleaseAll();

// Builds both groups on construction and releases both on destruction: the
// calling order of every action, as a scope.
class CurveScope {
 public:
  CurveScope() noexcept {
    SM2_InitGroup();
    GMECC512_InitGroup();
  }
  ~CurveScope() { CurveRegistry_ReleaseAll(); }
  CurveScope(const CurveScope&) = delete;
  CurveScope& operator=(const CurveScope&) = delete;
};
