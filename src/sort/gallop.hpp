#pragma once

// Galloping: the length of a prefix found in about 2 log2 of its size probes.
// P. McIlroy, SODA 1993; doc/sorting.md, "Runs".
#include <algorithm>
#include <bit>
#include <cstddef>

#include "sort/contracts.hpp"

namespace mirrorsort {
namespace {

// The most probes galloping makes to find a prefix of k positions: ⌊log2
// (k + 1)⌋ doubling steps that hold, one that fails, as many halvings.
constexpr std::size_t gallop_probes_at_most(std::size_t k) {
  return 2 * static_cast<std::size_t>(std::bit_width(k + 1));
}

// A galloping search's predicate, where contracts are checked: each probe
// is checked against the end and counted.
template <typename Holds>
struct CountedProbes {
  Holds holds;
  std::size_t n;
  std::size_t* probes;
  bool operator()(std::size_t t) const {
    MIRRORSORT_CONTRACT(t < n);
    ++*probes;
    return holds(t);
  }
};

template <typename Holds>
constexpr bool counted_probes = false;
template <typename Holds>
constexpr bool counted_probes<CountedProbes<Holds>> = true;

// How many of the first n positions satisfy `holds`, which holds for a
// prefix of them: searched at 1, 2, 4, ... positions and then by halves,
// so a short prefix costs few comparisons (galloping). Where contracts are
// checked, it calls itself on counted probes: none past n, and at most
// gallop_probes_at_most of them.
template <typename Holds>
std::size_t leading(std::size_t n, Holds holds) {
  if constexpr (contracts_checked && !counted_probes<Holds>) {
    std::size_t probes = 0;
    const std::size_t known = leading(n, CountedProbes<Holds>{holds, n, &probes});
    MIRRORSORT_CONTRACT(probes <= gallop_probes_at_most(known));
    return known;
  }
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

}  // namespace
}  // namespace mirrorsort
