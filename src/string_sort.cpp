// An introspective multikey quicksort over cached keys.
//
// Every line has an 8-byte key: the next 7 bytes of the line from the range's
// depth, big-endian, zero-padded, and in the low byte how many of them are
// real (7 meaning "7 or more"). Comparing two keys as integers is exactly the
// byte order over that chunk, a proper prefix first, so most comparisons touch
// neither the lines nor memcmp. A range is partitioned three ways around a
// median key (Bentley and Sedgewick's multikey quicksort); the equal part
// moves 7 bytes deeper, past whatever all its lines share, so a common prefix
// is read once, not at every comparison. Large ranges are split instead by a
// radix pass over the first key byte on which they differ: linear, and no
// comparisons. A range already in order, or in reverse, is seen in one pass.
// Introsort's guards bound the worst case: each range gets a budget of about
// 2 log2 n partitioning rounds, after which it is heap-sorted by full
// comparison (O(n log n)); short ranges finish by insertion sort; the smaller
// parts recurse and the largest loops, so the stack stays within log2 n
// frames.
#include "string_sort.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

namespace mirrorsort {
namespace {

using Key = std::uint64_t;

constexpr std::size_t chunk_bytes = 7;
constexpr Key length_mask = 0xff;
constexpr Key goes_on = chunk_bytes;  // the low byte of a key that does not end its line
// Below this size ranges finish by insertion sort; 8 to 32 measured alike on
// the benchmark's words, binary and URLs.
constexpr std::size_t insertion_limit = 16;
// From this size on a range is split by a radix pass over one key byte,
// which needs no comparisons and moves each entry about once; 256 measured
// fastest of 64 to 4096 on the benchmark's words and logs.
constexpr std::size_t radix_limit = 256;
constexpr std::size_t prefetch_distance = 16;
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
  // Room for the radix passes of all but the largest ranges.
  Key* scratch_keys;
  std::string_view* scratch_lines;
  std::size_t scratch_entries;
  SortTuning tuning;

  void count(std::size_t examined) const {
    if (tuning.work != nullptr) *tuning.work += examined;
  }

  void swap_entries(std::size_t i, std::size_t j) {
    std::swap(lines[i], lines[j]);
    std::swap(keys[i], keys[j]);
  }

  void swap_blocks(std::size_t i, std::size_t j, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) swap_entries(i + k, j + k);
  }

  bool entry_less(Key key, std::string_view line, std::size_t other, std::size_t depth) const {
    if (key != keys[other]) return key < keys[other];
    return !ends_line(key) &&
           from(line, depth + chunk_bytes) < from(lines[other], depth + chunk_bytes);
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
      count(i - j + 1);
    }
  }

  // The guard: O(n log n) whatever the input. Keys are not needed afterwards.
  void heap_sort(std::size_t lo, std::size_t hi, std::size_t depth) {
    const auto less = [this, depth](std::string_view a, std::string_view b) {
      count(1);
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
    count(hi - lo);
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
    count(i - lo);
    if (i == hi) return true;
    if (i != lo + 1) return false;
    while (i < hi && keys[i - 1] >= keys[i]) ++i;
    count(i - lo);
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

  // Lines in the range agree up to its depth: load the keys of the bytes
  // that follow, and when all the lines share a whole key's worth or more,
  // skip what they share and load again from there.
  Range enter(Range range) {
    count(range.size());
    const std::string_view first = from(lines[range.lo], range.depth);
    std::size_t shared = first.size();
    for (std::size_t i = range.lo; i < range.hi; ++i) {
      // Entries lie in sorted-so-far order, their lines scattered over the input.
      if (i + prefetch_distance < range.hi) {
        __builtin_prefetch(lines[i + prefetch_distance].data() + range.depth);
      }
      const std::string_view line = from(lines[i], range.depth);
      keys[i] = key_at(line, 0);
      if (shared >= chunk_bytes) {
        shared = agreeing_bytes(first.data(), line.data(), std::min(shared, line.size()));
      }
    }
    if (shared < chunk_bytes) return range;
    range.depth += shared;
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

  // What is left of a range once its other parts are sorted: to loop on,
  // and whether its lines agree on the whole key and so go on deeper.
  struct Rest {
    Range range;
    bool deeper;
  };

  // Partitions three ways around a median key, sorts the two smaller parts
  // and returns the largest.
  Rest quick_split(Range range, unsigned budget) {
    const Key p = pivot(range.lo, range.hi);
    std::size_t lt, gt;
    partition(range.lo, range.hi, p, lt, gt);
    const Range less{range.lo, lt, range.depth}, greater{gt, range.hi, range.depth};
    // The equal part goes deeper unless its lines end here, being identical.
    const Range equal{lt, gt, range.depth + chunk_bytes};
    const Range none{0, 0, range.depth};
    const Range* largest = &less;
    if (greater.size() > largest->size()) largest = &greater;
    if (equal.size() > largest->size()) largest = &equal;
    if (largest != &less) sort_range(less, budget);
    if (largest != &greater) sort_range(greater, budget);
    if (largest == &equal) return {ends_line(p) ? none : equal, true};
    if (!ends_line(p) && equal.size() > 1) descend(equal);
    return {*largest, false};
  }

  // Moves every entry to its bucket by following cycles of displaced
  // entries (an American flag sort): no extra memory, but each step waits
  // on the load before it.
  template <typename BucketOf>
  void distribute_in_place(std::size_t* next, const std::size_t* end, BucketOf bucket_of) {
    for (std::size_t b = 0; b < 256; ++b) {
      for (; next[b] < end[b]; ++next[b]) {
        Key key = keys[next[b]];
        std::string_view line = lines[next[b]];
        // Follow the cycle until an entry that belongs here comes back.
        for (std::size_t home = bucket_of(key); home != b; home = bucket_of(key)) {
          const std::size_t slot = next[home]++;
          // Each bucket fills front to back: fetch its next entries early, as
          // the cycle's chain of dependent loads would otherwise wait on each.
          __builtin_prefetch(keys + slot + prefetch_distance);
          __builtin_prefetch(lines + slot + prefetch_distance);
          std::swap(key, keys[slot]);
          std::swap(line, lines[slot]);
        }
        keys[next[b]] = key;
        lines[next[b]] = line;
      }
    }
  }

  // Copies every entry to its bucket in the scratch space and back: twice
  // the moves of the cycles, but independent ones, so several are in flight.
  template <typename BucketOf>
  void distribute_through_scratch(Range range, const std::size_t* starts, BucketOf bucket_of) {
    std::size_t next[256];
    for (std::size_t b = 0; b < 256; ++b) next[b] = starts[b] - range.lo;
    for (std::size_t i = range.lo; i < range.hi; ++i) {
      const std::size_t slot = next[bucket_of(keys[i])]++;
      scratch_keys[slot] = keys[i];
      scratch_lines[slot] = lines[i];
    }
    std::copy_n(scratch_keys, range.size(), keys + range.lo);
    std::copy_n(scratch_lines, range.size(), lines + range.lo);
  }

  // Distributes the range into 256 buckets by the first key byte on which
  // its lines differ, sorts every bucket but the largest and returns that
  // one. The range is not in key order, so its keys are not all equal.
  Rest radix_split(Range range, unsigned budget) {
    count(range.size());
    const Key first = keys[range.lo];
    Key differing = 0;
    for (std::size_t i = range.lo; i < range.hi; ++i) differing |= keys[i] ^ first;
    const int shift = 56 - std::countl_zero(differing) / 8 * 8;
    const auto bucket_of = [shift](Key key) {
      return static_cast<std::size_t>(key >> shift) & 0xff;
    };

    std::size_t next[256] = {}, end[256];
    for (std::size_t i = range.lo; i < range.hi; ++i) ++next[bucket_of(keys[i])];
    for (std::size_t b = 0, at = range.lo; b < 256; ++b) {
      at += next[b];
      end[b] = at;
      next[b] = at - next[b];
    }
    if (range.size() <= scratch_entries) {
      distribute_through_scratch(range, next, bucket_of);
    } else {
      distribute_in_place(next, end, bucket_of);
    }

    // On the last key byte a bucket's keys are whole and equal.
    const bool whole_key = shift == 0;
    Range largest{0, 0, range.depth};
    for (std::size_t b = 0, start = range.lo; b < 256; start = end[b++]) {
      Range bucket{start, end[b], range.depth};
      if (bucket.size() < 2 || (whole_key && ends_line(keys[start]))) continue;
      if (bucket.size() > largest.size()) std::swap(bucket, largest);
      if (bucket.size() < 2) continue;
      if (whole_key) {
        descend({bucket.lo, bucket.hi, range.depth + chunk_bytes});
      } else {
        sort_range(bucket, budget);
      }
    }
    if (whole_key) largest.depth += chunk_bytes;
    return {largest, whole_key};
  }

  // Keys in the range hold its bytes from the range's depth.
  void sort_range(Range range, unsigned budget) {
    for (;;) {
      if (range.size() < insertion_limit) return insertion_sort(range.lo, range.hi, range.depth);
      Rest rest;
      if (in_key_order(range.lo, range.hi)) {
        rest = {sort_runs_but_longest(range.lo, range.hi, range.depth), true};
      } else if (range.size() >= radix_limit) {
        rest = radix_split(range, budget);
      } else if (budget == 0) {
        return heap_sort(range.lo, range.hi, range.depth);
      } else {
        rest = quick_split(range, --budget);
      }
      if (rest.range.size() < 2) return;
      range = rest.range;
      if (rest.deeper) {
        range = enter(range);
        budget = fresh_budget(range);
      }
    }
  }
};

}  // namespace

void sort_strings(std::span<std::string_view> lines, SortTuning tuning) {
  // Input that comes sorted, either way, costs one pass and no keys.
  if (tuning.work != nullptr) *tuning.work += lines.size();
  if (std::is_sorted(lines.begin(), lines.end())) return;
  if (std::is_sorted(lines.begin(), lines.end(), std::greater<>())) {
    std::reverse(lines.begin(), lines.end());
    return;
  }
  const auto keys = std::make_unique_for_overwrite<Key[]>(lines.size());
  const std::size_t scratch_entries = std::min(lines.size(), tuning.max_scratch_lines);
  const auto scratch_keys = std::make_unique_for_overwrite<Key[]>(scratch_entries);
  const auto scratch_lines = std::make_unique_for_overwrite<std::string_view[]>(scratch_entries);
  Sorter{lines.data(), keys.get(), scratch_keys.get(), scratch_lines.get(), scratch_entries, tuning}
      .descend({0, lines.size(), 0});
}

}  // namespace mirrorsort
