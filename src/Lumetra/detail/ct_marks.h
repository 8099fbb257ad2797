// Marks for the constant-time check under valgrind's memcheck. In the build
// made with LUMETRA_CT_VALGRIND (scripts/ct-check.sh), ct_secret makes
// memcheck treat bytes as undefined, so that it reports every branch and
// every memory index that depends on them, and ct_public declares a value
// derived from secrets public: a verdict the caller learns anyway (a drawn
// scalar in range, a retry, a check digest that matched). In every other
// build both do nothing. Internal to the library.
#pragma once

#include <cstddef>

#if defined(LUMETRA_CT_VALGRIND)
#include <valgrind/memcheck.h>
#endif

namespace lumetra::detail {

inline void ct_secret([[maybe_unused]] const void* p, [[maybe_unused]] std::size_t n) {
#if defined(LUMETRA_CT_VALGRIND)
  VALGRIND_MAKE_MEM_UNDEFINED(p, n);
#endif
}

inline void ct_public([[maybe_unused]] const void* p, [[maybe_unused]] std::size_t n) {
#if defined(LUMETRA_CT_VALGRIND)
  VALGRIND_MAKE_MEM_DEFINED(p, n);
#endif
}

// A verdict computed from secrets, declared public before it is branched on.
inline bool ct_public_bool(bool verdict) {
  ct_public(&verdict, sizeof(verdict));
  return verdict;
}

}  // namespace lumetra::detail
