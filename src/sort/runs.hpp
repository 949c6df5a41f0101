#pragma once

// Natural runs, found in one pass, and powersort's order of merging them.
// Munro and Wild, ESA 2018; doc/sorting.md, "Runs".
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sort/compare.hpp"
#include "sort/contracts.hpp"
#include "sort/gallop.hpp"
#include "sort/keys.hpp"

namespace mirrorsort {
namespace {

// A natural run of the input, once every run rises.
struct Run {
  std::size_t start, end;
};

// Where the run from `start` ends: the first line that does not keep
// `in_order` with the one before it. Each line's key is loaded once.
template <typename Entry, typename InOrder>
std::size_t run_end(std::span<const Entry> lines, const Comparer<Entry>& compare, std::size_t start,
                    InOrder in_order) {
  std::size_t end = start + 1;
  for (Key before = compare.head_key_of(lines[start]); end < lines.size(); ++end) {
    const Key key = compare.head_key_of(lines[end]);
    if (!in_order(before, lines[end - 1], key, lines[end])) break;
    before = key;
  }
  return end;
}

// The natural runs from the start, at most `limit` + 1 of them: rising ones
// (no line less than the one before) and falling ones (no line greater),
// which are reversed in place, so that every run rises.
template <typename Entry>
std::vector<Run> rising_runs(std::span<Entry> lines, std::size_t limit,
                             const Comparer<Entry>& compare) {
  const std::size_t n = lines.size();
  std::vector<Run> runs;
  for (std::size_t start = 0; start < n && runs.size() <= limit;) {
    std::size_t end;
    if (start + 1 < n && compare.less(lines[start + 1], lines[start])) {
      end = run_end<Entry>(lines, compare, start, [&](Key before, Entry a, Key key, Entry b) {
        return !compare.keyed_less(before, a, key, b);
      });
      std::reverse(lines.begin() + start, lines.begin() + end);
    } else {
      end = run_end<Entry>(lines, compare, start, [&](Key before, Entry a, Key key, Entry b) {
        return !compare.keyed_less(key, b, before, a);
      });
    }
    MIRRORSORT_CONTRACT(rises(lines.data() + start, lines.data() + end, compare));
    runs.push_back({start, end});
    start = end;
  }
  return runs;
}

// The depth in a balanced merge tree of the whole input at which the
// boundary between two adjacent runs lies: the first binary digit on which
// the runs' midpoints, as fractions of n, differ: powersort's node power,
// at most the bits of n.
[[maybe_unused]] unsigned boundary_power(Run left, Run right, std::size_t n) {
  MIRRORSORT_CONTRACT(left.start < left.end && left.end == right.start && right.start < right.end &&
                      right.end <= n);
  // Doubled midpoints over a doubled n, so that they stay whole numbers.
  std::uint64_t a = left.start + left.end, b = right.start + right.end;
  const std::uint64_t whole = 2 * std::uint64_t{n};
  for (unsigned power = 1;; ++power) {
    MIRRORSORT_CONTRACT(power <= static_cast<unsigned>(std::bit_width(n)));
    a *= 2;
    b *= 2;
    if ((a >= whole) != (b >= whole)) return power;
    if (a >= whole) {
      a -= whole;
      b -= whole;
    }
  }
}

// The lines that merging adjacent runs [lo, mid) and [mid, hi) moves: those
// of the left run greater than the right's first, and those of the right
// less than the left's last; the others are in place already. Empty, at
// mid, where the runs do not overlap. Found from mid outwards, so that a
// small overlap costs few comparisons however long the runs.
template <typename Entry>
Run overlap_of(const Entry* lines, std::size_t lo, std::size_t mid, std::size_t hi,
               const Comparer<Entry>& compare) {
  const std::size_t above = leading(
      mid - lo, [&](std::size_t t) { return compare.less(lines[mid], lines[mid - 1 - t]); });
  if (above == 0) return {mid, mid};
  const std::size_t below = leading(
      hi - mid, [&](std::size_t t) { return compare.less(lines[mid + t], lines[mid - 1]); });
  return {mid - above, mid + below};
}

// Whether merges two at a time, in any order, would move at most `cap`
// lines in all, as where sorted files joined end to end overlap only at
// their ends, where merging all at once passes over every line. They would
// where each run lies at or above all the runs before the one next to it:
// then a merge moves only lines of the two runs about its cut, which
// merging those two alone would move, at whatever level of the merge tree.
// A few comparisons of whole lines a run.
template <typename Entry>
bool merges_in_pairs_move_little(std::span<const Entry> lines, const std::vector<Run>& runs,
                                 std::size_t cap, const Comparer<Entry>& compare) {
  std::size_t moved = 0;
  std::size_t highest = 0;  // the greatest last line of the runs before run r - 1
  for (std::size_t r = 1; r < runs.size() && moved <= cap; ++r) {
    if (r >= 2) {
      const std::size_t last = runs[r - 2].end - 1;
      if (r == 2 || compare.less(lines[highest], lines[last])) highest = last;
      if (compare.less(lines[runs[r].start], lines[highest])) return false;
    }
    const Run overlap =
        overlap_of(lines.data(), runs[r - 1].start, runs[r].start, runs[r].end, compare);
    moved += overlap.end - overlap.start;
  }
  return moved <= cap;
}

}  // namespace
}  // namespace mirrorsort
