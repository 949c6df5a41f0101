#pragma once

// What the sort's order and work tests share: the sort run on copies of a
// list, held either way the filter holds lines, and the reference order.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "shapes.hpp"
#include "string_sort.hpp"

namespace mirrorsort::testing {

using shapes::Lines;

// The two ways the filter holds lines: spans of the one piece the input
// lies in, or views where it lies in several.
enum class Held { as_spans, as_views };

// Sorts copies of the lines, held as `held`.
inline Lines sorted_by(const Lines& input, SortTuning tuning, Held held = Held::as_spans) {
  if (held == Held::as_views) {
    std::vector<std::string_view> views(input.begin(), input.end());
    sort_strings(views, tuning);
    return {views.begin(), views.end()};
  }
  std::string text;
  std::vector<LineSpan> spans;
  for (const std::string& line : input) {
    spans.push_back(
        {static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(line.size())});
    text += line;
  }
  sort_spans(text.data(), spans, tuning);
  Lines sorted;
  for (const LineSpan line : spans) sorted.emplace_back(line_text(line, text.data()));
  return sorted;
}

inline Lines reference_sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

inline std::string tuning_name(const SortTuning& tuning) {
  return "depth budget " + std::to_string(tuning.depth_budget_per_log2) + ", scratch " +
         std::to_string(tuning.max_scratch_lines) + ", merge bits " +
         std::to_string(tuning.max_merge_bits) + ", tournament bits " +
         std::to_string(tuning.max_tournament_bits) + ", overlap share " +
         std::to_string(tuning.overlap_share) + ", misplaced share " +
         std::to_string(tuning.misplaced_share) + ", blocks " + std::to_string(tuning.block_lines) +
         " of " + std::to_string(tuning.piece_lines) + ", gain " +
         std::to_string(tuning.min_neighbour_gain) + ", gather " +
         std::to_string(tuning.gather_bytes) + ", copies " +
         (tuning.copies == CopyRoad::always  ? "always"
          : tuning.copies == CopyRoad::never ? "never"
                                             : "where sampled");
}

inline std::size_t common_prefix_of(const std::string& a, const std::string& b) {
  return static_cast<std::size_t>(
      std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first -
      a.begin());
}

// The bytes each line needs to be told apart from all the others (its
// distinguishing prefix), summed: what any string sort must examine.
inline double distinguishing_bytes(const Lines& sorted) {
  double total = 0;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    std::size_t shared = 0;
    if (i > 0) shared = common_prefix_of(sorted[i - 1], sorted[i]);
    if (i + 1 < sorted.size())
      shared = std::max(shared, common_prefix_of(sorted[i], sorted[i + 1]));
    total += static_cast<double>(std::min(sorted[i].size(), shared + 1));
  }
  return total;
}

// A bound on bits that every input meets: merge whatever the runs.
constexpr double always = 1e9;

// A named input, for tables of parameterised tests.
struct Shape {
  const char* name;
  std::function<Lines()> make;
};

inline void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.name; }

}  // namespace mirrorsort::testing
