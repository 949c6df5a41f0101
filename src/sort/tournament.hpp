#pragma once

// Merging all runs at once in a tree of losers that keep what they share with
// their winners. Knuth, TAOCP 3 §5.4.1; Bingmann, Eberle and Sanders,
// Algorithmica 2017; doc/sorting.md, "Runs".
#include <algorithm>
#include <bit>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform.hpp"
#include "sort/compare.hpp"
#include "sort/contracts.hpp"
#include "sort/keys.hpp"
#include "sort/runs.hpp"
#include "sort/tuning.hpp"

namespace mirrorsort {
namespace {

// Merges all the runs at once in a tournament of losers: a line out
// costs one key loaded and log2 k comparisons, in one pass, where merging
// runs two at a time passes over the lines log2 k times. Each loser keeps
// how many leading bytes it shares with the line that beat it, so that
// lines that agree past their keys are compared from where they may
// differ, not from the start again at every match: the bytes read are
// about those that tell the lines apart, plus n log2 k keys. The runs
// wait in a copy of the lines, so this is for entries of 8 bytes.
template <typename Entry>
struct Tournament {
  // The key of a run with no lines left: above every key of a line, whose
  // low byte is at most 7, and equal ones stop at comparing keys.
  static constexpr Key spent = ~Key{0};

  const Entry* from;
  Comparer<Entry> compare;
  // Each run's next line in `from` and where the run ends, and the key of
  // that line; the runs are the leaves of a complete binary tree, padded
  // with spent ones.
  std::vector<std::size_t> next, end;
  std::vector<Key> key;
  // The key of the line after each run's next, loaded a line early so that
  // no match waits on a load from the lines: sort phase alone, four
  // alternating runs in 0.95 of the time, eight 0.97.
  std::vector<Key> upcoming;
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
    upcoming.assign(leaves, spent);
    matches.assign(leaves, {0, 0});
    for (std::size_t r = 0; r < runs.size(); ++r) {
      next[r] = runs[r].start;
      end[r] = runs[r].end;
      key[r] = compare.head_key_of(from[next[r]]);
      upcoming[r] = key_after_next(r);
    }
  }

  Key key_after_next(std::size_t run) const {
    return next[run] + 1 < end[run] ? compare.head_key_of(from[next[run] + 1]) : spent;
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
    key[run] = upcoming[run];
    upcoming[run] = key_after_next(run);
    // Each run is a stream through its lines, and the processor loses track
    // of many such streams: 64 runs merged 12-19 % faster with this, 8 alike.
    if (next[run] + sort_tuning::lines_fetched_ahead < end[run]) {
      __builtin_prefetch(compare.text(from[next[run] + sort_tuning::lines_fetched_ahead]).data());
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

  // Whether `shared` is what the run's next line shares with `written`,
  // counted as a match counts it; a spent run shares anything.
  bool shares_with(std::size_t run, std::size_t shared, std::string_view written) const {
    if (key[run] == spent) return true;
    const std::string_view line = text_of(run);
    const std::size_t agreed =
        agreeing_bytes(line.data(), written.data(), std::min(line.size(), written.size()));
    return shared == (agreed >= chunk_bytes ? agreed : 0);
  }

  // Whether every loser on the champion's path, and the champion's next
  // line, share what they keep with the line just written.
  bool path_shares_with(std::size_t champion, std::size_t champion_shared,
                        std::string_view written) const {
    bool all = shares_with(champion, champion_shared, written);
    for (std::size_t node = (key.size() + champion) / 2; node > 0; node /= 2)
      all = all && shares_with(matches[node].loser, matches[node].shared, written);
    return all;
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
      MIRRORSORT_CONTRACT(path_shares_with(champion, champion_shared, compare.text(out[i])));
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
  // A fresh block the copy writes all through, so page by page it faulted:
  // sort phase alone, four and eight runs in 0.79-0.80 of the time.
  prefer_large_pages(from.get(), n * sizeof(Entry));
  std::copy(lines.begin(), lines.end(), from.get());
  compare.count(n * key_bytes);
  Tournament<Entry>(from.get(), compare, runs).merge_into(lines.data(), n);
  MIRRORSORT_CONTRACT(rises(lines.data(), lines.data() + n, compare));
}

}  // namespace
}  // namespace mirrorsort
