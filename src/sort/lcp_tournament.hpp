#pragma once

// Sorted blocks merged all at once by the common prefixes kept as they were
// sorted: a tree of losers that reads text only where two lines share as
// much with the line last written and have the same byte there. Bingmann,
// Eberle and Sanders, "Engineering parallel string sorting", Algorithmica
// 2017; doc/sorting.md, "Blocks".
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sort/compare.hpp"
#include "sort/contracts.hpp"
#include "sort/keys.hpp"
#include "sort/runs.hpp"
#include "sort/tuning.hpp"

namespace mirrorsort {
namespace {

// Sorted lines and, for each line, how many leading bytes it shares with
// the line before it in its block (0 for a block's first) and its byte
// there, where it goes on past them. The shared counts fit 32 bits: blocks
// are sorted only where entries are 8-byte spans, whose lines are shorter
// than 4 GiB.
template <typename Entry>
struct Sorted {
  Entry* lines;
  std::uint32_t* shared;
  unsigned char* byte_after;

  Sorted from(std::size_t offset) const {
    return {lines + offset, shared + offset, byte_after + offset};
  }

  void put(std::size_t at, Entry line, std::size_t common, std::string_view text) {
    lines[at] = line;
    shared[at] = static_cast<std::uint32_t>(common);
    byte_after[at] = common < text.size() ? static_cast<unsigned char>(text[common]) : 0;
  }
};

// A line's standing against the line last written: the bytes it shares with
// it in the high bits, and below them 511 less the code of its byte there (0
// for none, the line ending there, else the byte + 1). Of two lines that
// share a line's first h bytes, the one sharing more, or sharing as many with
// the lesser next byte, is the lesser: the greater standing goes first.
using Standing = std::uint64_t;
constexpr int code_bits = 9;
constexpr Standing code_mask = (Standing{1} << code_bits) - 1;
// A spent block's standing: below that of every line, whose code bits are
// at least 255.
constexpr Standing spent_standing = 0;

[[maybe_unused]] Standing standing_from(std::size_t shared, Standing code) {
  return Standing{shared} << code_bits | (code_mask - code);
}

[[maybe_unused]] Standing standing_of(std::size_t shared, std::string_view line) {
  return standing_from(
      shared, shared == line.size() ? 0 : Standing{static_cast<unsigned char>(line[shared])} + 1);
}

[[maybe_unused]] std::size_t shared_of(Standing standing) {
  return static_cast<std::size_t>(standing >> code_bits);
}

// The byte past the shared ones in a standing that goes on past them.
[[maybe_unused]] unsigned char byte_of(Standing standing) {
  return static_cast<unsigned char>(code_mask - (standing & code_mask) - 1);
}

// Whether two lines of one standing need their bytes compared: not when both
// end there (each is the line written) or both blocks are spent.
[[maybe_unused]] bool tie_needs_text(Standing standing) {
  return standing != spent_standing && (standing & code_mask) != code_mask;
}

// Merges all the blocks at once: a line out costs log2 k matches of two
// numbers, the standings, and the stored common prefixes give each block's
// next line its standing against the line just written, which came from
// that block. Only lines of equal standing are compared, from past the bytes
// they share, so the bytes read are about those that tell lines of
// different blocks apart.
template <typename Entry>
struct LcpTournament {
  Sorted<Entry> sorted;
  Comparer<Entry> compare;
  // Each block's next line and its end; the blocks are the leaves of a
  // complete binary tree, padded with spent ones.
  std::vector<std::size_t> next, end;
  // The loser of the match at each inner node, node 1 the root, and its
  // standing against the line that beat it.
  struct Match {
    std::size_t loser;
    Standing standing;
  };
  std::vector<Match> matches;

  // The blocks are ranges of `lines`, each sorted.
  LcpTournament(Sorted<Entry> lines, const std::vector<Run>& blocks,
                const Comparer<Entry>& comparer)
      : sorted(lines), compare(comparer) {
    const std::size_t leaves = std::bit_ceil(blocks.size());
    next.assign(leaves, 0);
    end.assign(leaves, 0);
    matches.assign(leaves, {0, spent_standing});
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      next[b] = blocks[b].start;
      end[b] = blocks[b].end;
    }
  }

  std::string_view text_of(std::size_t block) const {
    return compare.text(sorted.lines[next[block]]);
  }

  // The standing of the block's next line against the line before it in
  // the block, from what was stored.
  Standing stored_standing(std::size_t block) const {
    const std::size_t at = next[block];
    if (at == end[block]) return spent_standing;
    const std::size_t shared = sorted.shared[at];
    const bool ends = shared == compare.text(sorted.lines[at]).size();
    return standing_from(shared, ends ? 0 : Standing{sorted.byte_after[at]} + 1);
  }

  // Two lines of one standing that goes on: compared past the bytes they
  // share and their equal byte. Whether a's goes first; the loser's standing
  // against the winner in `loser_standing`.
  bool goes_first_past_standing(std::size_t a, std::size_t b, Standing standing,
                                Standing& loser_standing) const {
    const std::string_view x = text_of(a), y = text_of(b);
    std::size_t agreed;
    const bool b_first = compare.measured_less(y, x, shared_of(standing) + 1, agreed);
    loser_standing = standing_of(agreed, b_first ? x : y);
    return !b_first;
  }

  // Plays the matches below each inner node, from the last: returns the
  // overall winner. Every line starts against the empty line.
  std::size_t play_all() {
    const std::size_t leaves = next.size();
    std::vector<std::size_t> winner(2 * leaves);
    std::vector<Standing> standing(2 * leaves, spent_standing);
    for (std::size_t b = 0; b < leaves; ++b) {
      winner[leaves + b] = b;
      if (next[b] != end[b]) standing[leaves + b] = standing_of(0, text_of(b));
    }
    for (std::size_t node = leaves; node-- > 1;) {
      const std::size_t a = winner[2 * node], b = winner[2 * node + 1];
      const Standing sa = standing[2 * node], sb = standing[2 * node + 1];
      compare.count(key_bytes);
      bool a_first = sa > sb;
      Standing loser_standing = a_first ? sb : sa;
      if (sa == sb && tie_needs_text(sa))
        a_first = goes_first_past_standing(a, b, sa, loser_standing);
      winner[node] = a_first ? a : b;
      standing[node] = a_first ? sa : sb;
      matches[node] = {a_first ? b : a, loser_standing};
    }
    return winner[1];
  }

  // Whether a block's standing is that of its next line against `written`;
  // a spent block's is spent.
  bool stands_so(std::size_t block, Standing standing, std::string_view written) const {
    if (next[block] == end[block]) return standing == spent_standing;
    const std::string_view line = text_of(block);
    const std::size_t agreed =
        agreeing_bytes(line.data(), written.data(), std::min(line.size(), written.size()));
    return standing == standing_of(agreed, line);
  }

  // Whether every loser on the champion's path, and the champion's next
  // line, stand so against the line just written.
  bool path_stands_so(std::size_t champion, Standing champion_standing,
                      std::string_view written) const {
    bool all = stands_so(champion, champion_standing, written);
    for (std::size_t node = (next.size() + champion) / 2; node > 0; node /= 2)
      all = all && stands_so(matches[node].loser, matches[node].standing, written);
    return all;
  }

  // The greatest standing of the losers on the block's path to the root.
  Standing best_loser_on_path(std::size_t block) const {
    Standing best = spent_standing;
    for (std::size_t node = (next.size() + block) / 2; node > 0; node /= 2)
      best = std::max(best, matches[node].standing);
    return best;
  }

  // Hands `emit` each of the n lines in order with its standing against the
  // line before it (against the empty line for the first).
  template <typename Emit>
  void merge(std::size_t n, Emit emit) {
    const std::size_t leaves = next.size();
    const auto levels = static_cast<std::size_t>(std::bit_width(leaves)) - 1;
    std::size_t champion = play_all();
    Standing champion_standing = standing_of(0, text_of(champion));
    Standing best_loser = best_loser_on_path(champion);
    for (std::size_t i = 0; i < n; ++i) {
      compare.count(levels * key_bytes);
      emit(sorted.lines[next[champion]], champion_standing);
      [[maybe_unused]] const std::string_view written = text_of(champion);
      ++next[champion];
      // Its lines lie where its block's part of the input does, apart from
      // the other blocks': a tie reads them from where they leave the line
      // before.
      if (next[champion] + sort_tuning::lines_fetched_ahead < end[champion]) {
        const std::size_t ahead = next[champion] + sort_tuning::lines_fetched_ahead;
        __builtin_prefetch(compare.text(sorted.lines[ahead]).data() + sorted.shared[ahead]);
      }
      // Every loser on the champion's path stands against the line just
      // written as it stood against the line that beat it, and so does the
      // champion's next line: the invariant each match relies on.
      champion_standing = stored_standing(champion);
      MIRRORSORT_CONTRACT(path_stands_so(champion, champion_standing, written));
      // Above every loser on its path, the champion's next line beats them
      // all and each keeps its standing: a block's lines often come out many
      // in a row, as a directory's do, and then no match is played.
      if (champion_standing > best_loser) continue;
      for (std::size_t node = (leaves + champion) / 2; node > 0; node /= 2) {
        Match& match = matches[node];
        if (match.standing < champion_standing) [[likely]]
          continue;
        if (match.standing > champion_standing) {
          std::swap(match.loser, champion);
          std::swap(match.standing, champion_standing);
          continue;
        }
        if (!tie_needs_text(champion_standing)) continue;
        Standing loser_standing;
        if (!goes_first_past_standing(champion, match.loser, champion_standing, loser_standing)) {
          std::swap(champion, match.loser);
        }
        match.standing = loser_standing;
      }
      best_loser = best_loser_on_path(champion);
    }
  }
};

}  // namespace
}  // namespace mirrorsort
