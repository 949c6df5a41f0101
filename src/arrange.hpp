#pragma once

#include "line_list.hpp"

namespace mirrorsort {

// Sorts ascending by unsigned byte order, a proper prefix first.
void sort_lines(LineList& list);

// Rearranges the list in place so that position i holds what was line i
// when i is even and line n - 1 - i when i is odd.
void arrange_lines(LineList& list);

}  // namespace mirrorsort
