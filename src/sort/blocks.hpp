#pragma once

// Input whose neighbours share long prefixes, as a listing of files in the
// order of a walk: pieces of consecutive lines sorted while they fit the
// cache, each line's common prefix with the one before it kept, and the
// pieces merged by those prefixes into blocks, the blocks into the whole.
// Ng and Kakehi, "Merging string sequences by longest common prefixes",
// IPSJ Digital Courier 2008; doc/sorting.md, "Blocks".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform.hpp"
#include "sort/compare.hpp"
#include "sort/contracts.hpp"
#include "sort/keys.hpp"
#include "sort/lcp_tournament.hpp"
#include "sort/sorter.hpp"
#include "sort/tuning.hpp"

namespace mirrorsort {
namespace {

// How many leading bytes two lines share, looking at no more than `cap`.
template <typename Entry>
std::size_t capped_common_prefix(Entry a, Entry b, std::size_t cap,
                                 const Comparer<Entry>& compare) {
  const std::string_view x = compare.text(a), y = compare.text(b);
  const std::size_t n = std::min({x.size(), y.size(), cap});
  const std::size_t agreed = agreeing_bytes(x.data(), y.data(), n);
  compare.count(examined(agreed, n));
  return agreed;
}

// Whether lines a few apart share more of their first bytes than lines far
// apart, by `min_gain` bytes a pair on average: a sample of each kind of
// pair. Not the lines next to each other: pairs or groups of lines alike,
// and log lines of one second, share as much with their neighbour as a
// listing does, but not with the lines around them, and a sorted piece
// keeps too little of what they share to pay for the merges.
template <typename Entry>
bool neighbours_share_more(std::span<const Entry> lines, double min_gain,
                           const Comparer<Entry>& compare) {
  const std::size_t n = lines.size();
  if (n < 2) return false;
  constexpr std::size_t samples = sort_tuning::pairs_sampled, cap = sort_tuning::sampled_prefix_cap;
  const std::size_t apart = std::min(sort_tuning::neighbour_distance, n - 1);
  double near = 0, far = 0;
  // Positions worked out in 64 bits: s * n overflows a 32-bit size from
  // 2^24 lines on.
  const auto spread = [](std::size_t s, std::size_t over) {
    return static_cast<std::size_t>(std::uint64_t{s} * over / samples);
  };
  for (std::size_t s = 0; s < samples; ++s) {
    const std::size_t i = spread(s, n - apart);
    const std::size_t j = (i + n / 4 + spread(s, n / 2)) % n;
    near += static_cast<double>(capped_common_prefix(lines[i], lines[i + apart], cap, compare));
    far += static_cast<double>(capped_common_prefix(lines[i], lines[j], cap, compare));
  }
  return near - far >= min_gain * static_cast<double>(samples);
}

// Sorts the `size` lines from `lines` by keys, from past the bytes they all
// share, and puts them in `out` from its start, with their common prefixes,
// each at least those bytes.
template <typename Entry>
void sort_piece(Sorter<Entry>& sorter, Entry* lines, std::size_t size, Sorted<Entry> out) {
  const Comparer<Entry>& compare = sorter.compare;
  const std::size_t all_share = shared_by_all(lines, size, compare);
  sorter.lines = lines;
  if (size > 1) {
    sorter.sort_whole({{0, size, all_share}, std::numeric_limits<unsigned>::max(), true});
  }
  std::string_view before;
  for (std::size_t i = 0; i < size; ++i) {
    const std::string_view line = compare.text(lines[i]);
    out.put(i, lines[i], i == 0 ? 0 : compare.common_prefix(before, line, all_share), line);
    before = line;
  }
}

// Sorts the block of `size` lines from `lines` into `out`: its pieces by
// keys into `pieces`, then merged by their common prefixes.
template <typename Entry>
void sort_block(Sorter<Entry>& sorter, Entry* lines, std::size_t size, std::size_t piece_lines,
                Sorted<Entry> pieces, Sorted<Entry> out) {
  if (size <= piece_lines) return sort_piece(sorter, lines, size, out);
  std::vector<Run> sorted_pieces;
  for (std::size_t start = 0; start < size; start += piece_lines) {
    const std::size_t lines_here = std::min(piece_lines, size - start);
    sort_piece(sorter, lines + start, lines_here, pieces.from(start));
    sorted_pieces.push_back({start, start + lines_here});
  }
  std::size_t at = 0;
  LcpTournament<Entry>{pieces, sorted_pieces, sorter.compare}.merge(
      size, [&](Entry line, Standing standing) {
        const std::size_t common = shared_of(standing);
        out.lines[at] = line;
        out.shared[at] = static_cast<std::uint32_t>(common);
        out.byte_after[at] = byte_of(standing);
        ++at;
      });
}

// Sorts the lines in blocks, each sorted within the cache, and merges the
// blocks. Needs beside the index a copy of it and 5 bytes a line.
template <typename Entry>
void sort_in_blocks(std::span<Entry> lines, SortTuning tuning, const Comparer<Entry>& compare) {
  const std::size_t n = lines.size(), block_lines = tuning.block_lines;
  const std::size_t piece_lines = std::clamp<std::size_t>(tuning.piece_lines, 1, block_lines);
  const auto sorted_lines = std::make_unique_for_overwrite<Entry[]>(n);
  const auto shared = std::make_unique_for_overwrite<std::uint32_t[]>(n);
  const auto byte_after = std::make_unique_for_overwrite<unsigned char[]>(n);
  const Sorted<Entry> sorted{sorted_lines.get(), shared.get(), byte_after.get()};
  // Written all through as the blocks are sorted: sort phase alone, the
  // walk listing in 0.96 of the time of faulting them in page by page.
  prefer_large_pages(sorted_lines.get(), n * sizeof(Entry));
  prefer_large_pages(shared.get(), n * sizeof(std::uint32_t));
  prefer_large_pages(byte_after.get(), n);

  const SortRoom<Entry> key_room(piece_lines, tuning);
  Sorter<Entry> sorter = key_room.sorter(lines.data(), tuning, compare);
  sorter.lines_in_cache = true;  // a piece's lines are read from cache
  const std::size_t room = piece_lines < block_lines ? block_lines : 0;
  const auto piece_entries = std::make_unique_for_overwrite<Entry[]>(room);
  const auto piece_shared = std::make_unique_for_overwrite<std::uint32_t[]>(room);
  const auto piece_bytes = std::make_unique_for_overwrite<unsigned char[]>(room);
  const Sorted<Entry> pieces{piece_entries.get(), piece_shared.get(), piece_bytes.get()};

  std::vector<Run> blocks;
  for (std::size_t start = 0; start < n; start += block_lines) {
    const std::size_t size = std::min(block_lines, n - start);
    sort_block(sorter, lines.data() + start, size, piece_lines, pieces, sorted.from(start));
    blocks.push_back({start, start + size});
  }
  Entry* out = lines.data();
  LcpTournament<Entry>{sorted, blocks, compare}.merge(
      n, [&out](Entry line, Standing) { *out++ = line; });
  MIRRORSORT_CONTRACT(rises(lines.data(), lines.data() + n, compare));
}

}  // namespace
}  // namespace mirrorsort
