// Sorting lines by their bytes: runs are merged, a few misplaced lines
// lifted out, and everything else sorted by an introspective multikey
// quicksort over cached keys, with an LCP merge sort for ranges whose lines
// agree deep into them.
//
// Runs. One pass finds the natural runs, rising and falling; falling ones
// are reversed in place (equal lines are identical, so their order cannot
// be seen). Runs of 64 lines or more on average, up to the 4096 looked
// for, that each lie at or above all the runs before their neighbour and
// that merging each with the next moves few lines of, as where sorted
// files joined end to end overlap only at their ends, are merged two at a
// time in powersort's order [6] with galloping [7]. Other runs, when few
// by their entropy, are merged too: two at a time where they are three or
// fewer or entries are 16 bytes, else all at once in a tournament whose
// losers keep what they share with their winners [10, 11]. Else, when the
// input is sorted but for a few lines, those are lifted out, sorted and
// merged back.
//
// Keys. Every line has an 8-byte key: the next 7 bytes of its suffix from
// the range's depth, big-endian, zero-padded, and in the low byte how many of
// them are real (7 meaning "7 or more"). Comparing two keys as integers is
// exactly the byte order over that chunk, a proper prefix first, so most
// comparisons touch neither the lines nor memcmp [4]. A range is partitioned
// three ways around a median key [1] with a split-end partition [2]; the
// equal part moves 7 bytes deeper, past whatever all its lines share, so a
// common prefix is read once, not at every comparison. Large ranges are
// split instead by a radix pass over the first key byte on which they differ
// [3]: linear, and no comparisons. A range already in key order, or in
// reverse, is seen in one pass.
//
// Bounds. The work is bounded in bytes, not only in comparisons: about
// D + n log2 n keys, where D is the sum over lines of the bytes each needs to
// be told apart from the others. The shared prefix of a range is measured in
// windows that double, so a line that leaves late wastes at most as much as
// the skip saves. A range that only sheds a few lines per round, as when
// lines agree deep into them in many different lengths, stops reloading keys
// 7 bytes at a time and is merge-sorted with the longest common prefix of
// neighbours kept beside each line [5], which compares every byte of D about
// once, in order along each line. Introsort's guard [8] bounds the worst
// case: each range gets a budget of about 2 log2 n partitioning rounds,
// which it keeps, not renews, as it goes deeper; past it the range is
// heap-sorted by key and its runs of equal keys merge-sorted by their
// common prefixes. A range whose keys are mostly one key is partitioned
// around that key (found by Boyer and Moore's majority vote [9]), leaving no
// sampled pivot to defeat. Short ranges finish by insertion sort. One
// driver recurses into every part of a split but the largest, on which it
// loops, so the stack stays within log2 n frames.
//
// [1] Jon L. Bentley and Robert Sedgewick, Fast Algorithms for Sorting and
//     Searching Strings, Proceedings of the 8th ACM-SIAM Symposium on
//     Discrete Algorithms (SODA), 1997.
// [2] Jon L. Bentley and M. Douglas McIlroy, Engineering a Sort Function,
//     Software: Practice and Experience 23(11), November 1993.
// [3] Peter M. McIlroy, Keith Bostic and M. Douglas McIlroy, Engineering
//     Radix Sort, Computing Systems 6(1), 1993.
// [4] Juha Kärkkäinen and Tommi Rantala, Engineering Radix Sort for
//     Strings, Proceedings of SPIRE 2008, LNCS 5280.
// [5] Waihong Ng and Katsuhiko Kakehi, Merging String Sequences by Longest
//     Common Prefixes, IPSJ Digital Courier 4, 2008.
// [6] J. Ian Munro and Sebastian Wild, Nearly-Optimal Mergesorts: Fast,
//     Practical Sorting Methods That Optimally Adapt to Existing Runs,
//     Proceedings of ESA 2018, LIPIcs 112.
// [7] Peter McIlroy, Optimistic Sorting and Information Theoretic
//     Complexity, Proceedings of the 4th ACM-SIAM Symposium on Discrete
//     Algorithms (SODA), 1993.
// [8] David R. Musser, Introspective Sorting and Selection Algorithms,
//     Software: Practice and Experience 27(8), August 1997.
// [9] Robert S. Boyer and J Strother Moore, MJRTY: A Fast Majority Vote
//     Algorithm, in Automated Reasoning: Essays in Honor of Woody Bledsoe,
//     Kluwer, 1991.
// [10] Donald E. Knuth, The Art of Computer Programming, Volume 3: Sorting
//     and Searching, 2nd edition, Addison-Wesley, 1998, section 5.4.1.
// [11] Timo Bingmann, Andreas Eberle and Peter Sanders, Engineering
//     Parallel String Sorting, Algorithmica 77(1), 2017 (the LCP-aware
//     tournament tree).
#include "string_sort.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace mirrorsort {
namespace {

using Key = std::uint64_t;

constexpr std::size_t chunk_bytes = 7;
// The work of examining a key, or of comparing two cached numbers, in bytes.
constexpr std::size_t key_bytes = sizeof(Key);
constexpr Key length_mask = 0xff;
constexpr Key goes_on = chunk_bytes;  // the low byte of a key that does not end its line
// The limits in sort_limits were measured: insertion sort below 16 as fast
// as 8 to 32 on the benchmark's words, binary and URLs; radix passes from
// 256 lines fastest of 64 to 4096 on its words and logs (they need no
// comparisons and move each entry about once).

// How many entries ahead a pass that follows entries into their scattered
// lines fetches them; 8 to 32 measured alike on paths.
constexpr std::size_t prefetch_distance = 16;
// A round whose largest part keeps all but a sixteenth of the range sheds
// little; this many in a row and the range is merge-sorted instead.
constexpr unsigned shedding_rounds_limit = 4;
// A key byte with at most this many values present in a range is read
// together with the bytes after it, as one digit, in ranges large enough
// to repay the tables that digit needs.
constexpr std::size_t small_alphabet = 16;
constexpr std::size_t wide_digit_limit = std::size_t{1} << 14;
// Such a digit takes up to a value per this many lines of its range, in 256
// buckets at least: fixed-width numbers sorted 7 % faster with a value per
// 16 or 64 lines than in at most 256 buckets, slower with one per 256.
constexpr std::size_t lines_per_digit_value = 64;
// The first window past a shared key in which a range's lines are compared.
constexpr std::size_t first_window = 2 * key_bytes;

Key big_endian(Key word) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(word);
  return word;
}

// The 8 bytes from `bytes` in one load, though only the first may belong to
// the line, when they lie on the page of that first byte; the caller masks
// off the rest. The address sanitizer would flag the bytes past the line,
// which are read but never used.
__attribute__((no_sanitize("address"))) bool load_within_page(const unsigned char* bytes,
                                                              Key& word) {
  using UnalignedWord [[gnu::may_alias, gnu::aligned(1)]] = Key;
  if (!on_one_page(bytes, sizeof word)) return false;
  word = *reinterpret_cast<const UnalignedWord*>(bytes);
  return true;
}

// The key of a suffix shorter than a key's bytes, a byte at a time: for
// the rare one that ends near a page's end.
[[gnu::noinline]] Key short_key_by_bytes(const unsigned char* bytes, std::size_t left) {
  Key key = left;
  for (std::size_t i = 0; i < left; ++i) key |= Key{bytes[i]} << (56 - 8 * i);
  return key;
}

[[gnu::always_inline]] inline Key key_at(std::string_view line, std::size_t depth) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data()) + depth;
  const std::size_t left = line.size() - depth;
  Key word;
  if (left > chunk_bytes) {
    std::memcpy(&word, bytes, sizeof word);
    return (big_endian(word) & ~length_mask) | goes_on;
  }
  if (left == 0) return 0;
  // Suffixes end in every key of a sort: one load, not a byte at a time.
  if (!load_within_page(bytes, word)) [[unlikely]]
    return short_key_by_bytes(bytes, left);
  return (big_endian(word) & ~(~Key{0} >> (8 * left))) | left;
}

// key_at(line, 0) in one load and a mask wherever that is safe, which is
// nearly everywhere. Runs are found and merged by the first bytes of whole
// lines, which come in every length, and a branch on the length is guessed
// wrong; deep in a sort the suffixes are mostly long, and key_at is faster.
// The rare byte-by-byte path stays out of line, so that the one load
// inlines into the merge's loop: 10 % faster on eight runs.
[[gnu::noinline]] Key head_key_by_bytes(std::string_view line) { return key_at(line, 0); }

[[gnu::always_inline]] inline Key head_key(std::string_view line) {
  Key word;
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
  if (line.empty() || !load_within_page(bytes, word)) [[unlikely]]
    return head_key_by_bytes(line);
  const std::size_t taken = std::min(line.size(), chunk_bytes);
  const Key kept = ~(~Key{0} >> (8 * taken));
  return (big_endian(word) & kept & ~length_mask) | taken;
}

bool ends_line(Key key) { return (key & length_mask) != goes_on; }

std::string_view suffix(std::string_view line, std::size_t depth) {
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

// The bytes a comparison that found `agreed` equal ones of at most `n` read.
std::size_t examined(std::size_t agreed, std::size_t n) { return std::min(agreed + 1, n); }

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

// A radix digit over one or more bytes of a key, from the one at `shift`
// down: each byte stands for its rank among the values present at its
// place, and the digit is their number in mixed radix, so that it keeps the
// keys' order and takes at most `max_values` values.
struct Digit {
  static constexpr unsigned max_places = 4;
  int shift;
  std::size_t max_values;  // at most 65 536
  unsigned places = 0;
  std::size_t values = 1;
  // What each byte value adds at each place: its rank times the number of
  // values the places after it take together. Unused places add nothing.
  std::uint16_t term[max_places][256] = {};

  // Adds the next place, whose present values `present` tells, unless the
  // digit would then take more than `max_values` values.
  template <typename Present>
  bool add_place(Present present) {
    unsigned seen = 0;
    for (std::size_t value = 0; value < 256; ++value) seen += present(value) ? 1 : 0;
    if (values * seen > max_values) return false;
    // The places before this one count in units of its values.
    for (unsigned place = 0; place < places; ++place) {
      for (auto& t : term[place]) t = static_cast<std::uint16_t>(t * seen);
    }
    for (std::size_t value = 0, rank = 0; value < 256; ++value) {
      if (present(value)) term[places][value] = static_cast<std::uint16_t>(rank++);
    }
    values *= seen;
    ++places;
    return true;
  }

  int last_shift() const { return shift - 8 * static_cast<int>(places - 1); }

  // The key's bytes at the digit's places, the first in the top byte;
  // places past the key's end read as zero.
  std::uint32_t window(Key key) const {
    return shift >= 24 ? static_cast<std::uint32_t>(key >> (shift - 24))
                       : static_cast<std::uint32_t>(key << (24 - shift));
  }

  std::size_t operator()(Key key) const {
    const std::uint32_t bytes = window(key);
    return term[0][bytes >> 24] + term[1][bytes >> 16 & 0xff] + term[2][bytes >> 8 & 0xff] +
           term[3][bytes & 0xff];
  }
};

// Comparisons of whole lines, which count the bytes they read when asked.
// Entries are views of their lines, or spans from `base`.
template <typename Entry>
struct Comparer {
  const char* base;
  std::size_t* work;

  std::string_view text(Entry line) const { return line_text(line, base); }

  // The key of a whole line's first bytes.
  Key head_key_of(Entry line) const { return head_key(text(line)); }

  void count(std::size_t bytes) const {
    if (work != nullptr) *work += bytes;
  }

  // The longest common prefix of two lines that agree on their first
  // `start` bytes.
  std::size_t common_prefix(std::string_view a, std::string_view b, std::size_t start) const {
    const std::size_t n = std::min(a.size(), b.size()) - start;
    const std::size_t agreed = agreeing_bytes(a.data() + start, b.data() + start, n);
    count(examined(agreed, n));
    return start + agreed;
  }

  // Whether a < b, given that they agree on their first `start` bytes;
  // `agreed` gets how many they agree on.
  bool measured_less(std::string_view a, std::string_view b, std::size_t start,
                     std::size_t& agreed) const {
    agreed = common_prefix(a, b, start);
    if (agreed == std::min(a.size(), b.size())) return a.size() < b.size();
    return static_cast<unsigned char>(a[agreed]) < static_cast<unsigned char>(b[agreed]);
  }

  // Whether a < b, given that they agree on their first `start` bytes.
  bool less(Entry a_entry, Entry b_entry, std::size_t start = 0) const {
    const std::string_view a = text(a_entry), b = text(b_entry);
    if (work == nullptr) {
      // Lines of one size whose unknown bytes all lie in their last 8, as
      // short lines repeated: those words as numbers settle it, where
      // memcmp took a tenth of the whole run on copies of one such line.
      const std::size_t n = a.size();
      if (n == b.size() && n >= key_bytes && n - start <= key_bytes) {
        Key x, y;
        std::memcpy(&x, a.data() + n - key_bytes, sizeof x);
        std::memcpy(&y, b.data() + n - key_bytes, sizeof y);
        return big_endian(x) < big_endian(y);
      }
      // Uncounted, the library's memcmp is the faster way to the answer.
      return suffix(a, start) < suffix(b, start);
    }
    std::size_t agreed;
    return measured_less(a, b, start, agreed);
  }

  // Whether a < b, given their keys at `depth`, which they agree up to: the
  // keys settle most comparisons without reading the lines again.
  bool keyed_less(Key ka, Entry a, Key kb, Entry b, std::size_t depth = 0) const {
    count(key_bytes);
    if (ka != kb) return ka < kb;
    return !ends_line(ka) && less(a, b, depth + chunk_bytes);
  }
};

template <typename Entry>
struct Sorter {
  Entry* lines;
  Key* keys;
  // Room for the radix passes and merges of all but the largest ranges.
  Key* scratch_keys;
  Entry* scratch_lines;
  std::size_t scratch_entries;
  SortTuning tuning;
  Comparer<Entry> compare;

  void count(std::size_t bytes) const { compare.count(bytes); }

  std::string_view text(std::size_t i) const { return compare.text(lines[i]); }

  void swap_entries(std::size_t i, std::size_t j) {
    std::swap(lines[i], lines[j]);
    std::swap(keys[i], keys[j]);
  }

  void swap_blocks(std::size_t i, std::size_t j, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) swap_entries(i + k, j + k);
  }

  bool entry_less(Key key, Entry line, std::size_t other, std::size_t depth) const {
    return compare.keyed_less(key, line, keys[other], lines[other], depth);
  }

  void insertion_sort(Range range) {
    // Invariant: [lo, i) is sorted.
    for (std::size_t i = range.lo + 1; i < range.hi; ++i) {
      const Key key = keys[i];
      const Entry line = lines[i];
      std::size_t j = i;
      for (; j > range.lo && entry_less(key, line, j - 1, range.depth); --j) {
        keys[j] = keys[j - 1];
        lines[j] = lines[j - 1];
      }
      keys[j] = key;
      lines[j] = line;
    }
  }

  // Invariant: the subtrees of `root` are heaps (no key above its parent's);
  // the entry at `root` sinks until neither child's key is greater.
  void sift_down(std::size_t lo, std::size_t root, std::size_t size) {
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
  void heap_sort_by_key(Range range) {
    const std::size_t n = range.size();
    for (std::size_t root = n / 2; root-- > 0;) sift_down(range.lo, root, n);
    for (std::size_t size = n; size > 1; --size) {
      swap_entries(range.lo, range.lo + size - 1);
      sift_down(range.lo, 0, size - 1);
    }
  }

  Key median_of_three(std::size_t a, std::size_t b, std::size_t c) const {
    const Key x = keys[a], y = keys[b], z = keys[c];
    return std::max(std::min(x, y), std::min(std::max(x, y), z));
  }

  Key pivot(std::size_t lo, std::size_t hi) const {
    const std::size_t n = hi - lo, mid = lo + n / 2, last = hi - 1;
    if (n < sort_limits::ninther) return median_of_three(lo, mid, last);
    const std::size_t step = n / 8;
    const Key x = median_of_three(lo, lo + step, lo + 2 * step);
    const Key y = median_of_three(mid - step, mid, mid + step);
    const Key z = median_of_three(last - 2 * step, last - step, last);
    return std::max(std::min(x, y), std::min(std::max(x, y), z));
  }

  // Bentley and McIlroy's split-end partition [2]. Afterwards [lo, lt) < p,
  // [lt, gt) == p and [gt, hi) > p.
  void partition(std::size_t lo, std::size_t hi, Key p, std::size_t& lt, std::size_t& gt) {
    count((hi - lo) * key_bytes);
    std::size_t a = lo, b = lo, c = hi, d = hi;  // c and d are one past, to stay unsigned
    // Invariant: [lo, a) == p, [a, b) < p, [c, d) > p, [d, hi) == p, and
    // [b, c) is still to be seen.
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
  bool in_key_order(Range range) {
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
  std::size_t shared_prefix(Range range) const {
    const std::string_view first = suffix(text(range.lo), range.depth);
    std::size_t shared = chunk_bytes;
    for (std::size_t window = first_window;; window *= 2) {
      std::size_t agreed = std::min(window, first.size() - shared);
      for (std::size_t i = range.lo + 1; i < range.hi && agreed > 0; ++i) {
        if (i + prefetch_distance < range.hi) {
          __builtin_prefetch(text(i + prefetch_distance).data() + range.depth + shared);
        }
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
  Range load_keys_past_shared_prefix(Range range) {
    count(range.size() * key_bytes);
    bool all_equal = true;
    for (std::size_t i = range.lo; i < range.hi; ++i) {
      // Entries lie in sorted-so-far order, their lines scattered over the input.
      if (i + prefetch_distance < range.hi) {
        __builtin_prefetch(text(i + prefetch_distance).data() + range.depth);
      }
      keys[i] = key_at(text(i), range.depth);
      all_equal = all_equal && keys[i] == keys[range.lo];
    }
    if (!all_equal || ends_line(keys[range.lo])) return range;
    range.depth += shared_prefix(range);
    count(range.size() * key_bytes);
    for (std::size_t i = range.lo; i < range.hi; ++i) keys[i] = key_at(text(i), range.depth);
    return range;
  }

  unsigned fresh_budget(const Range& range) const {
    return tuning.depth_budget_per_log2 * static_cast<unsigned>(std::bit_width(range.size()));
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

  // Merges two sorted sequences by what each head shares with the line last
  // written: the head that shares more is the smaller, and only heads that
  // share as much need their bytes compared, from there on (Ng and Kakehi,
  // Merging String Sequences by Longest Common Prefixes, IPSJ Digital
  // Courier 4, 2008).
  void lcp_merge(Sequence a, Sequence b, Sequence out, std::size_t depth) const {
    std::size_t i = 0, j = 0, k = 0;
    Key shared_a = 0, shared_b = 0;  // with the line last written
    const auto take = [&](Sequence& from, std::size_t& at, Key& shared) {
      out.lines[k] = from.lines[at];
      out.prefixes[k++] = shared;
      if (++at < from.size) shared = from.prefixes[at];
    };
    // Invariant: out[0, k) holds the smallest lines, merged, with their
    // prefixes; shared_a and shared_b are what a[i] and b[j] share with
    // out[k - 1].
    while (i < a.size && j < b.size) {
      count(key_bytes);
      if (shared_a > shared_b) {
        take(a, i, shared_a);
      } else if (shared_a < shared_b) {
        take(b, j, shared_b);
      } else {
        const std::string_view x = compare.text(a.lines[i]), y = compare.text(b.lines[j]);
        const std::size_t agreed = compare.common_prefix(x, y, depth + shared_a) - depth;
        const std::size_t shorter = std::min(x.size(), y.size()) - depth;
        const bool x_first = agreed == shorter ? x.size() <= y.size()
                                               : static_cast<unsigned char>(x[depth + agreed]) <
                                                     static_cast<unsigned char>(y[depth + agreed]);
        if (x_first) {
          take(a, i, shared_a);
          shared_b = agreed;
        } else {
          take(b, j, shared_b);
          shared_a = agreed;
        }
      }
    }
    for (; i < a.size;) take(a, i, shared_a);
    for (; j < b.size;) take(b, j, shared_b);
  }

  // Sorts `in` into `out`, or in place when they are the same, using the
  // other as room: the halves are sorted into the room and merged back.
  void lcp_merge_sort(Sequence in, Sequence room, bool into_room, std::size_t depth) const {
    if (in.size == 1) {
      if (into_room) room.lines[0] = in.lines[0];
      (into_room ? room : in).prefixes[0] = 0;
      return;
    }
    const std::size_t half = in.size / 2, rest = in.size - half;
    lcp_merge_sort(in.at(0, half), room.at(0, half), !into_room, depth);
    lcp_merge_sort(in.at(half, rest), room.at(half, rest), !into_room, depth);
    const Sequence sorted = into_room ? in : room;
    lcp_merge(sorted.at(0, half), sorted.at(half, rest), into_room ? room : in, depth);
  }

  // Entries of lines found identical all point at the first of them, so
  // that writing them reads one place, not lines scattered over the input.
  void share_one_copy(std::size_t lo, std::size_t hi) {
    std::fill(lines + lo + 1, lines + hi, lines[lo]);
  }

  // Lines of one key, two or more: handed to `sort` from the next depth if
  // they go on past it, else identical.
  template <typename Sort>
  void sort_past_key(std::size_t lo, std::size_t hi, std::size_t depth, Sort sort) {
    if (!ends_line(keys[lo])) return sort(Range{lo, hi, depth + chunk_bytes});
    share_one_copy(lo, hi);
  }

  // Each run of two or more equal keys, in a range in key order, to
  // sort_past_key.
  template <typename Sort>
  void for_each_run_going_on(Range range, Sort sort) {
    for (std::size_t start = range.lo; start < range.hi;) {
      std::size_t end = start + 1;
      while (end < range.hi && keys[end] == keys[start]) ++end;
      if (end - start > 1) sort_past_key(start, end, range.depth, sort);
      start = end;
    }
    count(range.size() * key_bytes);
  }

  // Merge-sorts the range from its depth through `room` for as many lines.
  void merge_sort(Range range, Sequence room) {
    const Sequence in{lines + range.lo, keys + range.lo, range.size()};
    lcp_merge_sort(in, room, false, range.depth);
  }

  // A range that sheds few lines per round: keys no longer pay, as each
  // round reloads them all to tell a handful apart.
  void merge_sort_through_scratch(Range range) {
    merge_sort(range, {scratch_lines, scratch_keys, range.size()});
  }

  // The guard, for a range partitioned as often as its budget allows:
  // sorted by key, O(n log n) key comparisons whatever the input, then its
  // runs of equal keys merge-sorted from past the key, O(n log n + D) in
  // bytes, instead of partitioned again deeper with budget to spare, which
  // an input built against the pivots could make cost n log n a level.
  void sort_guarded(Range range) {
    heap_sort_by_key(range);
    // Partitioned ranges are below the radix limit, so a run fits here.
    Entry run_lines[sort_limits::radix];
    Key run_prefixes[sort_limits::radix];
    for_each_run_going_on(range, [&](Range run) {
      merge_sort(run, {run_lines, run_prefixes, run.size()});
    });
  }

  // Runs of equal keys that go on past the key, each to sort deeper with
  // what is left of `budget`.
  template <typename Emit>
  void emit_runs(Range range, unsigned budget, Emit& emit) {
    for_each_run_going_on(range, [&](Range run) { emit(Part{run, budget, true}); });
  }

  // Partitions three ways around a median key.
  template <typename Emit>
  void quick_split(Part part, Emit& emit) {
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

  // How many keys of the range fall in each of 256 buckets. Four tables in
  // turn, so that a run of keys in one bucket, common where few byte values
  // are present, does not wait on its own count at every key.
  template <typename BucketOf>
  void count_buckets(Range range, BucketOf bucket_of, std::size_t* counts) const {
    std::size_t tables[4][256] = {};
    std::size_t i = range.lo;
    for (; i + 4 <= range.hi; i += 4) {
      for (std::size_t t = 0; t < 4; ++t) ++tables[t][bucket_of(keys[i + t])];
    }
    for (; i < range.hi; ++i) ++tables[0][bucket_of(keys[i])];
    for (std::size_t b = 0; b < 256; ++b) {
      counts[b] = tables[0][b] + tables[1][b] + tables[2][b] + tables[3][b];
    }
  }

  // How many keys of the range take each of the digit's values, which may
  // be thousands: too many for four tables, and rarely one run after another.
  void count_values(Range range, const Digit& digit, std::span<std::size_t> counts) const {
    for (std::size_t i = range.lo; i < range.hi; ++i) ++counts[digit(keys[i])];
  }

  // Boyer and Moore's majority vote: the one key that may hold most of the
  // range's lines.
  Key majority_candidate(Range range) const {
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
  template <typename Emit>
  bool majority_split(Part part, Key candidate, Emit& emit) {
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

  // Moves every entry to its bucket by following cycles of displaced
  // entries (an American flag sort): no extra memory, but each step waits
  // on the load before it. `next` holds where each bucket starts, and is
  // left where each ends.
  template <typename BucketOf>
  void distribute_in_place(Range range, std::span<std::size_t> next, BucketOf bucket_of) {
    std::vector<std::size_t> end(next.begin() + 1, next.end());
    end.push_back(range.hi);
    // Invariant: every bucket before b is full and holds its own entries;
    // in bucket b the entries before next[b] belong to it.
    for (std::size_t b = 0; b < next.size(); ++b) {
      for (; next[b] < end[b]; ++next[b]) {
        Key key = keys[next[b]];
        Entry line = lines[next[b]];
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
  // `next` holds where each bucket starts, and is left where each ends.
  template <typename BucketOf>
  void distribute_through_scratch(Range range, std::span<std::size_t> next, BucketOf bucket_of) {
    // Invariant: the entries before i are in their buckets' places in the
    // scratch space, each bucket filled up to next[b] - range.lo.
    for (std::size_t i = range.lo; i < range.hi; ++i) {
      const std::size_t slot = next[bucket_of(keys[i])]++ - range.lo;
      scratch_keys[slot] = keys[i];
      scratch_lines[slot] = lines[i];
    }
    std::copy_n(scratch_keys, range.size(), keys + range.lo);
    std::copy_n(scratch_lines, range.size(), lines + range.lo);
  }

  // Distributes the range into buckets by the digit `bucket_of` reads from
  // each key, counted already in `next`, and hands each bucket of two lines
  // or more on to sort; `whole_key` when the digit reaches the key's end,
  // so that a bucket's keys are equal.
  template <typename BucketOf, typename Emit>
  void distribute(Part part, BucketOf bucket_of, std::span<std::size_t> next, bool whole_key,
                  Emit& emit) {
    const Range& range = part.range;
    count(range.size() * key_bytes);
    for (std::size_t b = 0, at = range.lo; b < next.size(); ++b) {
      at += next[b];
      next[b] = at - next[b];
    }
    if (range.size() <= scratch_entries) {
      distribute_through_scratch(range, next, bucket_of);
    } else {
      distribute_in_place(range, next, bucket_of);
    }
    // Each bucket now ends where its next entry would have gone.
    const std::span<const std::size_t> end = next;
    for (std::size_t b = 0, start = range.lo; b < end.size(); start = end[b++]) {
      if (end[b] - start < 2) continue;
      if (whole_key) {
        sort_past_key(start, end[b], range.depth, [&](Range r) {
          emit(Part{r, part.budget, true});
        });
      } else {
        emit(Part{{start, end[b], range.depth}, part.budget, false});
      }
    }
  }

  // The digit over the first differing key byte, at `shift`, and as many
  // bytes after it as fit, by the values present there, in a bucket per
  // lines_per_digit_value lines of the range.
  Digit digit_from(Range range, int shift, const std::size_t* counts) const {
    Digit digit{shift, std::clamp<std::size_t>(range.size() / lines_per_digit_value, 256, 65536)};
    digit.add_place([counts](std::size_t value) { return counts[value] != 0; });
    std::uint64_t present[Digit::max_places][4] = {};
    const unsigned places = std::min<unsigned>(Digit::max_places, shift / 8 + 1);
    count(range.size() * key_bytes);
    const auto mark = [&present](unsigned place, unsigned value) {
      present[place][value / 64] |= std::uint64_t{1} << (value % 64);
    };
    for (std::size_t i = range.lo; i < range.hi; ++i) {
      const std::uint32_t bytes = digit.window(keys[i]);
      mark(1, bytes >> 16 & 0xff);
      mark(2, bytes >> 8 & 0xff);
      mark(3, bytes & 0xff);
    }
    for (unsigned place = 1; place < places; ++place) {
      const auto& values = present[place];
      const auto is_present = [&values](std::size_t value) {
        return (values[value / 64] >> (value % 64) & 1) != 0;
      };
      if (!digit.add_place(is_present)) break;
    }
    return digit;
  }

  // Distributes the range by the first key byte on which its lines differ
  // and, when few byte values are present there, as many bytes after it as
  // their values fill a bucket per lines_per_digit_value lines with: a
  // small alphabet (digits, DNA) splits as finely per pass as bytes of any
  // value, or more so. When one bucket would
  // hold nearly all the lines and one key most of them, a partition around
  // that key sheds all the others in one pass, where byte after byte of
  // distributing would each shed only some. The range is not in key order,
  // so its keys are not all equal.
  template <typename Emit>
  void radix_split(Part part, Emit& emit) {
    const Range& range = part.range;
    count(2 * range.size() * key_bytes);
    const Key first = keys[range.lo];
    Key differing = 0;
    for (std::size_t i = range.lo; i < range.hi; ++i) differing |= keys[i] ^ first;
    const int shift = 56 - std::countl_zero(differing) / 8 * 8;
    const auto byte_of = [shift](Key key) { return static_cast<std::size_t>(key >> shift) & 0xff; };
    std::size_t counts[256];
    count_buckets(range, byte_of, counts);
    const bool dominated =
        *std::max_element(counts, counts + 256) > range.size() - range.size() / 16;
    if (dominated && majority_split(part, majority_candidate(range), emit)) return;
    const auto present = std::count_if(counts, counts + 256, [](std::size_t c) { return c != 0; });
    if (range.size() >= wide_digit_limit && range.size() <= scratch_entries &&
        static_cast<std::size_t>(present) <= small_alphabet) {
      const Digit digit = digit_from(range, shift, counts);
      if (digit.places > 1) {
        count(range.size() * key_bytes);
        std::vector<std::size_t> value_counts(digit.values);
        count_values(range, digit, value_counts);
        return distribute(part, digit, value_counts, digit.last_shift() == 0, emit);
      }
    }
    // On the last key byte a bucket's keys are whole and equal.
    distribute(part, byte_of, counts, shift == 0, emit);
  }

  // Splits the part into parts handed to `emit`, or sorts it whole and
  // returns false.
  template <typename Emit>
  bool split(const Part& part, Emit& emit) {
    const Range& range = part.range;
    if (range.size() < sort_limits::insertion) {
      insertion_sort(range);
      return false;
    }
    if (in_key_order(range)) {
      emit_runs(range, part.budget, emit);
    } else if (range.size() >= sort_limits::radix) {
      radix_split(part, emit);
    } else if (part.budget == 0) {
      sort_guarded(range);
      return false;
    } else {
      quick_split(part, emit);
    }
    return true;
  }

  // The one driver: every part but the largest of a split recurses, being
  // at most half its range, and the largest loops, so the stack stays
  // within log2 n frames.
  void sort_part(Part part) {
    unsigned shedding_rounds = 0;
    for (;;) {
      if (part.fresh) {
        // Going deeper earns no budget back: the rounds a line has been
        // through count at every depth, so its partitioning stays within
        // O(log n) rounds in all.
        part.range = load_keys_past_shared_prefix(part.range);
        part.budget = std::min(part.budget, fresh_budget(part.range));
      }
      Part largest{{0, 0, 0}, 0, false};
      auto keep_largest = [this, &largest](Part next) {
        if (next.range.size() > largest.range.size()) std::swap(next, largest);
        if (next.range.size() > 1) sort_part(next);
      };
      if (!split(part, keep_largest) || largest.range.size() < 2) return;
      const std::size_t before = part.range.size(), after = largest.range.size();
      shedding_rounds = after > before - before / 16 ? shedding_rounds + 1 : 0;
      part = largest;
      if (shedding_rounds >= shedding_rounds_limit && after <= scratch_entries) {
        return merge_sort_through_scratch(part.range);
      }
    }
  }
};

// How many of the first n positions satisfy `holds`, which holds for a
// prefix of them: searched at 1, 2, 4, ... positions and then by halves,
// so a short prefix costs few comparisons (galloping).
template <typename Holds>
std::size_t leading(std::size_t n, Holds holds) {
  std::size_t known = 0, step = 1;  // `holds` for every position before `known`
  while (known + step <= n && holds(known + step - 1)) {
    known += step;
    step *= 2;
  }
  std::size_t beyond = std::min(known + step - 1, n);  // the first that fails is at most this
  while (known < beyond) {
    const std::size_t mid = known + (beyond - known) / 2;
    if (holds(mid)) {
      known = mid + 1;
    } else {
      beyond = mid;
    }
  }
  return known;
}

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
    runs.push_back({start, end});
    start = end;
  }
  return runs;
}

// The depth in a balanced merge tree of the whole input at which the
// boundary between two adjacent runs lies: the first binary digit on which
// the runs' midpoints, as fractions of n, differ. Munro and Wild,
// Nearly-Optimal Mergesorts: Fast, Practical Sorting Methods That Optimally
// Adapt to Existing Runs, ESA 2018 (powersort).
unsigned boundary_power(Run left, Run right, std::size_t n) {
  // Doubled midpoints over a doubled n, so that they stay whole numbers.
  std::uint64_t a = left.start + left.end, b = right.start + right.end;
  const std::uint64_t whole = 2 * std::uint64_t{n};
  for (unsigned power = 1;; ++power) {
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

// One of two lines, by a mask on their addresses: all ones picks the second.
template <typename Entry>
const Entry& either(const Entry& first, const Entry& second, std::uintptr_t mask) {
  const auto a = reinterpret_cast<std::uintptr_t>(&first);
  const auto b = reinterpret_cast<std::uintptr_t>(&second);
  return *reinterpret_cast<const Entry*>(a ^ ((a ^ b) & mask));
}

// Merges adjacent rising runs through room for the smaller of each two.
template <typename Entry>
struct Merger {
  Entry* lines;
  Entry* room;
  Comparer<Entry> compare;

  // After this many lines in a row from one side, the merge gallops: it
  // searches for where the other side's next line goes instead of stepping.
  static constexpr unsigned gallop_after = 7;

  // Merges the run in the room with the run in place into `out`, which
  // ends where the run in place ends. `placed_first` tells whether a line
  // in place goes before one of the room, given their keys. Run from the
  // back, the iterators are reversed.
  template <typename Lines, typename PlacedFirst>
  void merge_sides(Lines room_head, Lines room_end, Lines head, Lines end, Lines out,
                   PlacedFirst placed_first) {
    // The steps run while each side has a line after its head, so that the
    // key to load next needs no check for either side's end: two runs, four
    // alternating and an organ pipe sorted 2-12 % faster.
    const auto at_most_one_left = [](Lines line, Lines stop) { return stop - line < 2; };
    // The key of the line after `line`, or of `line` itself when it is the
    // last.
    const auto key_after = [&](Lines line, Lines stop) {
      return compare.head_key_of(line + 1 == stop ? *line : line[1]);
    };
    // Moves to out the lines from `from` for which `goes_now` holds, found
    // by galloping; tells whether that side is spent.
    const auto gallop = [&](Lines& from, Lines stop, auto goes_now) {
      const auto run = static_cast<std::ptrdiff_t>(leading(
          static_cast<std::size_t>(stop - from), [&](std::size_t t) { return goes_now(from[t]); }));
      out = std::copy(from, from + run, out);
      from += run;
      return from == stop;
    };
    // The keys of both heads and of the lines after them are kept, so that
    // a step compares keys in hand while the key it will need next loads.
    Key room_key = compare.head_key_of(*room_head), key = compare.head_key_of(*head);
    Key room_next = key_after(room_head, room_end), next = key_after(head, end);
    unsigned streak = 0;  // lines in a row from one side
    bool last_from_place = false;
    // Invariant: [out's start, out) holds the first lines, merged; both
    // sides from their heads hold the rest, each in order, with their keys
    // as above, and two lines or more; out is behind the head in place
    // while the room has lines.
    while (true) {
      const bool from_place = placed_first(key, *head, room_key, *room_head);
      // Which side a line comes from is a coin toss on interleaved runs:
      // it is picked by masks, which compilers keep as they are, not by a
      // choice of iterators, which they may make a branch.
      const auto address_mask = std::uintptr_t{0} - from_place;
      *out++ = either(*room_head, *head, address_mask);
      room_head += !from_place;
      head += from_place;
      streak = from_place == last_from_place ? streak + 1 : 1;
      last_from_place = from_place;
      if (at_most_one_left(room_head, room_end) || at_most_one_left(head, end)) break;
      const Key after = compare.head_key_of(either(room_head[1], head[1], address_mask));
      const Key mask = Key{0} - from_place;
      room_key = (room_key & mask) | (room_next & ~mask);
      key = (next & mask) | (key & ~mask);
      room_next = (room_next & mask) | (after & ~mask);
      next = (after & mask) | (next & ~mask);
      if (streak >= gallop_after) [[unlikely]] {
        streak = 0;
        if (from_place) {
          if (gallop(head, end,
                     [&](Entry line) {
                       return placed_first(compare.head_key_of(line), line, room_key, *room_head);
                     }) ||
              at_most_one_left(head, end)) {
            break;
          }
          key = compare.head_key_of(*head);
          next = key_after(head, end);
        } else {
          if (gallop(room_head, room_end,
                     [&](Entry line) {
                       return !placed_first(key, *head, compare.head_key_of(line), line);
                     }) ||
              at_most_one_left(room_head, room_end)) {
            break;
          }
          room_key = compare.head_key_of(*room_head);
          room_next = key_after(room_head, room_end);
        }
      }
    }
    // A side is down to its last line: the other side's lines that go
    // before it move up, found by galloping, then it goes, then what the
    // room holds. The predicates repeat those of the loop's gallops: written
    // once for both, the loop ran 3-5 % slower.
    if (room_head != room_end && head != end) {
      if (room_end - room_head == 1) {
        const Key last_key = compare.head_key_of(*room_head);
        gallop(head, end, [&](Entry line) {
          return placed_first(compare.head_key_of(line), line, last_key, *room_head);
        });
      } else {
        const Key last_key = compare.head_key_of(*head);
        gallop(room_head, room_end, [&](Entry line) {
          return !placed_first(last_key, *head, compare.head_key_of(line), line);
        });
        *out++ = *head++;
      }
    }
    std::copy(room_head, room_end, out);
  }

  // Only the lines where the runs overlap move.
  void merge(std::size_t lo, std::size_t mid, std::size_t hi) {
    const Run overlap = overlap_of(lines, lo, mid, hi, compare);
    if (overlap.start == overlap.end) return;
    lo = overlap.start;
    hi = overlap.end;
    // Moves count as work too: a merge order that moves too much shows.
    compare.count((std::min(mid - lo, hi - mid) + hi - lo) * key_bytes);
    // The smaller run moves to the room; the merge fills from the end the
    // other run does not start at.
    if (mid - lo <= hi - mid) {
      std::copy(lines + lo, lines + mid, room);
      merge_sides(room, room + (mid - lo), lines + mid, lines + hi, lines + lo,
                  [&](Key line_key, Entry line, Key other_key, Entry other) {
                    return compare.keyed_less(line_key, line, other_key, other);
                  });
    } else {
      using Back = std::reverse_iterator<Entry*>;
      std::copy(lines + mid, lines + hi, room);
      merge_sides(Back(room + (hi - mid)), Back(room), Back(lines + mid), Back(lines + lo),
                  Back(lines + hi), [&](Key line_key, Entry line, Key other_key, Entry other) {
                    return compare.keyed_less(other_key, other, line_key, line);
                  });
    }
  }

  // Merges the runs in powersort's order: a run waits on the stack while
  // the boundary to its right lies deeper in the merge tree than the next.
  void merge_runs(const std::vector<Run>& runs, std::size_t n) {
    struct Waiting {
      Run run;
      unsigned power;  // of the boundary to its right
    };
    std::vector<Waiting> stack;  // powers rise towards the top: at most 64 deep
    Run current = runs.front();
    const auto merge_waiting = [&] {
      merge(stack.back().run.start, current.start, current.end);
      current.start = stack.back().run.start;
      stack.pop_back();
    };
    for (std::size_t r = 1; r < runs.size(); ++r) {
      const unsigned power = boundary_power(current, runs[r], n);
      while (!stack.empty() && stack.back().power > power) merge_waiting();
      stack.push_back({current, power});
      current = runs[r];
    }
    while (!stack.empty()) merge_waiting();
  }
};

// Merges all the runs at once in a tournament of losers [10]: a line out
// costs one key loaded and log2 k comparisons, in one pass, where merging
// runs two at a time passes over the lines log2 k times. Each loser keeps
// how many leading bytes it shares with the line that beat it, so that
// lines that agree past their keys are compared from where they may
// differ, not from the start again at every match: the bytes read are
// about those that tell the lines apart, plus n log2 k keys [11]. The runs
// wait in a copy of the lines, so this is for entries of 8 bytes.
template <typename Entry>
struct Tournament {
  // The key of a run with no lines left: above every key of a line, whose
  // low byte is at most 7, and equal ones stop at comparing keys.
  static constexpr Key spent = ~Key{0};
  // How far ahead in its run a line is fetched when the run moves on: 2 to
  // 6 measured alike.
  static constexpr std::size_t lines_fetched_ahead = 4;

  const Entry* from;
  Comparer<Entry> compare;
  // Each run's next line in `from` and where the run ends, and the key of
  // that line; the runs are the leaves of a complete binary tree, padded
  // with spent ones.
  std::vector<std::size_t> next, end;
  std::vector<Key> key;
  // The loser of the match at each inner node, node 1 the root, and the
  // bytes it shares with the line that beat it when they are a key's worth
  // or more, else 0. That is all a match needs: two lines of equal keys
  // share fewer than a key's bytes with a third line only if they share
  // the same number. Side by side, as a match reads both: 8 runs merged
  // 5 % faster than from two arrays.
  struct Match {
    std::size_t loser, shared;
  };
  std::vector<Match> matches;

  Tournament(const Entry* lines, const Comparer<Entry>& comparer, const std::vector<Run>& runs)
      : from(lines), compare(comparer) {
    const std::size_t leaves = std::bit_ceil(runs.size());
    next.assign(leaves, 0);
    end.assign(leaves, 0);
    key.assign(leaves, spent);
    matches.assign(leaves, {0, 0});
    for (std::size_t r = 0; r < runs.size(); ++r) {
      next[r] = runs[r].start;
      end[r] = runs[r].end;
      key[r] = compare.head_key_of(from[next[r]]);
    }
  }

  std::string_view text_of(std::size_t run) const { return compare.text(from[next[run]]); }

  // A match between the heads of runs a and b, of keys ka and kb, each
  // sharing `a_shared` and `b_shared` bytes, counted as above, with a line
  // no greater than either. `agreed` gets what they share, counted so. The
  // caller counts the keys compared.
  bool goes_first(std::size_t a, Key ka, std::size_t a_shared, std::size_t b, Key kb,
                  std::size_t b_shared, std::size_t& agreed) const {
    agreed = 0;
    if (ka == kb) [[unlikely]]
      return goes_first_past_key(a, ka, a_shared, b, b_shared, agreed);
    return ka < kb;
  }

  // The same for heads of one key: the one that shares more with the line
  // below both is the smaller, else they are compared from there.
  bool goes_first_past_key(std::size_t a, Key key, std::size_t a_shared, std::size_t b,
                           std::size_t b_shared, std::size_t& agreed) const {
    if (ends_line(key)) return false;  // identical lines, or both runs spent
    if (a_shared != b_shared) {
      agreed = std::min(a_shared, b_shared);
      return a_shared > b_shared;
    }
    return compare.measured_less(text_of(a), text_of(b), std::max(a_shared, chunk_bytes), agreed);
  }

  // Moves the run on to its next line: returns the bytes that line shares
  // with the one before it, just written out, counted as above.
  std::size_t advance(std::size_t run) {
    const Key before = key[run];
    const std::string_view written = text_of(run);
    ++next[run];
    if (next[run] == end[run]) {
      next[run] = 0;  // any line: a spent key settles its every match
      key[run] = spent;
      return 0;
    }
    key[run] = compare.head_key_of(from[next[run]]);
    // Each run is a stream through its lines, and the processor loses track
    // of many such streams: 64 runs merged 12-19 % faster with this, 8 alike.
    if (next[run] + lines_fetched_ahead < end[run]) {
      __builtin_prefetch(compare.text(from[next[run] + lines_fetched_ahead]).data());
    }
    std::size_t agreed = 0;
    if (before == key[run] && !ends_line(before)) {
      compare.measured_less(written, text_of(run), chunk_bytes, agreed);
    }
    return agreed;
  }

  // Plays the matches below each inner node, from the last, each between
  // two lines compared from their start: returns the overall winner.
  std::size_t play_all() {
    const std::size_t leaves = key.size();
    std::vector<std::size_t> winner(2 * leaves);
    for (std::size_t r = 0; r < leaves; ++r) winner[leaves + r] = r;
    for (std::size_t node = leaves; node-- > 1;) {
      const std::size_t a = winner[2 * node], b = winner[2 * node + 1];
      compare.count(key_bytes);
      winner[node] = goes_first(b, key[b], 0, a, key[a], 0, matches[node].shared) ? b : a;
      matches[node].loser = a ^ b ^ winner[node];
    }
    return winner[1];
  }

  void merge_into(Entry* out, std::size_t n) {
    const std::size_t leaves = key.size();
    std::size_t champion = play_all();
    // Counted a line at a time, not a match at a time: the count's pointer
    // held through the matches measured 2-3 % slower.
    const auto levels = static_cast<std::size_t>(std::bit_width(leaves)) - 1;
    for (std::size_t i = 0; i < n; ++i) {
      compare.count(levels * key_bytes);
      out[i] = from[next[champion]];
      // Every loser on the champion's path shares what it keeps with the
      // line just written, and so does the champion's next line: the
      // invariant each match relies on.
      std::size_t champion_shared = advance(champion);
      Key champion_key = key[champion];
      // Who wins is a coin toss on interleaved runs: masks, not branches;
      // the winner's key is kept at hand.
      for (std::size_t node = (leaves + champion) / 2; node > 0; node /= 2) {
        const std::size_t other = matches[node].loser, other_shared = matches[node].shared;
        const Key other_key = key[other];
        std::size_t agreed;
        const bool other_first = goes_first(other, other_key, other_shared, champion, champion_key,
                                            champion_shared, agreed);
        const std::size_t swaps = std::size_t{0} - other_first;
        const std::size_t both = other ^ champion;
        matches[node] = {other ^ (both & swaps), agreed};
        champion ^= both & swaps;
        champion_shared ^= (other_shared ^ champion_shared) & swaps;
        // The lesser, whichever wins when the keys are equal: a minimum
        // keeps the key out of the wait on the match's outcome.
        champion_key = std::min(champion_key, other_key);
      }
    }
  }
};

template <typename Entry>
void merge_all(std::span<Entry> lines, const std::vector<Run>& runs,
               const Comparer<Entry>& compare) {
  const std::size_t n = lines.size();
  const auto from = std::make_unique_for_overwrite<Entry[]>(n);
  std::copy(lines.begin(), lines.end(), from.get());
  compare.count(n * key_bytes);
  Tournament<Entry>(from.get(), compare, runs).merge_into(lines.data(), n);
}

// Up to this many runs never merge all at once, however much they overlap:
// merged two at a time, they need room for half the lines rather than a
// copy of them all, and three measured alike either way (four interleaved
// ones 7-25 % faster all at once).
constexpr std::size_t max_runs_merged_in_pairs = 3;

// Runs that average fewer lines than this are not counted for how much
// their neighbours overlap: the count's few comparisons of whole lines a
// run would cost, on lines that agree far into them, a pass over those
// lines, where most such runs overlap too much anyway.
constexpr std::size_t min_lines_a_run_counted = 64;

// Misplaced lines may cluster, but not everywhere: past this many, more
// than one in 16 of the lines seen so far gives up early on input that is
// not nearly sorted.
constexpr std::size_t lifted_allowance = 64;

// In a sorted input with a few lines out of place, the lines that break
// the order move to `lifted` and the others close up, in order. Gives up
// once more than `cap` would move, putting the moved lines back (not in
// their places: the input is to be sorted anyway).
template <typename Entry>
bool lift_misplaced(std::span<Entry> lines, std::size_t cap, std::vector<Entry>& lifted,
                    const Comparer<Entry>& compare) {
  const std::size_t n = lines.size();
  std::size_t kept = 0;
  // Whether the line is less than the one before, which the last round
  // found; when that one was kept, it is what the line must follow.
  bool below_previous = false, previous_kept = false;
  // The first keys of the line, the next one and the last line kept: one
  // load a line, and most comparisons settled by them.
  Key key = compare.head_key_of(lines[0]), kept_key = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto line = lines[i];
    const bool after_kept =
        kept == 0 || (previous_kept ? !below_previous
                                    : !compare.keyed_less(key, line, kept_key, lines[kept - 1]));
    const Key next_key = i + 1 < n ? compare.head_key_of(lines[i + 1]) : 0;
    below_previous = i + 1 < n && compare.keyed_less(next_key, lines[i + 1], key, line);
    previous_kept = after_kept && !below_previous;
    if (previous_kept) {
      lines[kept++] = line;
      kept_key = key;
    } else if (lifted.size() < std::min(cap, lifted_allowance + i / 16)) {
      lifted.push_back(line);
    } else {
      std::copy(lifted.begin(), lifted.end(), lines.begin() + kept);
      return false;
    }
    key = next_key;
  }
  return true;
}

// Merges the sorted lifted lines back among the kept ones from the back:
// each finds its place by galloping, and every kept line moves once.
template <typename Entry>
void merge_back(std::span<Entry> lines, std::span<const Entry> lifted,
                const Comparer<Entry>& compare) {
  std::size_t kept = lines.size() - lifted.size(), k = lines.size();
  for (std::size_t j = lifted.size(); j-- > 0;) {
    const auto line = lifted[j];
    const std::size_t greater =
        leading(kept, [&](std::size_t t) { return compare.less(line, lines[kept - 1 - t]); });
    std::copy_backward(lines.begin() + (kept - greater), lines.begin() + kept, lines.begin() + k);
    compare.count((greater + 1) * key_bytes);
    kept -= greater;
    k -= greater;
    lines[--k] = line;
  }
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
  const auto keys = std::make_unique_for_overwrite<Key[]>(n);
  const std::size_t scratch_entries = std::min(n, tuning.max_scratch_lines);
  const auto scratch_keys = std::make_unique_for_overwrite<Key[]>(scratch_entries);
  const auto scratch_lines = std::make_unique_for_overwrite<Entry[]>(scratch_entries);
  Sorter<Entry>{lines.data(),
                keys.get(),
                scratch_keys.get(),
                scratch_lines.get(),
                scratch_entries,
                tuning,
                Comparer<Entry>{base, tuning.work}}
      .sort_part({{0, n, 0}, std::numeric_limits<unsigned>::max(), true});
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
    const bool few = runs.size() <= max_runs_merged_in_pairs;
    const bool pairs_move_little =
        !few && tuning.overlap_share != 0 && n / runs.size() >= min_lines_a_run_counted &&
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
  if (tuning.misplaced_share != 0) {
    std::vector<Entry> lifted;
    lifted.reserve(n / tuning.misplaced_share);
    if (lift_misplaced(lines, n / tuning.misplaced_share, lifted, compare)) {
      sort_entries<Entry>(lifted, base, tuning);
      return merge_back<Entry>(lines, lifted, compare);
    }
  }
  sort_by_keys(lines, base, tuning);
}

}  // namespace

void sort_strings(std::span<std::string_view> lines, SortTuning tuning) {
  sort_entries(lines, nullptr, tuning);
}

void sort_spans(const char* base, std::span<LineSpan> lines, SortTuning tuning) {
  sort_entries(lines, base, tuning);
}

}  // namespace mirrorsort
