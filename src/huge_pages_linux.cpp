#include <sys/mman.h>

#include <cstdint>

#include "huge_pages.hpp"

namespace mirrorsort {

void prefer_huge_pages(const void* start, std::size_t size) {
  constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
  // Smaller allocations would gain little and may share pages with others.
  if (size < 4 * huge_page) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(start) + huge_page - 1) & ~(huge_page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(start) + size) & ~(huge_page - 1);
  if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace mirrorsort
