#pragma once

// Every threshold and share of the sort, each named once with what chose it:
// sort_limits and SortTuning, which the tests straddle and override, then the
// fixed ones. Times are the benchmark's (bench/), of the sort phase or of the
// whole process as said; doc/sorting.md tells where each one acts.
#include <cstddef>

namespace mirrorsort {

// Sizes at which the sort changes its method, named for the tests that
// straddle them.
namespace sort_limits {
// Ranges smaller than this finish by insertion sort: as fast below 16 as
// below 8 to 32 on the benchmark's words, binary and URLs.
inline constexpr std::size_t insertion = 16;
// From this size on a range's pivot is a median of three medians of three
// (Bentley and McIlroy's ninther), spread over the whole range; smaller
// ranges take a median of three. Not measured against other sizes.
inline constexpr std::size_t ninther = 128;
// From this size on a range is split by a radix pass over one key byte,
// which needs no comparisons and moves each entry about once: from 256
// lines fastest of 64 to 4096 on words and logs (10 M words 0.5 s, against
// 0.75 s from 4096).
inline constexpr std::size_t radix = 256;
// Natural runs are looked for up to this many; more are too many to merge.
inline constexpr std::size_t runs = 4096;
}  // namespace sort_limits

// Whether lines that come many times over are sorted once each and then
// repeated: where a sample finds that it pays, always, or never.
enum class CopyRoad { where_sampled, always, never };

struct SortTuning {
  // Partitioning rounds allowed per range, per doubling of its size, before
  // the range falls back to heap sort: introsort's 2 log2 n.
  unsigned depth_budget_per_log2 = 2;
  // Ranges up to this many lines are radix-split, and merge-sorted when
  // their lines agree deep into them, through scratch space (24 bytes a
  // line, 12 MiB); larger ones are split in place, so memory stays near the
  // index's own.
  std::size_t max_scratch_lines = std::size_t{1} << 19;
  // Input in natural runs, rising or falling, is merged instead of sorted
  // when the runs' entropy, the bits a line their merges cost, is at most
  // this: 3 for 8 runs of one size. Merging measured faster than sorting
  // up to 4 to 8 runs of short lines (64 runs of 3 M words: 0.36 s merged,
  // 0.19 s sorted).
  double max_merge_bits = 3;
  // Runs of 64 lines or more on average, each at or above all the runs
  // before its neighbour, are merged two at a time, however many (up to
  // sort_limits::runs) and whatever their entropy, where merging each with
  // the next would move at most one line in this many, as where sorted
  // files joined end to end overlap only at their ends: those merges move
  // only the lines that overlap, where merging all at once passes over
  // every line and sorting sorts them all (3 M words in 8 and 64 such
  // pieces sorted 5.3 to 6 times as fast). 0 never.
  std::size_t overlap_share = 8;
  // Where entries are 8 bytes, other runs, four or more, are merged all at
  // once, in one pass, when their entropy is at most this: 8 for 256 runs
  // of one size. Measured faster than sorting up to 256 to 1024 runs of
  // short lines.
  double max_tournament_bits = 8;
  // Sorted input with at most one line in this many out of place has those
  // lines lifted out, sorted and merged back; 0 never lifts. 3 M words
  // sorted but one line in 1000 swapped: sort phase 0.079 s lifted, 0.094 s
  // sorted. The share itself was not measured against others.
  std::size_t misplaced_share = 32;
  // Input whose lines share, on average over a sample, at least
  // `min_neighbour_gain` more leading bytes with lines a few after them
  // than with lines far apart, as a listing of files in the order of a
  // walk, is sorted in blocks of `block_lines`, each as pieces of
  // `piece_lines`, and merged by the common prefixes the pieces and blocks
  // kept: listings of this machine's files in walk order sorted in
  // 0.71-0.78 of the time, with every line repeated 0.92-0.94; other real
  // and generated sets share less than 9 bytes more and keep their road.
  // Blocks of 8192 lines measured alike, of 32768 5-10 % slower; pieces of
  // the whole block 12-18 % slower. 0 lines never.
  std::size_t block_lines = std::size_t{1} << 14;
  std::size_t piece_lines = 256;
  double min_neighbour_gain = 32;
  // Ranges whose lines' suffixes from the range's depth, each with its
  // entry, fit in this many bytes are copied together into room of that
  // size and sorted there (sort_tuning::min_gathered_lines says which are
  // worth it). Sort phase alone on the shuffled file listing, best of 5
  // rounds in alternating pairs: 8 MiB in 0.85-0.90 of the time of none,
  // 6 MiB alike, 4 MiB 1.06 and 16 MiB 1.2-1.4 times the time of 8. 0
  // never.
  std::size_t gather_bytes = std::size_t{8} << 20;
  // Lines that come many times over sorted once each (copies.hpp; the
  // sort_tuning::copies_* values say where).
  CopyRoad copies = CopyRoad::where_sampled;
  // When set, gains the number of bytes the sort examined, a key or a
  // cached number counting 8: its work, to check bounds without a clock.
  std::size_t* work = nullptr;
};

// The fixed thresholds, which no test varies.
namespace sort_tuning {

// How many entries ahead a pass that follows entries into their scattered
// lines fetches them: 8 to 32 measured alike on paths.
inline constexpr std::size_t prefetch_distance = 16;

// How many runs of equal keys that insertion sort leaves wait, their lines
// being fetched, before the oldest is told apart. Sort phase alone on the
// path table: 4 and 8 in 0.82-0.85 of the time of none, 16 0.91-0.95, 32
// 0.95-0.96.
inline constexpr std::size_t waiting_ties = 8;

// Lines of one whole key go deeper from this many; fewer wait as ties do.
// Sort phase alone, in alternating pairs: the path table in 0.88-0.90 of
// the time of going deeper from 2, symbols and Python sources alike
// (0.96-1.01); from 16, alike again but 1.02-1.03 on headers and sources.
inline constexpr std::size_t deeper_lines = 4;

// A range is copied together only from `min_gathered_lines` lines, and
// where its suffixes average `min_gathered_line_bytes` to
// `max_gathered_line_bytes`. Shorter ones have few keys left to load: the
// headers (44 bytes a line past the range's depth), the Python sources (28)
// and the symbols (25) took 1.02-1.06 of the time of the whole process
// copied, the shuffled listing (55-72) 0.85. Longer ones may be alike far
// into them, and copying reads every byte where the sort may read only the
// first few: on every prefix of one line, doubling its length took the work
// up 5.7 times, the input's bytes 4 times, past the bound of 1.25 times as
// much. The line count and the upper bound were not measured against other
// values.
inline constexpr std::size_t min_gathered_lines = 1024;
inline constexpr std::size_t min_gathered_line_bytes = 48;
inline constexpr std::size_t max_gathered_line_bytes = 256;

// Copies are looked for in input of `min_collapsed_lines` lines or more,
// first in a sample of `copies_sampled` lines spread over it, which must
// find, for each line, `min_sampled_copies_per_line` other copies of it on
// average, and not fewer distinct ones than one in `few_lines_share` (8
// words many times over took 1.06 of the time looking further); then among
// the lines of the lengths in one `copies_slice` of a hash of their length,
// each line with all its copies, `min_lines_sliced` to `max_lines_sliced`
// of them, of which at most `max_collapsed_distinct_share` may be
// distinct. Finding them gives up once more than one line in
// `give_up_share` is distinct, or past `probes_a_line` probes a line. Sort
// phase alone, in alternating pairs: the walk listing with every line six
// times in 0.37 of the time, symbols 0.67-0.87. The sample's threshold and
// the slice's share sent every real set whose lines are 0.09 to 0.27
// distinct to find copies and left words (0.91), the mixed set (0.81) and
// binary (0.96), whose copies are short or few lines many times over, as
// they were (0.97-1.03); a sample of 16 384 lines cost the shuffled listing
// 1.02-1.03. The other values were not measured against others.
inline constexpr std::size_t min_collapsed_lines = std::size_t{1} << 16;
inline constexpr std::size_t copies_sampled = std::size_t{1} << 13;
inline constexpr double min_sampled_copies_per_line = 2;
inline constexpr std::size_t few_lines_share = 16;
inline constexpr std::size_t copies_slice = 64;
inline constexpr std::size_t min_lines_sliced = 256;
inline constexpr std::size_t max_lines_sliced = std::size_t{1} << 16;
inline constexpr double max_collapsed_distinct_share = 0.4;
inline constexpr std::size_t give_up_share = 2;
inline constexpr std::size_t probes_a_line = 8;

// The first window past a shared key in which a range's lines are compared
// for the prefix they all share; each next one is twice as wide. A 64-byte
// first window sorted prefix400 in 0.72-0.81 of the time but read four
// times the bytes where one line leaves just past the key at the end of its
// range (the work on 1 000 such lines rose from 6.4 to 8.6 times its
// budget, past the bound of 8).
inline constexpr std::size_t first_window = 16;

// A partitioning round sheds little when its largest part keeps more than
// all but one line in `shedding_share` of the range; after
// `shedding_rounds_limit` such rounds in a row the range is merge-sorted
// by its common prefixes instead. Set with that merge sort, which took
// 1 500 equal 20 000-byte lines and lines leaving them 7 bytes deeper each
// from 6.4 s to 0.20 s; other values not measured.
inline constexpr std::size_t shedding_share = 16;
inline constexpr unsigned shedding_rounds_limit = 4;

// A radix pass whose largest bucket would hold more than all but one line
// in this many of its range tries a partition around a majority key first,
// which sheds all the other lines in one pass. Set with that partition and
// the budget kept across depths, which together took an input built against
// the sampled pivot from 91 to 4.1 times its work budget; other values not
// measured.
inline constexpr std::size_t dominant_share = 16;

// A key byte with at most `small_alphabet` values present in a range of
// `wide_digit_limit` lines or more is read together with the bytes after
// it, as one digit, in ranges large enough to repay the tables that digit
// needs: 3 M DNA-like lines sorted in 0.95-0.98 of the time, 10 M
// fixed-width numbers alike; in ranges distributed in place such digits
// were 5-10 % slower.
inline constexpr std::size_t small_alphabet = 16;
inline constexpr std::size_t wide_digit_limit = std::size_t{1} << 14;
// Such a digit takes up to a value per this many lines of its range, in 256
// buckets at least: fixed-width numbers sorted 7 % faster with a value per
// 16 or 64 lines than in at most 256 buckets, slower with one per 256.
inline constexpr std::size_t lines_per_digit_value = 64;

// A range of up to `sparse_range_limit` lines, from sort_limits::radix on,
// is partitioned instead of radix-split where `keys_sampled` keys spread
// over it take at most `sparse_values` values at the first byte on which
// they differ. Sort phase alone, min of 6 to 8 alternating pairs: file
// listings in walk order 0.925 of the time and shuffled 0.95, with 3
// values; with 4, listings alike but DNA (4 letters) 1.04. Since the
// partition stopped branching on keys, 8 values against 3, medians of 6 to
// 10 pairs taken in both orders: the shuffled listing 0.95, Python sources
// 0.94-0.98; headers, DNA, paths, words, numbers, the walk listing and the
// path table within 2 %. The range limit and the sample size were not
// measured against others.
inline constexpr std::size_t sparse_values = 8;
inline constexpr std::size_t sparse_range_limit = std::size_t{1} << 16;
inline constexpr std::size_t keys_sampled = 64;

// A range of `min_narrow_lines` up to sort_limits::radix whose keys, where
// they first differ, take byte values within `narrow_buckets` of each other
// is distributed over those buckets instead of partitioned, unless
// `narrow_keys_sampled` keys spread over it already take values further
// apart. Sort phase alone, alternating pairs: fixed-width numbers in
// 0.84-0.89 of the time, the path table in 0.87-0.91, with a guessed
// branch wrong 3.8 % and 3.2 % of the time against 5.2 % and 4.1 %;
// listings, sources and DNA within 2 % of the instructions. From 16 lines
// the path table was 10 % slower than from 64, from 128 numbers 14 %.
inline constexpr std::size_t min_narrow_lines = 64;
inline constexpr std::size_t narrow_buckets = 16;
inline constexpr std::size_t narrow_keys_sampled = 8;

// Whether lines `neighbour_distance` apart share more than lines far apart
// is told from `pairs_sampled` pairs of each kind, compared up to
// `sampled_prefix_cap` bytes, and only in input of `min_blocks` blocks or
// more. At 16 apart the listings in walk order share 69 bytes more (56 with
// every line repeated), inputs that the blocks road sorted 14-29 % slower
// at most 9 (log lines of one second alike, pairs and groups of four lines
// alike): next to each other, those shared 39-65 bytes more. The sample's
// size and cap were not measured against others.
inline constexpr std::size_t neighbour_distance = 16;
inline constexpr std::size_t pairs_sampled = 256;
inline constexpr std::size_t sampled_prefix_cap = 128;
inline constexpr std::size_t min_blocks = 4;

// Up to this many runs never merge all at once, however much they overlap:
// merged two at a time, they need room for half the lines rather than a
// copy of them all, and three measured alike either way (four interleaved
// ones 7-25 % faster all at once).
inline constexpr std::size_t max_runs_merged_in_pairs = 3;

// Runs that average fewer lines than this are not counted for how much
// their neighbours overlap: the count's few comparisons of whole lines a
// run would cost, on lines that agree far into them, a pass over those
// lines, where most such runs overlap too much anyway.
inline constexpr std::size_t min_lines_a_run_counted = 64;

// After this many lines in a row from one side, a merge of two runs gallops:
// it searches for where the other side's next line goes instead of stepping.
// CPython's list sort starts from the same 7; not measured here.
inline constexpr unsigned gallop_after = 7;

// How far ahead in its run the tournament fetches a line when the run moves
// on: 2 to 6 measured alike. The merge of sorted blocks fetches as far
// ahead, from where the line leaves the one before it: sort phase alone,
// the walk listing in 0.94-0.95 of the time, with every line repeated
// 0.77-0.80; 2, 8 and 16 lines ahead no faster.
inline constexpr std::size_t lines_fetched_ahead = 4;

// Misplaced lines may cluster, but not everywhere: past `lifted_allowance`
// of them, more than one in `lifted_share_of_seen` of the lines seen so far
// gives up early on input that is not nearly sorted. Not measured.
inline constexpr std::size_t lifted_allowance = 64;
inline constexpr std::size_t lifted_share_of_seen = 16;

}  // namespace sort_tuning
}  // namespace mirrorsort
