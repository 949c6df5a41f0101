#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "line_list.hpp"

namespace mirrorsort {

// Sizes at which the sort changes its method, named for the tests that
// straddle them.
namespace sort_limits {
// Ranges smaller than this finish by insertion sort.
inline constexpr std::size_t insertion = 16;
// From this size on a range's pivot is a median of three medians of three.
inline constexpr std::size_t ninther = 128;
// From this size on a range is split by a radix pass over one key byte.
inline constexpr std::size_t radix = 256;
// Natural runs are looked for up to this many; more are too many to merge.
inline constexpr std::size_t runs = 4096;
}  // namespace sort_limits

struct SortTuning {
  // Partitioning rounds allowed per range, per doubling of its size, before
  // the range falls back to heap sort.
  unsigned depth_budget_per_log2 = 2;
  // Ranges up to this many lines are radix-split, and merge-sorted when
  // their lines agree deep into them, through scratch space (24 bytes a
  // line); larger ones are split in place, so memory stays near the
  // index's own.
  std::size_t max_scratch_lines = std::size_t{1} << 19;
  // Input in natural runs, rising or falling, is merged instead of sorted
  // when the runs' entropy, the bits a line their merges cost, is at most
  // this: 3 for 8 runs of one size. Merging measured faster than sorting
  // up to 4 to 8 runs of short lines.
  double max_merge_bits = 3;
  // Runs of 64 lines or more on average, each at or above all the runs
  // before its neighbour, are merged two at a time, however many (up to
  // sort_limits::runs) and whatever their entropy, where merging each with
  // the next would move at most one line in this many, as where sorted
  // files joined end to end overlap only at their ends: those merges move
  // only the lines that overlap, where merging all at once passes over
  // every line and sorting sorts them all. 0 never.
  std::size_t overlap_share = 8;
  // Where entries are 8 bytes, other runs, four or more, are merged all at
  // once, in one pass, when their entropy is at most this: 8 for 256 runs
  // of one size. Measured faster than sorting up to 256 to 1024 runs of
  // short lines.
  double max_tournament_bits = 8;
  // Sorted input with at most one line in this many out of place has those
  // lines lifted out, sorted and merged back; 0 never lifts.
  std::size_t misplaced_share = 32;
  // When set, gains the number of bytes the sort examined, a key or a
  // cached number counting 8: its work, to check bounds without a clock.
  std::size_t* work = nullptr;
};

// Sorts ascending by unsigned bytes, a proper prefix first; not stable, which
// cannot be seen since equal lines are byte-for-byte identical.
void sort_strings(std::span<std::string_view> lines, SortTuning tuning = {});

// The same order, for lines held as spans of the text at `base`.
void sort_spans(const char* base, std::span<LineSpan> lines, SortTuning tuning = {});

}  // namespace mirrorsort
