// The byte-level field and order calls of the MulxAdx backend. Built with
// -mbmi2 -madx (src/Lumetra/CMakeLists.txt); reached only through
// use_mulx() or after mulx_supported().
#include "Lumetra/ecc/field_mulx.h"

#include "Lumetra/ecc/field_apply_impl.h"

LUMETRA_FIELD_APPLY_DEFINE(mulx, MulxAdx)
