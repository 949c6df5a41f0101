// Sorting lines by their bytes: runs merged, a few misplaced lines lifted
// out, everything else sorted by an introspective multikey quicksort over
// cached keys. doc/sorting.md tells the design; the parts are the headers of
// src/sort/, all in this one translation unit so that they inline together.
#include "string_sort.hpp"

#include "sort/driver.hpp"

namespace mirrorsort {

void sort_strings(std::span<std::string_view> lines, SortTuning tuning) {
  sort_entries(lines, nullptr, tuning);
}

void sort_spans(const char* base, std::span<LineSpan> lines, SortTuning tuning) {
  sort_entries(lines, base, tuning);
}

}  // namespace mirrorsort
