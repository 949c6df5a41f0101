// An introspective multikey quicksort over cached keys.
//
// Every line has an 8-byte key: the next 7 bytes of the line from the range's
// depth, big-endian, zero-padded, and in the low byte how many of them are
// real (7 meaning "7 or more"). Comparing two keys as integers is exactly the
// byte order over that chunk, a proper prefix first, so most comparisons touch
// neither the lines nor memcmp. A range is partitioned three ways around a
// median key (Bentley and Sedgewick's multikey quicksort); the equal part
// moves 7 bytes deeper, so a prefix shared by many lines is read once, not at
// every comparison. Introsort's guards bound the worst case: each range gets a
// budget of about 2 log2 n partitioning rounds, after which it is heap-sorted
// by full comparison (O(n log n)); short ranges finish by insertion sort; the
// two smaller parts recurse and the largest loops, so the stack stays within
// log2 n frames.
#include "string_sort.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

namespace mirrorsort {
namespace {

using Key = std::uint64_t;

constexpr std::size_t chunk_bytes = 7;
constexpr Key length_mask = 0xff;
constexpr Key goes_on = chunk_bytes;  // the low byte of a key that does not end its line
// Below this size insertion sort beats partitioning on the benchmark's words.
constexpr std::size_t insertion_limit = 16;
// Above this size the pivot is a median of three medians of three.
constexpr std::size_t ninther_limit = 128;

Key big_endian(Key word) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(word);
  return word;
}

Key key_at(std::string_view line, std::size_t depth) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data()) + depth;
  const std::size_t left = line.size() - depth;
  if (left > chunk_bytes) {
    Key word;
    std::memcpy(&word, bytes, sizeof word);
    return (big_endian(word) & ~length_mask) | goes_on;
  }
  Key key = left;
  for (std::size_t i = 0; i < left; ++i) key |= Key{bytes[i]} << (56 - 8 * i);
  return key;
}

bool ends_line(Key key) { return (key & length_mask) != goes_on; }

std::string_view from(std::string_view line, std::size_t depth) {
  return {line.data() + depth, line.size() - depth};
}

// How many leading bytes of a and b agree, looking at no more than n.
std::size_t agreeing_bytes(const char* a, const char* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + sizeof(Key) <= n; i += sizeof(Key)) {
    Key x, y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    if (x != y) return i + static_cast<std::size_t>(std::countl_zero(big_endian(x ^ y)) / 8);
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

struct Range {
  std::size_t lo, hi, depth;
  std::size_t size() const { return hi - lo; }
};

struct Sorter {
  std::string_view* lines;
  Key* keys;
  SortTuning tuning;

  void swap_entries(std::size_t i, std::size_t j) {
    std::swap(lines[i], lines[j]);
    std::swap(keys[i], keys[j]);
  }

  void swap_blocks(std::size_t i, std::size_t j, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) swap_entries(i + k, j + k);
  }

  bool entry_less(Key key, std::string_view line, std::size_t other, std::size_t depth) const {
    if (key != keys[other]) return key < keys[other];
    return !ends_line(key) && from(line, depth + chunk_bytes) < from(lines[other], depth + chunk_bytes);
  }

  void insertion_sort(std::size_t lo, std::size_t hi, std::size_t depth) {
    for (std::size_t i = lo + 1; i < hi; ++i) {
      const Key key = keys[i];
      const std::string_view line = lines[i];
      std::size_t j = i;
      for (; j > lo && entry_less(key, line, j - 1, depth); --j) {
        keys[j] = keys[j - 1];
        lines[j] = lines[j - 1];
      }
      keys[j] = key;
      lines[j] = line;
    }
  }

  // The guard: O(n log n) whatever the input. Keys are not needed afterwards.
  void heap_sort(std::size_t lo, std::size_t hi, std::size_t depth) {
    const auto less = [depth](std::string_view a, std::string_view b) {
      return from(a, depth) < from(b, depth);
    };
    std::make_heap(lines + lo, lines + hi, less);
    std::sort_heap(lines + lo, lines + hi, less);
  }

  Key median_of_three(std::size_t a, std::size_t b, std::size_t c) const {
    const Key x = keys[a], y = keys[b], z = keys[c];
    return std::max(std::min(x, y), std::min(std::max(x, y), z));
  }

  Key pivot(std::size_t lo, std::size_t hi) const {
    const std::size_t n = hi - lo, mid = lo + n / 2, last = hi - 1;
    if (n < ninther_limit) return median_of_three(lo, mid, last);
    const std::size_t step = n / 8;
    const Key x = median_of_three(lo, lo + step, lo + 2 * step);
    const Key y = median_of_three(mid - step, mid, mid + step);
    const Key z = median_of_three(last - 2 * step, last - step, last);
    return std::max(std::min(x, y), std::min(std::max(x, y), z));
  }

  // Bentley and McIlroy's split-end partition. Afterwards [lo, lt) < p,
  // [lt, gt) == p and [gt, hi) > p.
  void partition(std::size_t lo, std::size_t hi, Key p, std::size_t& lt, std::size_t& gt) {
    std::size_t a = lo, b = lo, c = hi, d = hi;  // c and d are one past, to stay unsigned
    for (;;) {
      for (; b < c && keys[b] <= p; ++b) {
        if (keys[b] == p) swap_entries(a++, b);
      }
      for (; b < c && keys[c - 1] >= p; --c) {
        if (keys[c - 1] == p) swap_entries(c - 1, --d);
      }
      if (b >= c) break;
      swap_entries(b++, --c);
    }
    const std::size_t left_equal = a - lo, less = b - a;
    const std::size_t greater = d - c, right_equal = hi - d;
    const std::size_t left_moves = std::min(left_equal, less);
    swap_blocks(lo, b - left_moves, left_moves);
    const std::size_t right_moves = std::min(greater, right_equal);
    swap_blocks(b, hi - right_moves, right_moves);
    lt = lo + less;
    gt = hi - greater;
  }

  // Sorted input is common: a range already in order (or in reverse) by its
  // keys needs no partitioning, only its runs of equal keys sorted deeper.
  bool in_key_order(std::size_t lo, std::size_t hi) {
    std::size_t i = lo + 1;
    while (i < hi && keys[i - 1] <= keys[i]) ++i;
    if (i == hi) return true;
    if (i != lo + 1) return false;
    while (i < hi && keys[i - 1] >= keys[i]) ++i;
    if (i < hi) return false;
    std::reverse(lines + lo, lines + hi);
    std::reverse(keys + lo, keys + hi);
    return true;
  }

  // Sorts every run of equal keys that goes on past the chunk, except the
  // longest, which is returned (empty when there is none) for the caller to
  // loop on, so that a run as long as its range costs no stack.
  Range sort_runs_but_longest(std::size_t lo, std::size_t hi, std::size_t depth) {
    Range longest{0, 0, depth + chunk_bytes};
    for (std::size_t start = lo; start < hi;) {
      std::size_t end = start + 1;
      while (end < hi && keys[end] == keys[start]) ++end;
      if (end - start > 1 && !ends_line(keys[start])) {
        Range run{start, end, depth + chunk_bytes};
        if (run.size() > longest.size()) std::swap(run, longest);
        if (run.size() > 1) descend(run);
      }
      start = end;
    }
    return longest;
  }

  std::size_t shared_prefix(std::size_t lo, std::size_t hi, std::size_t depth) const {
    const std::string_view first = from(lines[lo], depth);
    std::size_t shared = first.size();
    for (std::size_t i = lo + 1; i < hi && shared > 0; ++i) {
      const std::string_view line = from(lines[i], depth);
      shared = agreeing_bytes(first.data(), line.data(), std::min(shared, line.size()));
    }
    return shared;
  }

  // Lines in the range agree up to its depth: skip what else they all share
  // and load the keys of the bytes that follow.
  Range enter(Range range) {
    if (range.size() >= insertion_limit) range.depth += shared_prefix(range.lo, range.hi, range.depth);
    for (std::size_t i = range.lo; i < range.hi; ++i) keys[i] = key_at(lines[i], range.depth);
    return range;
  }

  unsigned fresh_budget(const Range& range) const {
    return tuning.depth_budget_per_log2 * static_cast<unsigned>(std::bit_width(range.size()));
  }

  void descend(Range range) {
    range = enter(range);
    sort_range(range, fresh_budget(range));
  }

  // Keys in the range hold its bytes from the range's depth.
  void sort_range(Range range, unsigned budget) {
    for (;;) {
      auto [lo, hi, depth] = range;
      if (range.size() < insertion_limit) return insertion_sort(lo, hi, depth);
      Range next{0, 0, depth + chunk_bytes};
      if (in_key_order(lo, hi)) {
        next = sort_runs_but_longest(lo, hi, depth);
      } else if (budget == 0) {
        return heap_sort(lo, hi, depth);
      } else {
        --budget;
        const Key p = pivot(lo, hi);
        std::size_t lt, gt;
        partition(lo, hi, p, lt, gt);
        const Range less{lo, lt, depth}, greater{gt, hi, depth};
        const Range equal{lt, gt, depth + chunk_bytes};
        const bool equal_is_done = ends_line(p);  // its lines are identical
        // Recurse into the two smaller parts and loop on the largest.
        const Range* largest = &less;
        if (greater.size() > largest->size()) largest = &greater;
        if (equal.size() > largest->size()) largest = &equal;
        if (largest != &less) sort_range(less, budget);
        if (largest != &greater) sort_range(greater, budget);
        if (largest != &equal && !equal_is_done && equal.size() > 1) descend(equal);
        if (largest != &equal) {
          range = *largest;
          continue;
        }
        if (equal_is_done) return;
        next = equal;
      }
      if (next.size() < 2) return;
      range = enter(next);
      budget = fresh_budget(range);
    }
  }
};

}  // namespace

void sort_strings(std::span<std::string_view> lines, SortTuning tuning) {
  if (lines.size() < 2) return;
  const auto keys = std::make_unique_for_overwrite<Key[]>(lines.size());
  Sorter{lines.data(), keys.get(), tuning}.descend({0, lines.size(), 0});
}

}  // namespace mirrorsort
