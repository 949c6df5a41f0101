// The sort's work, counted in bytes examined and never timed: within a
// budget of the bytes that tell the lines apart plus n log2 n keys on
// inputs built to hurt it, and growing as the input does where lines agree
// deep into them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "shapes.hpp"
#include "sort/quicksort.hpp"
#include "sort_support.hpp"
#include "string_sort.hpp"

namespace mirrorsort {
namespace {

using shapes::alternating;
using shapes::bands_led_by_far_lines;
using shapes::deep_agreement;
using shapes::eight_pieces_overlapping_by;
using shapes::every_prefix;
using shapes::in_runs;
using shapes::late_leaver;
using shapes::leaver_past_every_key;
using shapes::long_pairs;
using shapes::long_run_then_short_ones;
using shapes::long_shared_prefix;
using shapes::median_of_three_killer;
using shapes::one_huge_line_among_short;
using shapes::organ_pipe;
using shapes::pieces_overlapping_at_ends;
using shapes::reversed_numbers;
using shapes::runs_of_equal_lines;
using shapes::runs_of_two;
using shapes::sawtooth;
using shapes::shared_to_window_edges;
using shapes::shuffled_comb;
using shapes::sorted_numbers;
using shapes::two_chains;
using shapes::two_long_stems;
using shapes::two_values_alternating;
using shapes::with_misplaced;
using shapes::words;
using testing::always;
using testing::distinguishing_bytes;
using testing::Lines;
using testing::reference_sorted;
using testing::Shape;
using testing::sorted_by;
using testing::tuning_name;

// Lines built against a sampled pivot at every 7-byte level: almost all are
// one line of `levels` keys, and at each level a few leave it by a byte
// below it, placed where the ninther samples them (four of its nine) and
// where the partition moves them next, so that each round's pivot
// is the fourth smallest and a round sheds four lines. A budget of rounds
// that came back whole at every depth let it cost n log n a level. The
// rounds are the sort's own partition, run on each place's value as its key
// and the line there as its entry.
Lines pivot_killer_at_every_level(std::size_t n, int levels) {
  constexpr std::size_t decoys = 90;  // a falling series of rising pairs, so nothing is lifted
  constexpr Key mass = Key{1} << 40;
  std::vector<LineSpan> line_at(n);  // each entry's start is its line's number
  std::vector<int> level_of(n), sampled_at(n);
  std::vector<long> value_of(n);
  std::vector<Key> value(n);
  for (std::size_t i = 0; i < n; ++i) line_at[i] = {static_cast<std::uint32_t>(i), 0};
  Sorter<LineSpan> partitioned{.lines = line_at.data(),
                               .keys = value.data(),
                               .scratch_keys = nullptr,
                               .scratch_lines = nullptr,
                               .scratch_entries = 0,
                               .gather_room = nullptr,
                               .gather_room_bytes = 0,
                               .tuning = {},
                               .compare = {nullptr, nullptr}};
  std::size_t lo = 0, hi = n;
  for (int level = 1; level <= levels; ++level) {
    for (std::size_t i = 0; i < n; ++i)
      value[i] = level == 1 && line_at[i].start < decoys ? 0 : mass;
    const unsigned rounds = 2 * static_cast<unsigned>(std::bit_width(hi - lo));
    for (unsigned round = 0; round < rounds; ++round) {
      const std::size_t m = hi - lo, mid = lo + m / 2, last = hi - 1, step = m / 8;
      const std::size_t groups[3][3] = {{lo, lo + step, lo + 2 * step},
                                        {mid - step, mid, mid + step},
                                        {last - 2 * step, last - step, last}};
      const auto free = [&](std::size_t at) {
        const std::size_t line = line_at[at].start;
        return line > decoys && line + 1 < n && value[at] == mass && sampled_at[line] != level &&
               !level_of[line - 1] && !level_of[line] && !level_of[line + 1];
      };
      // Two samples from each of two groups, of lines not next to each other.
      const int pairs[3][2] = {{1, 2}, {0, 2}, {0, 1}};
      std::vector<std::size_t> pick;
      for (int g = 0; g < 3 && pick.empty(); ++g) {
        for (int a = 0; a < 3 && pick.empty(); ++a) {
          for (int b = 0; b < 3 && pick.empty(); ++b) {
            const std::size_t* first = groups[pairs[g][0]];
            const std::size_t* second = groups[pairs[g][1]];
            std::vector<std::size_t> at = {first[pairs[a][0]], first[pairs[a][1]],
                                           second[pairs[b][0]], second[pairs[b][1]]};
            std::vector<std::size_t> lines;
            for (const std::size_t i : at) lines.push_back(line_at[i].start);
            std::sort(lines.begin(), lines.end());
            bool apart = true;
            for (std::size_t k = 0; k + 1 < lines.size(); ++k)
              apart = apart && lines[k] + 1 < lines[k + 1];
            if (apart && std::all_of(at.begin(), at.end(), free)) pick = at;
          }
        }
      }
      for (std::size_t j = 0; j < pick.size(); ++j) {
        value[pick[j]] = 4 * round + 1 + j;
        level_of[line_at[pick[j]].start] = level;
        value_of[line_at[pick[j]].start] = static_cast<long>(value[pick[j]]);
      }
      for (const auto& group : groups) {
        for (const std::size_t at : group) {
          if (value[at] == mass) sampled_at[line_at[at].start] = level;
        }
      }
      // Around the fourth smallest, the greater lines going on.
      std::size_t lt, gt;
      partitioned.partition(lo, hi, 4 * round + 4, lt, gt);
      lo = gt;
    }
  }
  const auto digits = [](long v) {
    return std::string{static_cast<char>(0x20 + v / 8836 % 94),
                       static_cast<char>(0x20 + v / 94 % 94), static_cast<char>(0x20 + v % 94)};
  };
  const std::string key = "bbbbbbb";
  Lines lines;
  for (std::size_t line = 0; line < n; ++line) {
    if (line < decoys) {
      const long q = static_cast<long>((decoys / 2 - line / 2) * 2 + line % 2);
      lines.push_back("\x01" + digits(q).substr(1));
    } else {
      std::string stem;
      for (int l = 1; l < (level_of[line] ? level_of[line] : levels + 1); ++l) stem += key;
      lines.push_back(level_of[line] ? stem + "a" + digits(value_of[line]) : stem);
    }
  }
  return lines;
}

// What the sort may examine: every distinguishing byte, and a key of 8
// bytes for each of n log2 n comparisons.
double byte_budget(const Lines& sorted) {
  const double n = static_cast<double>(sorted.size());
  return distinguishing_bytes(sorted) + 8 * n * std::max(1.0, std::log2(n));
}

// The lines, and what sorting them costs by this count.
struct Measured {
  Lines input;
  Lines sorted;
  double budget;
};

Measured measured(Lines input) {
  Lines sorted = reference_sorted(input);
  const double budget = byte_budget(sorted);
  return {std::move(input), std::move(sorted), budget};
}

// Bytes examined: keys loaded and compared count 8, every scan its length.
double work_of(const Measured& lines, SortTuning tuning) {
  std::size_t work = 0;
  tuning.work = &work;
  EXPECT_TRUE(sorted_by(lines.input, tuning) == lines.sorted);
  return static_cast<double>(work);
}

// The roads whose work must stay bounded: as the sort runs, with the
// heap-sort guard forced on every partitioned range, and with no scratch
// space, so that no range is merge-sorted and keys alone must keep the
// bound; and in small blocks, whatever the input, whose merges pay each
// line's bytes about once a level. (Merging any number of runs is not among
// them: a merge compares lines from their first byte, so runs are merged
// only while few.)
const SortTuning bounded_tunings[] = {
    {.depth_budget_per_log2 = 2},
    {.depth_budget_per_log2 = 0},
    {.max_scratch_lines = 0},
    {.block_lines = 64, .piece_lines = 16, .min_neighbour_gain = -always}};

// The stated bound: work within this multiple of the byte budget. Measured
// at most 2.5 on the inputs below as the sort runs, 6.9 with keys alone.
constexpr double work_bound = 8;

class SortWork : public ::testing::TestWithParam<Shape> {};

// Work is counted, not timed, on inputs shaped to hurt a quicksort.
TEST_P(SortWork, StaysWithinAByteBudget) {
  const Measured lines = measured(GetParam().make());
  for (const SortTuning& tuning : bounded_tunings) {
    EXPECT_LE(work_of(lines, tuning), work_bound * lines.budget) << tuning_name(tuning);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Adversaries, SortWork,
    ::testing::Values(
        Shape{"sorted", [] { return sorted_numbers(200000); }},
        Shape{"reversed", [] { return reversed_numbers(200000); }},
        Shape{"all_equal", [] { return Lines(200000, "same"); }},
        Shape{"two_values_alternating", [] { return alternating(200000); }},
        Shape{"organ_pipe", organ_pipe}, Shape{"sawtooth", sawtooth},
        Shape{"median_of_three_killer_small", [] { return median_of_three_killer(254); }},
        Shape{"median_of_three_killer", [] { return median_of_three_killer(200000); }},
        Shape{"random_words", [] { return words(200000); }},
        Shape{"long_shared_prefix", long_shared_prefix},
        Shape{"one_huge_line_among_short", one_huge_line_among_short},
        Shape{"million_empty_lines", [] { return Lines(1000000, ""); }},
        Shape{"runs_of_two", [] { return runs_of_two(100000); }},
        Shape{"eight_runs_alternating", [] { return in_runs(words(200000), 8, true); }},
        Shape{"runs_of_equal_lines", runs_of_equal_lines},
        Shape{"long_run_then_short_ones", long_run_then_short_ones},
        Shape{"sorted_with_misplaced", [] { return with_misplaced(150); }},
        Shape{"pivot_killer_at_every_level", [] { return pivot_killer_at_every_level(4096, 4); }},
        Shape{"leaver_past_every_key", [] { return leaver_past_every_key(1000); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Merging every run found, whatever their number, keeps the bound on short
// lines only if the merges come in a balanced order: merging each short run
// into all that came before it would move the whole input per run.
TEST(SortWork, MergesRunsInABalancedOrder) {
  for (const Lines& input :
       {long_run_then_short_ones(), runs_of_two(100000), in_runs(words(200000), 64, true)}) {
    const Measured lines = measured(input);
    EXPECT_LE(work_of(lines, {.max_merge_bits = always, .max_tournament_bits = 0}),
              work_bound * lines.budget);
  }
}

// Sorted pieces that overlap only at their ends, as sorted files joined end
// to end: merged two at a time, only the lines about each cut move, where
// merging them all at once passes over every line (3.8, 4.6 and 6.7 times
// the work on 4, 8 and 64 pieces).
TEST(SortWork, MergesPiecesOverlappingAtTheirEndsInAboutAPass) {
  const struct {
    const char* name;
    Lines lines;
  } cases[] = {
      {"4 pieces", pieces_overlapping_at_ends(sorted_numbers(64000), 4, 16)},
      {"8 pieces", pieces_overlapping_at_ends(sorted_numbers(64000), 8, 16)},
      {"64 pieces", pieces_overlapping_at_ends(sorted_numbers(64000), 64, 16)},
      // Past the runs the tournament takes, by their entropy.
      {"512 pieces", pieces_overlapping_at_ends(sorted_numbers(64000), 512, 4)},
      // As many runs as are looked for, of the fewest lines counted.
      {"4096 pieces of 64 lines", pieces_overlapping_at_ends(sorted_numbers(4096 * 64), 4096, 2)},
      {"8 pieces moving just under an eighth", eight_pieces_overlapping_by(35)},
  };
  for (const auto& c : cases) {
    const Measured lines = measured(c.lines);
    // Finding the runs loads a key a line; the merges add little to that.
    const double keys_a_line = 8.0 * static_cast<double>(lines.input.size());
    EXPECT_LE(work_of(lines, {}), 1.5 * keys_a_line) << c.name;
  }
}

// Many runs are merged two at a time only where the merges move few lines
// at every level: such merges compare each line they move from its start,
// and on lines that agree deep into them cost up to three times a sort
// where runs are short or lines travel far.
TEST(SortWork, MergesManyRunsTwoAtATimeOnlyWhereFewLinesMove) {
  const std::string deep(1000, 'p');
  const struct {
    const char* name;
    Lines lines;
  } cases[] = {
      {"runs of two from two chains", two_chains(256, deep)},
      {"260 long runs, lines led far back", bands_led_by_far_lines(130, deep)},
      {"512 long runs, lines led far back", bands_led_by_far_lines(256, deep)},
  };
  const SortTuning sort_only{
      .max_merge_bits = 0, .overlap_share = 0, .max_tournament_bits = 0, .misplaced_share = 0};
  for (const auto& c : cases) {
    const Measured lines = measured(c.lines);
    EXPECT_LE(work_of(lines, {}), 1.25 * work_of(lines, sort_only)) << c.name;
  }
}

// Merging every run found all at once keeps the bound on lines that agree
// deep into them only if each match starts where its two lines may differ:
// from their start, each of the log2 k matches of a line would read again
// all it shares with the others.
TEST(SortWork, MergesAllRunsAtOnceFromWhereLinesDiffer) {
  Lines deep_words = words(20000);
  for (auto& line : deep_words) line = std::string(1000, 'p') + line;
  for (const Lines& input :
       {long_shared_prefix(), in_runs(deep_words, 64, true), long_run_then_short_ones()}) {
    const Measured lines = measured(input);
    EXPECT_LE(work_of(lines, {.overlap_share = 0, .max_tournament_bits = always}),
              work_bound * lines.budget);
  }
}

struct Family {
  const char* name;
  std::function<Lines(std::size_t)> make;
  std::size_t size;
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

std::size_t bytes_in(const Lines& lines) {
  std::size_t total = 0;
  for (const auto& line : lines) total += line.size() + 1;
  return total;
}

class DeepAgreement : public ::testing::TestWithParam<Family> {};

// Doubling the line length must cost about what it adds to the input, not
// its square, and every member stays within the byte budget.
TEST_P(DeepAgreement, WorkGrowsAsTheInputDoes) {
  const Measured shorter = measured(GetParam().make(GetParam().size));
  const Measured longer = measured(GetParam().make(2 * GetParam().size));
  const double growth =
      static_cast<double>(bytes_in(longer.input)) / static_cast<double>(bytes_in(shorter.input));
  for (const SortTuning& tuning : bounded_tunings) {
    const double before = work_of(shorter, tuning);
    const double after = work_of(longer, tuning);
    EXPECT_LE(after / before, 1.25 * growth) << tuning_name(tuning);
    EXPECT_LE(after, work_bound * longer.budget) << tuning_name(tuning);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Families, DeepAgreement,
    ::testing::Values(Family{"deep_agreement",
                             [](std::size_t size) { return deep_agreement(size, 7); }, 2000},
                      Family{"deep_agreement_past_keys",
                             [](std::size_t size) { return deep_agreement(size, 8); }, 2000},
                      Family{"every_prefix", every_prefix, 1000},
                      Family{"comb", shuffled_comb, 1000}, Family{"late_leaver", late_leaver, 2000},
                      Family{"long_pairs", long_pairs, 2000},
                      Family{"two_long_stems", two_long_stems, 2000},
                      Family{"shared_to_window_edges", shared_to_window_edges, 3000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirrorsort
