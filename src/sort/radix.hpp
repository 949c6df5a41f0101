#pragma once

// Radix passes over the first key byte on which a range differs, or several
// bytes of a small alphabet as one digit. McIlroy, Bostic and McIlroy,
// Computing Systems 1993; doc/sorting.md, "Radix passes".
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sort/contracts.hpp"
#include "sort/keys.hpp"
#include "sort/sorter.hpp"
#include "sort/tuning.hpp"

namespace mirrorsort {
namespace {

// A radix digit over one or more bytes of a key, from the one at `shift`
// down: each byte stands for its rank among the values present at its
// place, and the digit is their number in mixed radix, so that it keeps the
// keys' order and takes at most `max_values` values.
struct Digit {
  static constexpr unsigned max_places = 4;
  int shift;
  std::size_t max_values;  // at most 65 536, its terms being 16-bit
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

// How many keys of the range fall in each of 256 buckets. Four tables in
// turn, so that a run of keys in one bucket, common where few byte values
// are present, does not wait on its own count at every key.
template <typename Entry>
template <typename BucketOf>
inline void Sorter<Entry>::count_buckets(Range range, BucketOf bucket_of,
                                         std::size_t* counts) const {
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

// Moves every entry to its bucket by following cycles of displaced
// entries (an American flag sort): no extra memory, but each step waits
// on the load before it. `next` holds where each bucket starts, and is
// left where each ends.
template <typename Entry>
template <typename BucketOf>
inline void Sorter<Entry>::distribute_in_place(Range range, std::span<std::size_t> next,
                                               BucketOf bucket_of) {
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
        __builtin_prefetch(keys + slot + sort_tuning::prefetch_distance);
        __builtin_prefetch(lines + slot + sort_tuning::prefetch_distance);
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
template <typename Entry>
template <typename BucketAt>
inline void Sorter<Entry>::distribute_through_scratch(Range range, std::span<std::size_t> next,
                                                      BucketAt bucket_at) {
  // Invariant: the entries before i are in their buckets' places in the
  // scratch space, each bucket filled up to next[b] - range.lo.
  for (std::size_t i = range.lo; i < range.hi; ++i) {
    const std::size_t slot = next[bucket_at(i)]++ - range.lo;
    scratch_keys[slot] = keys[i];
    scratch_lines[slot] = lines[i];
  }
  std::copy_n(scratch_keys, range.size(), keys + range.lo);
  std::copy_n(scratch_lines, range.size(), lines + range.lo);
}

// Turns the count in each of `next`'s buckets into where the bucket starts.
template <typename Entry>
inline void Sorter<Entry>::bucket_starts(Range range, std::span<std::size_t> next) const {
  for (std::size_t b = 0, at = range.lo; b < next.size(); ++b) {
    at += next[b];
    next[b] = at - next[b];
  }
}

// Hands each bucket of two lines or more, which `end` tells the end of, on
// to sort; `whole_key` when the digit reached the key's end, so that a
// bucket's keys are equal.
template <typename Entry>
template <typename Emit>
inline void Sorter<Entry>::emit_buckets(Part part, std::span<const std::size_t> end, bool whole_key,
                                        Emit& emit) {
  const Range& range = part.range;
  const auto start_of = [&](std::size_t b) { return b == 0 ? range.lo : end[b - 1]; };
  std::size_t fetched = 0;  // the buckets before this one have had their lines fetched
  for (std::size_t b = 0, start = range.lo; b < end.size(); start = end[b++]) {
    for (; fetched < end.size() && start_of(fetched) < end[b] + sort_tuning::prefetch_distance;
         ++fetched) {
      fetch_if_read_soon(start_of(fetched), end[fetched], whole_key, range.depth);
    }
    if (end[b] - start < 2) continue;
    if (whole_key) {
      sort_past_key(start, end[b], range.depth, [&](Range r) { emit(Part{r, part.budget, true}); });
    } else {
      emit(Part{{start, end[b], range.depth}, part.budget, false});
    }
  }
}

// A bucket of a few lines is sorted as soon as it is handed on, by
// insertion, and reads its lines past the key where its keys tie, or where
// its keys are whole and it goes deeper: a tie its first two keys show.
// Fetching its lines while the buckets before it are sorted hides that
// read, a miss for each line. Sort phase alone: Python sources 0.90-0.91
// of the time, symbols 0.91-0.94, the path table and the shuffled listing
// 0.96-0.98, numbers 0.95; fetching every bucket's lines took the path
// table to 0.89 but numbers, whose lines part by their keys, to 1.10-1.19.
template <typename Entry>
inline void Sorter<Entry>::fetch_if_read_soon(std::size_t lo, std::size_t hi, bool whole_key,
                                              std::size_t depth) const {
  if (hi - lo < 2 || hi - lo >= sort_limits::insertion) return;
  if (!whole_key && keys[lo] != keys[lo + 1]) return;
  for (std::size_t i = lo; i < hi; ++i) __builtin_prefetch(text(i).data() + depth + chunk_bytes);
}

// Distributes the range into buckets by the digit `bucket_of` reads from
// each key, counted already in `next`, and hands the buckets on.
template <typename Entry>
template <typename BucketOf, typename Emit>
inline void Sorter<Entry>::distribute(Part part, BucketOf bucket_of, std::span<std::size_t> next,
                                      bool whole_key, Emit& emit) {
  const Range& range = part.range;
  count(range.size() * key_bytes);
  bucket_starts(range, next);
  if (range.size() <= scratch_entries) {
    distribute_through_scratch(range, next, [&](std::size_t i) { return bucket_of(keys[i]); });
  } else {
    distribute_in_place(range, next, bucket_of);
  }
  // Each bucket now ends where its next entry would have gone.
  emit_buckets(part, next, whole_key, emit);
}

// The same, by each line's digit worked out once already, in `digits`:
// working a digit of several bytes out again to distribute cost as much
// as counting by it (3 to 5 % of all instructions on DNA, numbers, paths).
template <typename Entry>
template <typename Emit>
inline void Sorter<Entry>::distribute_by_digits(Part part, std::span<const std::uint16_t> digits,
                                                std::span<std::size_t> next, bool whole_key,
                                                Emit& emit) {
  const Range& range = part.range;
  count(range.size() * key_bytes);
  bucket_starts(range, next);
  distribute_through_scratch(range, next, [&digits, &range](std::size_t i) {
    return static_cast<std::size_t>(digits[i - range.lo]);
  });
  emit_buckets(part, next, whole_key, emit);
}

// The digit over the first differing key byte, at `shift`, and as many
// bytes after it as fit, by the values present there, in a bucket per
// lines_per_digit_value lines of the range.
template <typename Entry>
inline Digit Sorter<Entry>::digit_from(Range range, int shift, const std::size_t* counts) const {
  Digit digit{shift, std::clamp<std::size_t>(range.size() / sort_tuning::lines_per_digit_value, 256,
                                             65536)};
  digit.add_place([counts](std::size_t value) { return counts[value] != 0; });
  // A byte a value, set by plain stores: bits set in words would make each
  // line wait on the line before it, whose value shares the word.
  unsigned char present[Digit::max_places][256] = {};
  const unsigned places = std::min<unsigned>(Digit::max_places, shift / 8 + 1);
  count(range.size() * key_bytes);
  for (std::size_t i = range.lo; i < range.hi; ++i) {
    const std::uint32_t bytes = digit.window(keys[i]);
    present[1][bytes >> 16 & 0xff] = 1;
    present[2][bytes >> 8 & 0xff] = 1;
    present[3][bytes & 0xff] = 1;
  }
  for (unsigned place = 1; place < places; ++place) {
    const auto& values = present[place];
    if (!digit.add_place([&values](std::size_t value) { return values[value] != 0; })) break;
  }
  return digit;
}

// The shift of the first key byte in which `differing`, some keys' bits
// that differ, has a bit set: the byte a radix pass splits on.
[[maybe_unused]] int shift_of_first_difference(Key differing) {
  return 56 - std::countl_zero(differing) / 8 * 8;
}

// The bits in which some key of the range differs from its first: four
// keys a step, each into a word of its own, so that no key waits on the
// one before it. One key a step, the loop took 6 instructions a key.
template <typename Entry>
inline Key Sorter<Entry>::differing_bits(Range range) const {
  const Key first = keys[range.lo];
  Key any[4] = {};
  std::size_t i = range.lo;
  for (; i + 4 <= range.hi; i += 4) {
    for (std::size_t k = 0; k < 4; ++k) any[k] |= keys[i + k] ^ first;
  }
  for (; i < range.hi; ++i) any[0] |= keys[i] ^ first;
  return any[0] | any[1] | any[2] | any[3];
}

// How many values evenly spaced keys of the range take at the first byte
// on which they differ; 0 when those keys are all equal.
template <typename Entry>
inline std::size_t Sorter<Entry>::sampled_values_where_keys_differ(Range range) const {
  const std::size_t step = range.size() / sort_tuning::keys_sampled;
  const Key first = keys[range.lo];
  Key differing = 0;
  for (std::size_t k = 0; k < sort_tuning::keys_sampled; ++k) {
    differing |= keys[range.lo + k * step] ^ first;
  }
  if (differing == 0) return 0;
  const int shift = shift_of_first_difference(differing);
  std::uint64_t present[4] = {};
  for (std::size_t k = 0; k < sort_tuning::keys_sampled; ++k) {
    const auto value = static_cast<unsigned>(keys[range.lo + k * step] >> shift) & 0xff;
    present[value / 64] |= std::uint64_t{1} << (value % 64);
  }
  return static_cast<std::size_t>(std::popcount(present[0]) + std::popcount(present[1]) +
                                  std::popcount(present[2]) + std::popcount(present[3]));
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
template <typename Entry>
template <typename Emit>
inline void Sorter<Entry>::radix_split(Part part, Emit& emit) {
  const Range& range = part.range;
  count(2 * range.size() * key_bytes);
  const int shift = shift_of_first_difference(differing_bits(range));
  const auto byte_of = [shift](Key key) { return static_cast<std::size_t>(key >> shift) & 0xff; };
  std::size_t counts[256];
  count_buckets(range, byte_of, counts);
  const bool dominated = *std::max_element(counts, counts + 256) >
                         range.size() - range.size() / sort_tuning::dominant_share;
  if (dominated && majority_split(part, majority_candidate(range), emit)) return;
  const auto present = std::count_if(counts, counts + 256, [](std::size_t c) { return c != 0; });
  if (range.size() >= sort_tuning::wide_digit_limit && range.size() <= scratch_entries &&
      static_cast<std::size_t>(present) <= sort_tuning::small_alphabet) {
    const Digit digit = digit_from(range, shift, counts);
    if (digit.places > 1) {
      count(range.size() * key_bytes);
      // 2 bytes a line of a range in scratch: at most 1 MiB beside it.
      std::vector<std::uint16_t> digits(range.size());
      std::vector<std::size_t> value_counts(digit.values);
      for (std::size_t i = range.lo; i < range.hi; ++i) {
        const auto value = static_cast<std::uint16_t>(digit(keys[i]));
        digits[i - range.lo] = value;
        ++value_counts[value];
      }
      return distribute_by_digits(part, digits, value_counts, digit.last_shift() == 0, emit);
    }
  }
  // On the last key byte a bucket's keys are whole and equal.
  distribute(part, byte_of, counts, shift == 0, emit);
}

// The first byte on which two different keys differ, by its shift, and how
// many values lie from the lesser's to the greater's there. Keys that agree
// above that byte of their least and greatest take values between theirs.
struct ByteSpread {
  int shift;
  std::size_t values;
};

[[maybe_unused]] ByteSpread byte_spread(Key least, Key greatest) {
  const int shift = shift_of_first_difference(least ^ greatest);
  return {shift,
          static_cast<std::size_t>((greatest >> shift & 0xff) - (least >> shift & 0xff)) + 1};
}

// A range too small for a pass over 256 buckets, whose keys take byte
// values close together where they first differ, as digits do, is
// distributed over only the buckets between the least and greatest of
// them: a few passes that never branch on a key, where a partition would
// guess wrong at half of them a round. False, moving nothing, when the
// values spread wider than `narrow_buckets`.
template <typename Entry>
template <typename Emit>
inline bool Sorter<Entry>::narrow_split(Part part, Emit& emit) {
  const Range& range = part.range;
  // A few keys spread wide already, as text's do, save the pass.
  const std::size_t step = range.size() / sort_tuning::narrow_keys_sampled;
  Key sampled_least = keys[range.lo], sampled_greatest = keys[range.lo];
  for (std::size_t k = 1; k < sort_tuning::narrow_keys_sampled; ++k) {
    sampled_least = std::min(sampled_least, keys[range.lo + k * step]);
    sampled_greatest = std::max(sampled_greatest, keys[range.lo + k * step]);
  }
  if (sampled_least != sampled_greatest &&
      byte_spread(sampled_least, sampled_greatest).values > sort_tuning::narrow_buckets) {
    return false;
  }
  count(range.size() * key_bytes);
  const auto extremes = std::minmax_element(keys + range.lo, keys + range.hi);
  // Not in key order, as split found, so its keys are not all equal.
  MIRRORSORT_CONTRACT(*extremes.first != *extremes.second);
  const ByteSpread spread = byte_spread(*extremes.first, *extremes.second);
  if (spread.values > sort_tuning::narrow_buckets) return false;
  const int shift = spread.shift;
  const auto byte_of = [shift](Key key) { return static_cast<unsigned>(key >> shift) & 0xff; };
  const unsigned least = byte_of(*extremes.first);
  count(range.size() * key_bytes);
  std::size_t counts[sort_tuning::narrow_buckets] = {};
  const auto bucket_of = [&](Key key) { return static_cast<std::size_t>(byte_of(key) - least); };
  for (std::size_t i = range.lo; i < range.hi; ++i) ++counts[bucket_of(keys[i])];
  // A split that sheds little takes a round of the partitioning budget, as
  // a partition does: lines that leave a byte at a time, as a comb's, would
  // otherwise cost a pass a byte however long they agree.
  const std::size_t largest = *std::max_element(counts, counts + spread.values);
  const bool sheds_little = largest > range.size() - range.size() / sort_tuning::shedding_share;
  const Part spent{range, part.budget - (sheds_little ? 1 : 0), false};
  distribute(spent, bucket_of, std::span(counts, spread.values), shift == 0, emit);
  return true;
}

}  // namespace
}  // namespace mirrorsort
