#pragma once

// Merging two adjacent runs, galloping where they overlap little, in
// powersort's order. P. McIlroy, SODA 1993; Munro and Wild, ESA 2018;
// doc/sorting.md, "Runs".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "sort/compare.hpp"
#include "sort/contracts.hpp"
#include "sort/gallop.hpp"
#include "sort/keys.hpp"
#include "sort/runs.hpp"
#include "sort/tuning.hpp"

namespace mirrorsort {
namespace {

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
      if (streak >= sort_tuning::gallop_after) [[unlikely]] {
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
      MIRRORSORT_CONTRACT(rises(lines + current.start, lines + current.end, compare));
    };
    for (std::size_t r = 1; r < runs.size(); ++r) {
      const unsigned power = boundary_power(current, runs[r], n);
      while (!stack.empty() && stack.back().power > power) merge_waiting();
      // Adjacent boundaries never share a power, so the powers rise strictly.
      MIRRORSORT_CONTRACT(stack.empty() || stack.back().power < power);
      stack.push_back({current, power});
      current = runs[r];
    }
    while (!stack.empty()) merge_waiting();
  }
};

}  // namespace
}  // namespace mirrorsort
