#pragma once

// The state of a sort by keys, declared once; its members are defined in a
// header per phase, named beside each group below, and marked inline there as
// a member defined in its class is: the compiler's inliner weighs it.
// doc/sorting.md, "Layout".
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "platform.hpp"
#include "sort/compare.hpp"
#include "sort/keys.hpp"
#include "sort/tuning.hpp"

namespace mirrorsort {
namespace {

struct Range {
  std::size_t lo, hi, depth;
  std::size_t size() const { return hi - lo; }
};

// What a split leaves to sort: a range, the partitioning rounds it has left,
// and whether it went deeper, so that its keys must be loaded again.
struct Part {
  Range range;
  unsigned budget;
  bool fresh;
};

struct Digit;

template <typename Entry>
struct Sorter {
  Entry* lines;
  Key* keys;
  // Room for the radix passes and merges of all but the largest ranges.
  Key* scratch_keys;
  Entry* scratch_lines;
  std::size_t scratch_entries;
  // Where a range's lines are copied together (gather.hpp); of no bytes
  // inside such a copy.
  char* gather_room;
  std::size_t gather_room_bytes;
  SortTuning tuning;
  Comparer<Entry> compare;
  // Runs of equal keys waiting to be told apart by their lines, the oldest
  // at `next_tie` (quicksort.hpp); none where the lines are in cache.
  std::array<Range, sort_tuning::waiting_ties> ties = {};
  std::size_t next_tie = 0;
  bool lines_in_cache = false;

  void count(std::size_t bytes) const { compare.count(bytes); }

  std::string_view text(std::size_t i) const { return compare.text(lines[i]); }

  // A pass over a range's entries in order meets their lines scattered over
  // the input: fetches the line `prefetch_distance` entries after `i`, from
  // its byte `at`, if the range up to `hi` has it.
  void fetch_ahead(std::size_t i, std::size_t hi, std::size_t at) const {
    if (i + sort_tuning::prefetch_distance < hi) {
      __builtin_prefetch(text(i + sort_tuning::prefetch_distance).data() + at);
    }
  }

  void swap_entries(std::size_t i, std::size_t j) {
    std::swap(lines[i], lines[j]);
    std::swap(keys[i], keys[j]);
  }

  bool entry_less(Key key, Entry line, std::size_t other, std::size_t depth) const {
    return compare.keyed_less(key, line, keys[other], lines[other], depth);
  }

  // Lines and the longest common prefix of each with the one before it,
  // counted from the depth of the range being merge-sorted.
  struct Sequence {
    Entry* lines;
    Key* prefixes;
    std::size_t size;
    Sequence at(std::size_t offset, std::size_t n) const {
      return {lines + offset, prefixes + offset, n};
    }
  };

  // The driver (driver.hpp): the one recursion, and how a part is split.
  void sort_part(Part part);
  void sort_whole(Part part);
  template <typename Emit>
  bool split(const Part& part, Emit& emit);
  bool partition_pays(const Part& part) const;
  bool sized_for_narrow_split(const Range& range) const;

  // Ranges copied together (gather.hpp).
  std::size_t suffix_bytes(const Range& range) const;
  bool worth_gathering(std::size_t n, std::size_t bytes) const;
  bool sorted_gathered(Part& part);
  void sort_gathered(const Part& part);

  // A range entered at its depth (ranges.hpp).
  bool in_key_order(Range range);
  std::size_t shared_prefix(Range range) const;
  Range load_keys_past_shared_prefix(Range range);
  unsigned fresh_budget(const Range& range) const;
  void share_one_copy(std::size_t lo, std::size_t hi);
  template <typename Sort>
  void sort_past_key(std::size_t lo, std::size_t hi, std::size_t depth, Sort sort);
  template <typename Sort>
  void for_each_run_going_on(Range range, Sort sort);
  template <typename Emit>
  void emit_runs(Range range, unsigned budget, Emit& emit);

  // The quicksort, its guard and the majority split (quicksort.hpp).
  template <typename GoesBefore>
  void insertion_sort_by(Range range, GoesBefore goes_before);
  void insertion_sort(Range range);
  void insertion_sort_by_keys(Range range);
  void wait_to_break_tie(Range run);
  void break_tie(Range run);
  void break_waiting_ties();
  void sift_down(std::size_t lo, std::size_t root, std::size_t size);
  void heap_sort_by_key(Range range);
  Key median_of_three(std::size_t a, std::size_t b, std::size_t c) const;
  Key pivot(std::size_t lo, std::size_t hi) const;
  void partition(std::size_t lo, std::size_t hi, Key p, std::size_t& lt, std::size_t& gt);
  template <typename GoesFirst>
  std::size_t move_to_front(std::size_t lo, std::size_t hi, GoesFirst goes_first);
  template <typename Emit>
  void quick_split(Part part, Emit& emit);
  Key majority_candidate(Range range) const;
  template <typename Emit>
  bool majority_split(Part part, Key candidate, Emit& emit);
  void sort_guarded(Range range);

  // Radix digits and distribution (radix.hpp).
  template <typename BucketOf>
  void count_buckets(Range range, BucketOf bucket_of, std::size_t* counts) const;
  template <typename BucketOf>
  void distribute_in_place(Range range, std::span<std::size_t> next, BucketOf bucket_of);
  template <typename BucketAt>
  void distribute_through_scratch(Range range, std::span<std::size_t> next, BucketAt bucket_at);
  void bucket_starts(Range range, std::span<std::size_t> next) const;
  void fetch_if_read_soon(std::size_t lo, std::size_t hi, bool whole_key, std::size_t depth) const;
  template <typename Emit>
  void emit_buckets(Part part, std::span<const std::size_t> end, bool whole_key, Emit& emit);
  template <typename BucketOf, typename Emit>
  void distribute(Part part, BucketOf bucket_of, std::span<std::size_t> next, bool whole_key,
                  Emit& emit);
  template <typename Emit>
  void distribute_by_digits(Part part, std::span<const std::uint16_t> digits,
                            std::span<std::size_t> next, bool whole_key, Emit& emit);
  Digit digit_from(Range range, int shift, const std::size_t* counts) const;
  Key differing_bits(Range range) const;
  std::size_t sampled_values_where_keys_differ(Range range) const;
  template <typename Emit>
  void radix_split(Part part, Emit& emit);
  template <typename Emit>
  bool narrow_split(Part part, Emit& emit);

  // The LCP merge sort (lcp_merge_sort.hpp).
  void lcp_merge(Sequence a, Sequence b, Sequence out, std::size_t depth) const;
  void lcp_merge_sort(Sequence in, Sequence room, bool into_room, std::size_t depth) const;
  void merge_sort(Range range, Sequence room);
  void merge_sort_through_scratch(Range range);
};

// The room a sort by keys of up to `lines` lines at a time needs: a key for
// each, and scratch space within the tuning's limit.
template <typename Entry>
struct SortRoom {
  std::unique_ptr<Key[]> keys;
  std::size_t scratch_entries;
  std::unique_ptr<Key[]> scratch_keys;
  std::unique_ptr<Entry[]> scratch_lines;
  std::size_t gather_room_bytes;
  std::unique_ptr<char[]> gather_room;

  SortRoom(std::size_t lines, const SortTuning& tuning)
      : keys(std::make_unique_for_overwrite<Key[]>(lines)),
        scratch_entries(std::min(lines, tuning.max_scratch_lines)),
        scratch_keys(std::make_unique_for_overwrite<Key[]>(scratch_entries)),
        scratch_lines(std::make_unique_for_overwrite<Entry[]>(scratch_entries)),
        gather_room_bytes(lines < sort_tuning::min_gathered_lines ? 0 : tuning.gather_bytes),
        gather_room(std::make_unique_for_overwrite<char[]>(gather_room_bytes)) {
    // Written all over by the radix passes: sort phase alone, in 0.93 of
    // the time on the path table, 0.94 on fixed-width numbers.
    prefer_large_pages(keys.get(), lines * sizeof(Key));
    prefer_large_pages(scratch_keys.get(), scratch_entries * sizeof(Key));
    prefer_large_pages(scratch_lines.get(), scratch_entries * sizeof(Entry));
    prefer_large_pages(gather_room.get(), gather_room_bytes);  // one block read all over
  }

  Sorter<Entry> sorter(Entry* lines, SortTuning tuning, const Comparer<Entry>& compare) const {
    return {lines,           keys.get(),        scratch_keys.get(), scratch_lines.get(),
            scratch_entries, gather_room.get(), gather_room_bytes,  tuning,
            compare};
  }
};

}  // namespace
}  // namespace mirrorsort
