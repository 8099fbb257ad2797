// The frame of every action that reaches the public-key library: OpenSSL's
// algorithm tables and error strings registered, the SM2 group and then the
// ECC512 group built into the CurveRegistry, and both groups released when
// the scope ends, whatever the action returned.
#pragma once

#include "Lumetra/curve/registry.h"

class ActionScope {
 public:
  ActionScope() = default;
  ActionScope(const ActionScope&) = delete;
  ActionScope& operator=(const ActionScope&) = delete;

 private:
  struct LibraryTables {
    LibraryTables();
  };
  LibraryTables tables_;  // first: registered before the groups are built
  CurveScope curves_;
};
