#pragma once

// Galloping: the length of a prefix found in about 2 log2 of its size probes.
// P. McIlroy, SODA 1993; doc/sorting.md, "Runs".
#include <algorithm>
#include <cstddef>

namespace mirrorsort {
namespace {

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

}  // namespace
}  // namespace mirrorsort
