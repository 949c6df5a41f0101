#pragma once

// The sort's stated contracts, checked where CMake defines
// MIRRORSORT_CHECK_CONTRACTS (the sanitizer and fuzz builds) and compiled out
// of every other build, which pays nothing for them. doc/sorting.md, "Work".
#include <cstdio>
#include <cstdlib>

namespace mirrorsort {

#ifdef MIRRORSORT_CHECK_CONTRACTS
inline constexpr bool contracts_checked = true;
#else
inline constexpr bool contracts_checked = false;
#endif

[[noreturn]] inline void contract_broken(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "mirrorsort: sort contract broken: %s at %s:%d\n", condition, file, line);
  std::abort();
}

}  // namespace mirrorsort

// Aborts with the condition and its place when it is false; unchecked, the
// condition is not evaluated, only compiled.
#ifdef MIRRORSORT_CHECK_CONTRACTS
#define MIRRORSORT_CONTRACT(condition) \
  ((condition) ? void(0) : ::mirrorsort::contract_broken(#condition, __FILE__, __LINE__))
#else
#define MIRRORSORT_CONTRACT(condition) static_cast<void>(sizeof(condition))
#endif
