#pragma once

#include <cstddef>

namespace mirrorsort {

// Asks the system to back a large, not yet touched allocation with huge
// pages where it can: first touching fresh memory page by page costs more
// than sorting it. Only a hint; nothing changes where it is not honoured.
void prefer_huge_pages(const void* start, std::size_t size);

}  // namespace mirrorsort
