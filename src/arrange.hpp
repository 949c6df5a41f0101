#pragma once

#include "line_list.hpp"

namespace mirrorsort {

// Sorts ascending by unsigned byte order, a proper prefix first.
void sort_lines(LineList& list);

// Position i takes line i when i is even and line n - 1 - i when i is odd.
// Reads only `list`; the result shares its storage.
LineList arrange_lines(const LineList& list);

}  // namespace mirrorsort
