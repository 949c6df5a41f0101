#pragma once

// The three-way quicksort over keys, its heap-sort guard and the majority
// split. Bentley and Sedgewick, SODA 1997; Bentley and McIlroy, SP&E 1993;
// Musser, SP&E 1997; Boyer and Moore, 1991; doc/sorting.md, "Keys" and
// "Bounds".
#include <algorithm>
#include <cstddef>
#include <utility>

#include "sort/contracts.hpp"
#include "sort/keys.hpp"
#include "sort/sorter.hpp"
#include "sort/tuning.hpp"

namespace mirrorsort {
namespace {

// Whether [lo, lt) < p, [lt, gt) == p and [gt, hi) > p: a partition's
// contract.
[[maybe_unused]] bool partitioned_around(const Key* keys, std::size_t lo, std::size_t lt,
                                         std::size_t gt, std::size_t hi, Key p) {
  const auto below = [p](Key key) { return key < p; };
  const auto equal = [p](Key key) { return key == p; };
  const auto above = [p](Key key) { return key > p; };
  return lo <= lt && lt <= gt && gt <= hi && std::all_of(keys + lo, keys + lt, below) &&
         std::all_of(keys + lt, keys + gt, equal) && std::all_of(keys + gt, keys + hi, above);
}

// Sorts a range by insertion, `goes_before(key, line, j)` telling whether
// the entry of `key` and `line` belongs before the one at j.
template <typename Entry>
template <typename GoesBefore>
inline void Sorter<Entry>::insertion_sort_by(Range range, GoesBefore goes_before) {
  // Invariant: [lo, i) is in order.
  for (std::size_t i = range.lo + 1; i < range.hi; ++i) {
    const Key key = keys[i];
    const Entry line = lines[i];
    std::size_t j = i;
    for (; j > range.lo && goes_before(key, line, j - 1); --j) {
      keys[j] = keys[j - 1];
      lines[j] = lines[j - 1];
    }
    keys[j] = key;
    lines[j] = line;
  }
}

template <typename Entry>
inline void Sorter<Entry>::insertion_sort(Range range) {
  insertion_sort_by(range, [this, &range](Key key, Entry line, std::size_t j) {
    return entry_less(key, line, j, range.depth);
  });
}

// The same by keys alone, which are in cache, where a range's lines lie
// scattered over the input: each run of equal keys that goes on past them
// then waits to be told apart by its lines, which are fetched meanwhile.
// Sorted at once, the path table's pairs of lines that agree some 40 bytes
// deep each waited on two misses in turn.
template <typename Entry>
inline void Sorter<Entry>::insertion_sort_by_keys(Range range) {
  insertion_sort_by(range, [this](Key key, Entry, std::size_t j) {
    count(key_bytes);
    return key < keys[j];
  });
  for (std::size_t lo = range.lo, hi; lo < range.hi; lo = hi) {
    for (hi = lo + 1; hi < range.hi && keys[hi] == keys[lo];) ++hi;
    if (hi - lo > 1 && !ends_line(keys[lo])) wait_to_break_tie({lo, hi, range.depth});
  }
}

// Fetches the lines of a run of equal keys and holds it while
// `waiting_ties` more come; the one it displaces is told apart now.
template <typename Entry>
inline void Sorter<Entry>::wait_to_break_tie(Range run) {
  for (std::size_t i = run.lo; i < run.hi; ++i) {
    __builtin_prefetch(text(i).data() + run.depth + chunk_bytes);
  }
  const Range oldest = std::exchange(ties[next_tie], run);
  next_tie = (next_tie + 1) % ties.size();
  if (oldest.size() > 1) break_tie(oldest);
}

// Sorts a run of equal keys by their lines past the keys.
template <typename Entry>
inline void Sorter<Entry>::break_tie(Range run) {
  const std::size_t start = run.depth + chunk_bytes;
  insertion_sort_by(run, [this, start](Key, Entry line, std::size_t j) {
    return compare.less(line, lines[j], start);
  });
}

template <typename Entry>
inline void Sorter<Entry>::break_waiting_ties() {
  for (Range& run : ties) {
    if (run.size() > 1) break_tie(run);
    run = {};
  }
}

// Invariant: the subtrees of `root` are heaps (no key above its parent's);
// the entry at `root` sinks until neither child's key is greater.
template <typename Entry>
inline void Sorter<Entry>::sift_down(std::size_t lo, std::size_t root, std::size_t size) {
  for (;;) {
    std::size_t child = 2 * root + 1;
    if (child >= size) return;
    count(2 * key_bytes);
    if (child + 1 < size && keys[lo + child] < keys[lo + child + 1]) ++child;
    if (keys[lo + root] >= keys[lo + child]) return;
    swap_entries(lo + root, lo + child);
    root = child;
  }
}

// O(n log n) comparisons whatever the input, each of one key.
template <typename Entry>
inline void Sorter<Entry>::heap_sort_by_key(Range range) {
  const std::size_t n = range.size();
  for (std::size_t root = n / 2; root-- > 0;) sift_down(range.lo, root, n);
  for (std::size_t size = n; size > 1; --size) {
    swap_entries(range.lo, range.lo + size - 1);
    sift_down(range.lo, 0, size - 1);
  }
}

template <typename Entry>
inline Key Sorter<Entry>::median_of_three(std::size_t a, std::size_t b, std::size_t c) const {
  const Key x = keys[a], y = keys[b], z = keys[c];
  return std::max(std::min(x, y), std::min(std::max(x, y), z));
}

template <typename Entry>
inline Key Sorter<Entry>::pivot(std::size_t lo, std::size_t hi) const {
  const std::size_t n = hi - lo, mid = lo + n / 2, last = hi - 1;
  if (n < sort_limits::ninther) return median_of_three(lo, mid, last);
  const std::size_t step = n / 8;
  const Key x = median_of_three(lo, lo + step, lo + 2 * step);
  const Key y = median_of_three(mid - step, mid, mid + step);
  const Key z = median_of_three(last - 2 * step, last - step, last);
  return std::max(std::min(x, y), std::min(std::max(x, y), z));
}

// Afterwards [lo, lt) < p, [lt, gt) == p and [gt, hi) > p: two passes that
// never branch on a key, the first moving the keys below p to the front and
// the second those equal to it after them, each entry swapped with the
// first one not yet placed. Whether a key goes left is a coin toss on most
// ranges, and the split-end partition's loops guessed it wrong at about
// half of them: sort phase alone, random words and DNA in 0.90 of the time,
// the walk listing 0.93, the shuffled listing and the path table 0.95-0.97,
// numbers and symbols 0.95, Python sources and the repeated listing alike.
template <typename Entry>
inline void Sorter<Entry>::partition(std::size_t lo, std::size_t hi, Key p, std::size_t& lt,
                                     std::size_t& gt) {
  count((hi - lo) * key_bytes);
  lt = move_to_front(lo, hi, [p](Key key) { return key < p; });
  gt = move_to_front(lt, hi, [p](Key key) { return key == p; });
  MIRRORSORT_CONTRACT(partitioned_around(keys, lo, lt, gt, hi, p));
}

// Moves the entries of [lo, hi) whose keys `goes_first` takes to its
// front, each swapped with the first entry not yet placed, and returns
// where the others start.
template <typename Entry>
template <typename GoesFirst>
inline std::size_t Sorter<Entry>::move_to_front(std::size_t lo, std::size_t hi,
                                                GoesFirst goes_first) {
  std::size_t placed = lo;
  for (std::size_t i = lo; i < hi; ++i) {
    const Key key = keys[i];
    const Entry line = lines[i];
    const bool first = goes_first(key);
    keys[i] = keys[placed];
    lines[i] = lines[placed];
    keys[placed] = key;
    lines[placed] = line;
    placed += first;
  }
  return placed;
}

// Partitions three ways around a median key.
template <typename Entry>
template <typename Emit>
inline void Sorter<Entry>::quick_split(Part part, Emit& emit) {
  const Range& range = part.range;
  const Key p = pivot(range.lo, range.hi);
  std::size_t lt, gt;
  partition(range.lo, range.hi, p, lt, gt);
  const unsigned budget = part.budget - 1;
  emit(Part{{range.lo, lt, range.depth}, budget, false});
  emit(Part{{gt, range.hi, range.depth}, budget, false});
  // The pivot was a range's key, so the equal part has a line at least.
  if (gt - lt > 1)
    sort_past_key(lt, gt, range.depth, [&](Range r) { emit(Part{r, budget, true}); });
}

// Boyer and Moore's majority vote: the one key that may hold most of the
// range's lines.
template <typename Entry>
inline Key Sorter<Entry>::majority_candidate(Range range) const {
  count(range.size() * key_bytes);
  Key candidate = keys[range.lo];
  std::size_t lead = 0;
  for (std::size_t i = range.lo; i < range.hi; ++i) {
    if (lead == 0) candidate = keys[i];
    lead = keys[i] == candidate ? lead + 1 : lead - 1;
  }
  return candidate;
}

// Partitions three ways around `candidate` if most of the range's lines
// hold it: the others go in one pass, whatever their order, where a
// sampled pivot could be made to shed a few a round. False, moving
// nothing, when it holds no majority.
template <typename Entry>
template <typename Emit>
inline bool Sorter<Entry>::majority_split(Part part, Key candidate, Emit& emit) {
  const Range& range = part.range;
  count(range.size() * key_bytes);
  const auto holding =
      static_cast<std::size_t>(std::count(keys + range.lo, keys + range.hi, candidate));
  if (holding <= range.size() / 2) return false;
  std::size_t lt, gt;
  partition(range.lo, range.hi, candidate, lt, gt);
  emit(Part{{range.lo, lt, range.depth}, part.budget, false});
  emit(Part{{gt, range.hi, range.depth}, part.budget, false});
  sort_past_key(lt, gt, range.depth, [&](Range r) { emit(Part{r, part.budget, true}); });
  return true;
}

// The guard, for a range partitioned as often as its budget allows:
// sorted by key, O(n log n) key comparisons whatever the input, then its
// runs of equal keys merge-sorted from past the key, O(n log n + D) in
// bytes, instead of partitioned again deeper with budget to spare, which
// an input built against the pivots could make cost n log n a level.
template <typename Entry>
inline void Sorter<Entry>::sort_guarded(Range range) {
  heap_sort_by_key(range);
  // Partitioned ranges are below the radix limit, so a run fits here.
  Entry run_lines[sort_limits::radix];
  Key run_prefixes[sort_limits::radix];
  for_each_run_going_on(range, [&](Range run) {
    merge_sort(run, {run_lines, run_prefixes, run.size()});
  });
}

}  // namespace
}  // namespace mirrorsort
