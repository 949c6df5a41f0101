#include "arrange.hpp"

#include <span>
#include <utility>

#include "string_sort.hpp"

namespace mirrorsort {

void sort_lines(LineList& list) {
  if (list.base != nullptr) return sort_spans(list.base, list.spans);
  sort_strings(list.lines);
}

namespace {

// In place, without a second list. For an even n, n - 1 - i is even for every
// odd i, and even positions are never written, so each odd position copies a
// line that is still where the sort put it. For an odd n, n - 1 - i is odd
// too: the odd positions pair up and swap (the middle one, if odd, stays), as
// overwriting them in increasing i would read a position already written.
template <typename Line>
void arrange(std::span<Line> lines) {
  const std::size_t n = lines.size();
  if (n % 2 == 0) {
    for (std::size_t i = 1; i < n; i += 2) lines[i] = lines[n - 1 - i];
    return;
  }
  // Each pair once: i before its mirror n - 1 - i, that is 2i + 1 < n.
  for (std::size_t i = 1; 2 * i + 1 < n; i += 2) std::swap(lines[i], lines[n - 1 - i]);
}

}  // namespace

void arrange_lines(LineList& list) {
  if (list.base != nullptr) return arrange(std::span<LineSpan>(list.spans));
  arrange(std::span<std::string_view>(list.lines));
}

}  // namespace mirrorsort
