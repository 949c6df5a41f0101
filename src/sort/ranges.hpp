#pragma once

// Entering a range at its depth: its keys loaded past what all its lines
// share, its order checked, its runs of equal keys handed deeper.
// doc/sorting.md, "Keys" and "Bounds".
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "sort/keys.hpp"
#include "sort/sorter.hpp"
#include "sort/tuning.hpp"

namespace mirrorsort {
namespace {

// Sorted input is common: a range already in order (or in reverse) by its
// keys needs no partitioning, only its runs of equal keys sorted deeper.
template <typename Entry>
inline bool Sorter<Entry>::in_key_order(Range range) {
  const std::size_t lo = range.lo, hi = range.hi;
  std::size_t i = lo + 1;
  while (i < hi && keys[i - 1] <= keys[i]) ++i;
  count((i - lo) * key_bytes);
  if (i == hi) return true;
  if (i != lo + 1) return false;
  while (i < hi && keys[i - 1] >= keys[i]) ++i;
  count((i - lo) * key_bytes);
  if (i < hi) return false;
  std::reverse(lines + lo, lines + hi);
  std::reverse(keys + lo, keys + hi);
  return true;
}

// All lines of the range agree on the key at its depth and go on past it:
// how many bytes from the depth they all share. Windows of doubling width
// are compared with the first line, each only while every line agrees
// over the last; in the window where some line leaves, the lines compared
// so far cost at most the bytes already known shared.
template <typename Entry>
inline std::size_t Sorter<Entry>::shared_prefix(Range range) const {
  const std::string_view first = suffix(text(range.lo), range.depth);
  std::size_t shared = chunk_bytes;
  for (std::size_t window = sort_tuning::first_window;; window *= 2) {
    std::size_t agreed = std::min(window, first.size() - shared);
    for (std::size_t i = range.lo + 1; i < range.hi && agreed > 0; ++i) {
      fetch_ahead(i, range.hi, range.depth + shared);
      const std::string_view line = suffix(text(i), range.depth);
      const std::size_t n = std::min(agreed, line.size() - shared);
      // Most lines agree over the whole window: the library's memcmp
      // says so fastest, and only a window that differs is searched.
      const char* a = first.data() + shared;
      const char* b = line.data() + shared;
      agreed = std::memcmp(a, b, n) == 0 ? n : agreeing_bytes(a, b, n);
      count(examined(agreed, n));
    }
    shared += agreed;
    if (agreed < window) return shared;
  }
}

// Lines in the range agree up to its depth: load the keys of the bytes
// that follow, and when all the lines share a whole key's worth or more,
// skip what they share and load again from there.
template <typename Entry>
inline Range Sorter<Entry>::load_keys_past_shared_prefix(Range range) {
  count(range.size() * key_bytes);
  bool all_equal = true;
  for (std::size_t i = range.lo; i < range.hi; ++i) {
    // Entries lie in sorted-so-far order, their lines scattered over the input.
    fetch_ahead(i, range.hi, range.depth);
    keys[i] = key_at(text(i), range.depth);
    all_equal = all_equal && keys[i] == keys[range.lo];
  }
  if (!all_equal || ends_line(keys[range.lo])) return range;
  range.depth += shared_prefix(range);
  count(range.size() * key_bytes);
  for (std::size_t i = range.lo; i < range.hi; ++i) keys[i] = key_at(text(i), range.depth);
  return range;
}

template <typename Entry>
inline unsigned Sorter<Entry>::fresh_budget(const Range& range) const {
  return tuning.depth_budget_per_log2 * static_cast<unsigned>(std::bit_width(range.size()));
}

// Entries of lines found identical all point at the first of them, so
// that writing them reads one place, not lines scattered over the input.
template <typename Entry>
inline void Sorter<Entry>::share_one_copy(std::size_t lo, std::size_t hi) {
  std::fill(lines + lo + 1, lines + hi, lines[lo]);
}

// Lines of one key, two or more: handed to `sort` from the next depth if
// they go on past it, else identical. Two or three lines wait to be told
// apart by their lines instead, as a tie in insertion sort does: going
// deeper would load their keys and measure what they share first.
template <typename Entry>
template <typename Sort>
inline void Sorter<Entry>::sort_past_key(std::size_t lo, std::size_t hi, std::size_t depth,
                                         Sort sort) {
  if (!ends_line(keys[lo])) {
    if (hi - lo < sort_tuning::deeper_lines && !lines_in_cache) {
      return wait_to_break_tie({lo, hi, depth});
    }
    return sort(Range{lo, hi, depth + chunk_bytes});
  }
  share_one_copy(lo, hi);
}

// Each run of two or more equal keys, in a range in key order, to
// sort_past_key.
template <typename Entry>
template <typename Sort>
inline void Sorter<Entry>::for_each_run_going_on(Range range, Sort sort) {
  for (std::size_t start = range.lo; start < range.hi;) {
    std::size_t end = start + 1;
    while (end < range.hi && keys[end] == keys[start]) ++end;
    if (end - start > 1) sort_past_key(start, end, range.depth, sort);
    start = end;
  }
  count(range.size() * key_bytes);
}

// Runs of equal keys that go on past the key, each to sort deeper with
// what is left of `budget`.
template <typename Entry>
template <typename Emit>
inline void Sorter<Entry>::emit_runs(Range range, unsigned budget, Emit& emit) {
  for_each_run_going_on(range, [&](Range run) { emit(Part{run, budget, true}); });
}

}  // namespace
}  // namespace mirrorsort
