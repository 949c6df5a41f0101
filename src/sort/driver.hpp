#pragma once

// The driver: which road the input takes, and the one recursion of the sort
// by keys, which bounds the stack. doc/sorting.md, "Roads".
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "sort/blocks.hpp"
#include "sort/compare.hpp"
#include "sort/copies.hpp"
#include "sort/gather.hpp"
#include "sort/keys.hpp"
#include "sort/lcp_merge_sort.hpp"
#include "sort/lifter.hpp"
#include "sort/pair_merge.hpp"
#include "sort/quicksort.hpp"
#include "sort/radix.hpp"
#include "sort/ranges.hpp"
#include "sort/runs.hpp"
#include "sort/sorter.hpp"
#include "sort/tournament.hpp"
#include "sort/tuning.hpp"

namespace mirrorsort {
namespace {

// Splits the part into parts handed to `emit`, or sorts it whole and
// returns false.
template <typename Entry>
template <typename Emit>
inline bool Sorter<Entry>::split(const Part& part, Emit& emit) {
  const Range& range = part.range;
  if (range.size() < sort_limits::insertion) {
    if (lines_in_cache) {
      insertion_sort(range);
    } else {
      insertion_sort_by_keys(range);
    }
    return false;
  }
  if (in_key_order(range)) {
    emit_runs(range, part.budget, emit);
  } else if (range.size() >= sort_limits::radix && !partition_pays(part)) {
    radix_split(part, emit);
  } else if (part.budget == 0) {
    sort_guarded(range);
    return false;
  } else if (!sized_for_narrow_split(range) || !narrow_split(part, emit)) {
    quick_split(part, emit);
  }
  return true;
}

// Whether a range large enough for a radix pass splits as well by a
// partition, for less: where its keys take only a few values at the first
// byte on which they differ, as paths under a few directories do, a pass
// would count and distribute every line into those few buckets. Never once
// the range's partitioning budget is spent, so that the guard still bounds
// the rounds.
template <typename Entry>
inline bool Sorter<Entry>::partition_pays(const Part& part) const {
  return part.budget > 0 && part.range.size() <= sort_tuning::sparse_range_limit &&
         sampled_values_where_keys_differ(part.range) <= sort_tuning::sparse_values;
}

// Whether a range is of the sizes a narrow split is tried on: too small for
// a pass over 256 buckets, and not one that partition_pays sent here.
template <typename Entry>
inline bool Sorter<Entry>::sized_for_narrow_split(const Range& range) const {
  return range.size() >= sort_tuning::min_narrow_lines && range.size() < sort_limits::radix;
}

// The one driver: every part but the largest of a split recurses, being
// at most half its range, and the largest loops, so the stack stays
// within log2 n frames.
template <typename Entry>
inline void Sorter<Entry>::sort_part(Part part) {
  unsigned shedding_rounds = 0;
  for (;;) {
    if (part.fresh) {
      // Going deeper earns no budget back: the rounds a line has been
      // through count at every depth, so its partitioning stays within
      // O(log n) rounds in all.
      part.budget = std::min(part.budget, fresh_budget(part.range));
      if (sorted_gathered(part)) return;
    }
    Part largest{{0, 0, 0}, 0, false};
    auto keep_largest = [this, &largest](Part next) {
      if (next.range.size() > largest.range.size()) std::swap(next, largest);
      if (next.range.size() > 1) sort_part(next);
    };
    if (!split(part, keep_largest) || largest.range.size() < 2) return;
    const std::size_t before = part.range.size(), after = largest.range.size();
    shedding_rounds =
        after > before - before / sort_tuning::shedding_share ? shedding_rounds + 1 : 0;
    part = largest;
    if (shedding_rounds >= sort_tuning::shedding_rounds_limit && after <= scratch_entries) {
      return merge_sort_through_scratch(part.range);
    }
  }
}

// Sorts a part whole, the ties it left waiting told apart too.
template <typename Entry>
inline void Sorter<Entry>::sort_whole(Part part) {
  sort_part(part);
  break_waiting_ties();
}

// How many bits a line the merges of the runs cost, about: powersort makes
// about n times their entropy comparisons.
double run_entropy(const std::vector<Run>& runs, std::size_t n) {
  double bits = 0;
  for (const Run& run : runs) {
    const double share = static_cast<double>(run.end - run.start) / static_cast<double>(n);
    bits -= share * std::log2(share);
  }
  return bits;
}

template <typename Entry>
void sort_by_keys(std::span<Entry> lines, const char* base, SortTuning tuning) {
  const std::size_t n = lines.size();
  if (n < 2) return;
  const SortRoom<Entry> room(n, tuning);
  const Comparer<Entry> compare{base, tuning.work};
  // Found in input order, which reads the lines one after another, where
  // the sort would load keys that all agree and then search past them;
  // fewer shared bytes than a key's leave keys that differ, and no search.
  const std::size_t all_share = shared_by_all(lines.data(), n, compare, chunk_bytes);
  room.sorter(lines.data(), tuning, compare)
      .sort_whole({{0, n, all_share}, std::numeric_limits<unsigned>::max(), true});
}

template <typename Entry>
void sort_entries(std::span<Entry> lines, const char* base, SortTuning tuning);

// Sorts one line of each that comes more than once, then repeats each;
// false, with the lines as they were, where too many are distinct.
template <typename Entry>
bool sort_once_each(std::span<Entry> lines, const char* base, SortTuning tuning,
                    const Comparer<Entry>& compare) {
  CopyFinder<Entry> finder(lines, compare);
  if (!finder.collapse()) return false;
  const std::size_t distinct = finder.distinct;
  const CopyCounts<Entry> copies(lines.first(distinct), finder.counts.get());
  if (!copies.slots) {
    finder.put_back(lines.size());
    return false;
  }
  finder.counts.reset();
  tuning.copies = CopyRoad::never;
  sort_entries(lines.first(distinct), base, tuning);
  copies.repeat(lines, distinct);
  return true;
}

template <typename Entry>
void sort_entries(std::span<Entry> lines, const char* base, SortTuning tuning) {
  const std::size_t n = lines.size();
  const Comparer<Entry> compare{base, tuning.work};
  // Input in order, or in few runs either way, costs a pass and merges.
  const std::vector<Run> runs = rising_runs(lines, sort_limits::runs, compare);
  if (runs.empty() || (runs.size() == 1 && runs.front().end == n)) return;
  if (runs.size() <= sort_limits::runs && runs.back().end == n) {
    const double bits = run_entropy(runs, n);
    const bool few = runs.size() <= sort_tuning::max_runs_merged_in_pairs;
    const bool pairs_move_little =
        !few && tuning.overlap_share != 0 &&
        n / runs.size() >= sort_tuning::min_lines_a_run_counted &&
        merges_in_pairs_move_little<Entry>(lines, runs, n / tuning.overlap_share, compare);
    if (sizeof(Entry) <= sizeof(Key) && !few && !pairs_move_little &&
        bits <= tuning.max_tournament_bits) {
      return merge_all(lines, runs, compare);
    }
    if (pairs_move_little || bits <= tuning.max_merge_bits) {
      const auto room = std::make_unique_for_overwrite<Entry[]>(n / 2);
      return Merger<Entry>{lines.data(), room.get(), compare}.merge_runs(runs, n);
    }
  }
  // With 8-byte entries, whose counts take 12 bytes: counted in 32 bits.
  if constexpr (sizeof(Entry) <= sizeof(Key)) {
    const bool countable = std::uint64_t{n} < (std::uint64_t{1} << 32);
    if (countable && tuning.copies != CopyRoad::never &&
        (tuning.copies == CopyRoad::always || copies_worth_collapsing<Entry>(lines, compare)) &&
        sort_once_each(lines, base, tuning, compare)) {
      return;
    }
  }
  if (tuning.misplaced_share != 0) {
    std::vector<Entry> lifted;
    lifted.reserve(n / tuning.misplaced_share);
    if (lift_misplaced(lines, n / tuning.misplaced_share, lifted, compare)) {
      sort_entries<Entry>(lifted, base, tuning);
      return merge_back<Entry>(lines, lifted, compare);
    }
  }
  if (sizeof(Entry) <= sizeof(Key) && tuning.block_lines != 0 &&
      n >= sort_tuning::min_blocks * tuning.block_lines &&
      neighbours_share_more<Entry>(lines, tuning.min_neighbour_gain, compare)) {
    return sort_in_blocks(lines, tuning, compare);
  }
  sort_by_keys(lines, base, tuning);
}

}  // namespace
}  // namespace mirrorsort
