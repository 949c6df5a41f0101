/*
 * Does nothing with the hint, so callers need no platform checks.
 */
#include "huge_pages.hpp"

namespace mirrorsort {

void prefer_huge_pages(const void*, std::size_t) {}

}  // namespace mirrorsort
