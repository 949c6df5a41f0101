#include "arrange.hpp"

#include "string_sort.hpp"

namespace mirrorsort {

void sort_lines(LineList& list) { sort_strings(list.lines); }

LineList arrange_lines(const LineList& list) {
  const std::vector<std::string_view>& sorted = list.lines;
  const std::size_t n = sorted.size();
  LineList arranged;
  arranged.storage = list.storage;
  arranged.lines.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    arranged.lines.push_back(i % 2 == 0 ? sorted[i] : sorted[n - 1 - i]);
  }
  return arranged;
}

}  // namespace mirrorsort
