#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace mirrorsort {

struct SortTuning {
  // Partitioning rounds allowed per range, per doubling of its size, before
  // the range falls back to heap sort.
  unsigned depth_budget_per_log2 = 2;
  // Ranges up to this many lines are radix-split through scratch space
  // (24 bytes a line); larger ones in place, so memory stays near the
  // index's own.
  std::size_t max_scratch_lines = std::size_t{1} << 19;
  // When set, gains the number of keys and lines the sort examined: its
  // work, in units of one comparison, to check bounds without a clock.
  std::size_t* work = nullptr;
};

// Sorts ascending by unsigned bytes, a proper prefix first; not stable, which
// cannot be seen since equal lines are byte-for-byte identical.
void sort_strings(std::span<std::string_view> lines, SortTuning tuning = {});

}  // namespace mirrorsort
