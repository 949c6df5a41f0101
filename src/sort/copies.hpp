#pragma once

// Lines that come many times over, sorted once each: copies are found by a
// hash of their bytes, the sort sees one line of each, and each line is then
// repeated as often as it came. doc/sorting.md, "Copies".
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "line_list.hpp"
#include "platform.hpp"
#include "sort/compare.hpp"
#include "sort/keys.hpp"
#include "sort/tuning.hpp"

namespace mirrorsort {
namespace {

constexpr std::uint64_t hash_multiplier = 0x9e3779b97f4a7c15;

[[maybe_unused]] std::uint64_t mixed(std::uint64_t state, std::uint64_t word) {
  state = (state ^ word) * hash_multiplier;
  return state ^ (state >> 32);
}

[[maybe_unused]] std::uint64_t word_at(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// A hash of a line's bytes, 16 at a time in two lanes, so that a long line
// waits on half as many multiplications in a row. A line shorter than a
// word is its head key, which holds all of it and its length.
[[maybe_unused, gnu::always_inline]] inline std::uint64_t line_hash(std::string_view line) {
  const std::size_t n = line.size();
  std::uint64_t a = mixed(n, hash_multiplier), b = ~a;
  if (n < sizeof(std::uint64_t)) return mixed(a, head_key(line));
  const char* bytes = line.data();
  std::size_t i = 0;
  for (; i + 2 * sizeof(std::uint64_t) <= n; i += 2 * sizeof(std::uint64_t)) {
    a = mixed(a, word_at(bytes + i));
    b = mixed(b, word_at(bytes + i + sizeof(std::uint64_t)));
  }
  if (i + sizeof(std::uint64_t) <= n) a = mixed(a, word_at(bytes + i));
  // The last word, overlapping bytes already taken: no byte loop.
  if (n % sizeof(std::uint64_t) != 0) b = mixed(b, word_at(bytes + n - sizeof(std::uint64_t)));
  return mixed(mixed(a, b), hash_multiplier);
}

// A place among `size` (at most 2^32) for a hash, from its low half; the
// high half is left to tell hashes apart within a place.
[[maybe_unused]] std::size_t place_for(std::uint64_t hash, std::size_t size) {
  return static_cast<std::size_t>(((hash & 0xffffffff) * size) >> 32);
}

// The place after `at` among `size`, the last followed by the first.
[[maybe_unused]] std::size_t next_place(std::size_t at, std::size_t size) {
  return at + 1 == size ? 0 : at + 1;
}

[[maybe_unused]] std::uint32_t check_of(std::uint64_t hash) {
  return static_cast<std::uint32_t>(hash >> 32);
}

// Of a list of hashes: how many distinct ones, and how many pairs of them,
// in order, are equal.
struct HashTally {
  std::size_t distinct = 0, equal_pairs = 0;
};

inline HashTally tally(const std::vector<std::uint64_t>& hashes) {
  std::size_t room = 1;
  while (room < 2 * hashes.size()) room *= 2;
  // Each hash's place and how many came to it; a hash of 0 is taken as 1,
  // which at worst merges two lines in an estimate.
  std::vector<std::uint64_t> seen(room);
  std::vector<std::uint32_t> times(room);
  HashTally counted;
  for (const std::uint64_t h : hashes) {
    const std::uint64_t hash = std::max<std::uint64_t>(h, 1);
    std::size_t at = hash & (room - 1);
    while (seen[at] != 0 && seen[at] != hash) at = (at + 1) & (room - 1);
    counted.distinct += seen[at] == 0;
    seen[at] = hash;
    ++times[at];
  }
  for (const std::size_t count : times) {
    if (count > 1) counted.equal_pairs += count * (count - 1);
  }
  return counted;
}

// Whether lines longer than a key have, on average, `min_sampled_copies_per_line`
// other copies, from a sample of `s` spread over `n`, in which each other copy
// of a line is s / n of the time; and are not a few lines many times over,
// which the sort finds equal whole. Shorter lines the sort tells apart by
// one key, copies or not.
template <typename Entry>
bool sample_finds_copies(std::span<const Entry> lines, const Comparer<Entry>& compare) {
  const std::size_t n = lines.size(), s = sort_tuning::copies_sampled, stride = n / s;
  // One line at random from each stretch of `stride`: never one line twice,
  // and no step that a repeated input could fall in with.
  std::vector<std::size_t> at(s);
  std::uint64_t state = hash_multiplier;
  for (std::size_t j = 0; j < s; ++j) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    at[j] = j * stride + static_cast<std::size_t>(state % stride);
  }
  std::vector<std::uint64_t> hashes;
  hashes.reserve(s);
  for (std::size_t j = 0; j < s; ++j) {
    if (j + sort_tuning::prefetch_distance < s) {
      __builtin_prefetch(compare.text(lines[at[j + sort_tuning::prefetch_distance]]).data());
    }
    const std::string_view line = compare.text(lines[at[j]]);
    if (line.size() >= key_bytes) hashes.push_back(line_hash(line));
  }
  const HashTally sampled = tally(hashes);
  const double copies_per_line = static_cast<double>(sampled.equal_pairs) * static_cast<double>(n) /
                                 (static_cast<double>(s) * static_cast<double>(s));
  return copies_per_line >= sort_tuning::min_sampled_copies_per_line &&
         sampled.distinct >= s / sort_tuning::few_lines_share;
}

// Whether lines of this length are in the slice: one length in
// `copies_slice`, spread over them by a multiplication.
[[maybe_unused]] bool in_slice(std::size_t length) {
  constexpr unsigned slice_bits = std::countr_zero(sort_tuning::copies_slice);
  static_assert(sort_tuning::copies_slice == std::size_t{1} << slice_bits);
  return static_cast<std::uint32_t>(length * 0x9e3779b1u) >> (32 - slice_bits) == 0;
}

// The share of distinct lines among those of the lengths in one
// `copies_slice` of a hash of their length, a line and all its copies
// together: an estimate of the share among all lines, whatever their
// copies' spread, that reads only the index and the lines it takes. 1 when
// too few lines fall in it to tell.
template <typename Entry>
double sliced_distinct_share(std::span<const Entry> lines, const Comparer<Entry>& compare) {
  const std::size_t n = lines.size();
  const std::size_t most =
      std::min(4 * n / sort_tuning::copies_slice, sort_tuning::max_lines_sliced);
  std::vector<std::uint64_t> hashes;
  // Picked a stretch at a time without a branch, then hashed: most lines
  // are passed over, and with a branch on each the pass took twice as long
  // as one that only reads their lengths.
  constexpr std::size_t stretch = 256;
  std::uint16_t picked[stretch];
  for (std::size_t lo = 0; lo < n && hashes.size() < most; lo += stretch) {
    const std::size_t hi = std::min(n, lo + stretch);
    std::size_t taken = 0;
    for (std::size_t i = lo; i < hi; ++i) {
      picked[taken] = static_cast<std::uint16_t>(i - lo);
      taken += in_slice(compare.text(lines[i]).size());
    }
    for (std::size_t j = 0; j < taken; ++j) {
      hashes.push_back(line_hash(compare.text(lines[lo + picked[j]])));
    }
  }
  if (hashes.size() < sort_tuning::min_lines_sliced) return 1;
  return static_cast<double>(tally(hashes).distinct) / static_cast<double>(hashes.size());
}

// Whether so many lines are copies of others that sorting one of each and
// repeating them pays for finding them: a sample that finds copies, then a
// slice of the lines that counts them.
template <typename Entry>
bool copies_worth_collapsing(std::span<const Entry> lines, const Comparer<Entry>& compare) {
  return lines.size() >= sort_tuning::min_collapsed_lines && sample_finds_copies(lines, compare) &&
         sliced_distinct_share(lines, compare) <= sort_tuning::max_collapsed_distinct_share;
}

// Room that may be refused: finding copies spares the sort work, but the
// sort does without it, so where memory runs short the sort goes on as it
// would have, rather than end in the new-handler. Zeroed, by the system
// where the room is fresh pages.
struct FreeRoom {
  void operator()(void* room) const noexcept { std::free(room); }
};
template <typename T>
using Room = std::unique_ptr<T[], FreeRoom>;

template <typename T>
Room<T> zeroed_room(std::size_t n) {
  return Room<T>(static_cast<T*>(std::calloc(n, sizeof(T))));
}

// A place of the table that finds copies: the distinct line it holds, one
// up (0 for none), and the hash's high half.
struct CopySlot {
  std::uint32_t distinct_plus_one;
  std::uint32_t check;
};

// Moves every distinct line to the front of `lines` in the order it first
// came, counting how many times each came. Gives up, with the lines as they
// were but for which copy each points at, once more than one line in
// `give_up_share` is distinct, or its probes pass `probes_a_line` a line:
// then finding copies does not pay, or the hashes collide as only an input
// built against them would make them.
template <typename Entry>
struct CopyFinder {
  std::span<Entry> lines;
  const Comparer<Entry>& compare;
  std::size_t slot_count, most_distinct;
  Room<CopySlot> slots;
  Room<std::uint32_t> counts;
  std::size_t distinct = 0;
  std::size_t probes_left;

  CopyFinder(std::span<Entry> all, const Comparer<Entry>& comparer)
      : lines(all),
        compare(comparer),
        slot_count(all.size()),
        most_distinct(all.size() / sort_tuning::give_up_share),
        slots(zeroed_room<CopySlot>(slot_count)),
        counts(zeroed_room<std::uint32_t>(most_distinct)),
        probes_left(sort_tuning::probes_a_line * all.size()) {
    if (slots) prefer_large_pages(slots.get(), slot_count * sizeof(CopySlot));
  }

  // Whether line `i`, of hash `hash`, was placed: new, or counted as a copy.
  bool place(std::size_t i, std::uint64_t hash) {
    const std::string_view line = compare.text(lines[i]);
    for (std::size_t at = place_for(hash, slot_count);; at = next_place(at, slot_count)) {
      CopySlot& slot = slots[at];
      if (slot.distinct_plus_one == 0) {
        if (distinct == most_distinct) return false;
        slot = {static_cast<std::uint32_t>(distinct + 1), check_of(hash)};
        counts[distinct] = 1;
        lines[distinct++] = lines[i];
        return true;
      }
      if (probes_left-- == 0) return false;
      if (slot.check != check_of(hash)) continue;
      const std::size_t first = slot.distinct_plus_one - 1;
      const std::string_view seen = compare.text(lines[first]);
      compare.count(std::min(seen.size(), line.size()) + 1);
      if (seen == line) {
        ++counts[first];
        return true;
      }
    }
  }

  // Puts the first `done` lines back, each copy as its first line.
  void put_back(std::size_t done) {
    std::size_t end = done;
    for (std::size_t d = distinct; d-- > 0;) {
      const Entry line = lines[d];
      end -= counts[d];
      std::fill_n(lines.begin() + end, counts[d], line);
    }
  }

  // Fetches the place of a line's hash.
  void fetch_place(std::uint64_t hash) const {
    __builtin_prefetch(&slots[place_for(hash, slot_count)]);
  }

  // Fetches the line already placed that a line of this hash may copy.
  void fetch_first_copy(std::uint64_t hash) const {
    const CopySlot slot = slots[place_for(hash, slot_count)];
    if (slot.distinct_plus_one != 0 && slot.check == check_of(hash)) {
      __builtin_prefetch(compare.text(lines[slot.distinct_plus_one - 1]).data());
    }
  }

  // Whether every line was placed, in three stages, each `stage_lines`
  // behind the one before, so that the misses of many lines overlap: a line
  // is hashed and its place fetched; then the line it may copy is fetched;
  // then it is placed. The table is given back either way.
  bool collapse() {
    if (!slots || !counts) return false;
    constexpr std::size_t stage_lines = 16, kept = 4 * stage_lines;
    std::uint64_t hashes[kept];
    const std::size_t n = lines.size();
    for (std::size_t i = 0; i < n + 2 * stage_lines; ++i) {
      if (i < n) {
        const std::string_view line = compare.text(lines[i]);
        compare.count(line.size());
        hashes[i % kept] = line_hash(line);
        fetch_place(hashes[i % kept]);
      }
      if (i >= stage_lines && i - stage_lines < n) {
        fetch_first_copy(hashes[(i - stage_lines) % kept]);
      }
      if (i >= 2 * stage_lines) {
        const std::size_t k = i - 2 * stage_lines;
        if (!place(k, hashes[k % kept])) {
          put_back(k);
          slots.reset();
          return false;
        }
      }
    }
    slots.reset();
    return true;
  }
};

// Of an entry of 8 bytes: a span, or a view where addresses take 4.
[[maybe_unused]] std::uint64_t entry_hash(LineSpan line) { return mixed(line.start, line.size); }
[[maybe_unused]] std::uint64_t entry_hash(std::string_view line) {
  return mixed(reinterpret_cast<std::uintptr_t>(line.data()), line.size());
}
[[maybe_unused]] bool same_entry(LineSpan a, LineSpan b) {
  return a.start == b.start && a.size == b.size;
}
[[maybe_unused]] bool same_entry(std::string_view a, std::string_view b) {
  return a.data() == b.data() && a.size() == b.size();
}

// How many times each distinct line that came more than once came, by its
// entry, which the sort moves but never changes: no two distinct lines have
// the same one.
template <typename Entry>
struct CopyCounts {
  struct Slot {
    Entry line;
    std::uint32_t count;  // 0 for none
  };
  std::size_t slot_count;
  Room<Slot> slots;

  // Of the first `distinct` lines, counted in `counts`; holds none where
  // its room was refused.
  CopyCounts(std::span<const Entry> distinct, const std::uint32_t* counts)
      : slot_count(2 * static_cast<std::size_t>(
                           std::count_if(counts, counts + distinct.size(),
                                         [](std::uint32_t count) { return count > 1; })) +
                   1),
        slots(zeroed_room<Slot>(slot_count)) {
    if (!slots) return;
    for (std::size_t d = 0; d < distinct.size(); ++d) {
      if (counts[d] > 1) slots[free_place(distinct[d])] = {distinct[d], counts[d]};
    }
  }

  std::size_t free_place(Entry line) const {
    std::size_t at = place_for(entry_hash(line), slot_count);
    while (slots[at].count != 0) at = next_place(at, slot_count);
    return at;
  }

  std::size_t count_of(Entry line) const {
    for (std::size_t at = place_for(entry_hash(line), slot_count);;
         at = next_place(at, slot_count)) {
      if (slots[at].count == 0) return 1;
      if (same_entry(slots[at].line, line)) return slots[at].count;
    }
  }

  // Repeats each of the first `distinct` lines as often as it came, filling
  // `lines` from its end: a line's copies never reach a line still to repeat.
  void repeat(std::span<Entry> lines, std::size_t distinct) const {
    std::size_t end = lines.size();
    for (std::size_t d = distinct; d-- > 0;) {
      if (d >= sort_tuning::prefetch_distance) {
        __builtin_prefetch(
            &slots[place_for(entry_hash(lines[d - sort_tuning::prefetch_distance]), slot_count)]);
      }
      const Entry line = lines[d];
      const std::size_t count = count_of(line);
      end -= count;
      std::fill_n(lines.begin() + end, count, line);
    }
  }
};

}  // namespace
}  // namespace mirrorsort
