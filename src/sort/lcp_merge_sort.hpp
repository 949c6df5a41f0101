#pragma once

// Merge sort that keeps each line's longest common prefix with the one before
// it. Ng and Kakehi, IPSJ Digital Courier 2008; doc/sorting.md, "Bounds".
#include <algorithm>
#include <cstddef>
#include <string_view>

#include "sort/keys.hpp"
#include "sort/sorter.hpp"

namespace mirrorsort {
namespace {

// Merges two sorted sequences by what each head shares with the line last
// written: the head that shares more is the smaller, and only heads that
// share as much need their bytes compared, from there on.
template <typename Entry>
inline void Sorter<Entry>::lcp_merge(Sequence a, Sequence b, Sequence out,
                                     std::size_t depth) const {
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
template <typename Entry>
inline void Sorter<Entry>::lcp_merge_sort(Sequence in, Sequence room, bool into_room,
                                          std::size_t depth) const {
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

// Merge-sorts the range from its depth through `room` for as many lines.
template <typename Entry>
inline void Sorter<Entry>::merge_sort(Range range, Sequence room) {
  const Sequence in{lines + range.lo, keys + range.lo, range.size()};
  lcp_merge_sort(in, room, false, range.depth);
}

// A range that sheds few lines per round: keys no longer pay, as each
// round reloads them all to tell a handful apart.
template <typename Entry>
inline void Sorter<Entry>::merge_sort_through_scratch(Range range) {
  merge_sort(range, {scratch_lines, scratch_keys, range.size()});
}

}  // namespace
}  // namespace mirrorsort
