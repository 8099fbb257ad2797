// The byte-level field and order calls of the portable backend.
#include "Lumetra/ecc/field_apply_impl.h"

LUMETRA_FIELD_APPLY_DEFINE(portable, Portable)
