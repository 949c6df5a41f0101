#pragma once

// Lifting a few misplaced lines out of sorted input and merging them back.
// doc/sorting.md, "Runs".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "sort/compare.hpp"
#include "sort/contracts.hpp"
#include "sort/gallop.hpp"
#include "sort/keys.hpp"
#include "sort/tuning.hpp"

namespace mirrorsort {
namespace {

// A sum over the lines' places and sizes that any order of the same lines
// gives: for contracts on moving lines about, without reading them.
template <typename Entry>
std::uint64_t fingerprint(const Entry* first, const Entry* last, const Comparer<Entry>& compare) {
  std::uint64_t sum = 0;
  for (; first != last; ++first) {
    const std::string_view text = compare.text(*first);
    std::uint64_t x = reinterpret_cast<std::uintptr_t>(text.data()) * 0x9e3779b97f4a7c15u;
    x = (x ^ text.size() ^ (x >> 31)) * 0xbf58476d1ce4e5b9u;
    sum += x ^ (x >> 29);
  }
  return sum;
}

// In a sorted input with a few lines out of place, the lines that break
// the order move to `lifted` and the others close up, in order. Gives up
// once more than `cap` would move, putting the moved lines back (not in
// their places: the input is to be sorted anyway).
template <typename Entry>
bool lift_misplaced(std::span<Entry> lines, std::size_t cap, std::vector<Entry>& lifted,
                    const Comparer<Entry>& compare) {
  const std::size_t n = lines.size();
  [[maybe_unused]] std::uint64_t before = 0;
  if constexpr (contracts_checked) before = fingerprint(lines.data(), lines.data() + n, compare);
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
    } else if (lifted.size() < std::min(cap, sort_tuning::lifted_allowance +
                                                 i / sort_tuning::lifted_share_of_seen)) {
      lifted.push_back(line);
    } else {
      std::copy(lifted.begin(), lifted.end(), lines.begin() + kept);
      MIRRORSORT_CONTRACT(fingerprint(lines.data(), lines.data() + n, compare) == before);
      return false;
    }
    key = next_key;
  }
  MIRRORSORT_CONTRACT(rises(lines.data(), lines.data() + kept, compare) &&
                      fingerprint(lines.data(), lines.data() + kept, compare) +
                              fingerprint(lifted.data(), lifted.data() + lifted.size(), compare) ==
                          before);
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
  MIRRORSORT_CONTRACT(rises(lines.data(), lines.data() + lines.size(), compare));
}

}  // namespace
}  // namespace mirrorsort
