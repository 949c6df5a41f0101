#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "line_list.hpp"
#include "sort/tuning.hpp"

namespace mirrorsort {

// Sorts ascending by unsigned bytes, a proper prefix first; not stable, which
// cannot be seen since equal lines are byte-for-byte identical.
void sort_strings(std::span<std::string_view> lines, SortTuning tuning = {});

// The same order, for lines held as spans of the text at `base`.
void sort_spans(const char* base, std::span<LineSpan> lines, SortTuning tuning = {});

}  // namespace mirrorsort
