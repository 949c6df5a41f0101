#include "string_sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "guarded_lines.hpp"
#include "test_support.hpp"

namespace mirrorsort {
namespace {

using testing::deep_agreement;
using testing::few_letters;
using testing::in_runs;
using testing::Lines;
using testing::pieces_overlapping_at_ends;
using testing::random_bytes;
using testing::random_source;
using testing::with_misplaced;
using testing::words;

// The two ways the filter holds lines: spans of the one piece the input
// lies in, or views where it lies in several.
enum class Held { as_spans, as_views };

// Sorts copies of the lines, held as `held`.
Lines sorted_by(const Lines& input, SortTuning tuning, Held held = Held::as_spans) {
  if (held == Held::as_views) {
    std::vector<std::string_view> views(input.begin(), input.end());
    sort_strings(views, tuning);
    return {views.begin(), views.end()};
  }
  std::string text;
  std::vector<LineSpan> spans;
  for (const std::string& line : input) {
    spans.push_back(
        {static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(line.size())});
    text += line;
  }
  sort_spans(text.data(), spans, tuning);
  Lines sorted;
  for (const LineSpan line : spans) sorted.emplace_back(line_text(line, text.data()));
  return sorted;
}

Lines reference_sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Lines of lengths around the 7-byte chunk and its multiples, sharing
// prefixes, so that lines end before, at and after every chunk boundary.
Lines around_chunk_boundaries() {
  auto random = random_source();
  Lines lines;
  for (int i = 0; i < 3000; ++i) {
    const std::size_t sizes[] = {0, 1, 6, 7, 8, 9, 13, 14, 15, 16, 17, 21, 22};
    lines.push_back(std::string(random() % 3 == 0 ? 7 : 0, 'k') +
                    random_bytes(random, sizes[random() % std::size(sizes)], "ab"));
  }
  return lines;
}

// NUL and 0xFF at every position of the first chunks, where the key's
// padding and its byte order could be confused with real bytes.
Lines extreme_bytes_everywhere() {
  Lines lines;
  for (std::size_t size = 0; size <= 16; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      for (const char extreme : {'\0', '\xff', '\x01', '\x7f', '\x80'}) {
        std::string line(size, 'm');
        line[at] = extreme;
        lines.push_back(line);
        lines.push_back(std::string(size, '\0'));
        lines.push_back(std::string(size, '\xff'));
      }
    }
  }
  std::shuffle(lines.begin(), lines.end(), std::mt19937(3));
  return lines;
}

Lines sorted_words() { return reference_sorted(words(5000)); }

Lines reversed_words() {
  Lines lines = sorted_words();
  std::reverse(lines.begin(), lines.end());
  return lines;
}

Lines nearly_sorted_words() {
  Lines lines = sorted_words();
  std::swap(lines.front(), lines.back());
  return lines;
}

Lines organ_pipe() {
  Lines lines;
  for (int i = 0; i < 2000; ++i) lines.push_back(std::to_string(100000 + std::min(i, 1999 - i)));
  return lines;
}

Lines two_values_alternating() {
  Lines lines;
  for (int i = 0; i < 3000; ++i) lines.push_back(i % 2 ? "second value" : "first value");
  return lines;
}

Lines long_shared_prefix() {
  auto random = random_source();
  Lines lines;
  const std::string prefix = random_bytes(random, 3000, "xyz");
  for (int i = 0; i < 500; ++i) lines.push_back(prefix + random_bytes(random, random() % 20, "ab"));
  lines.push_back(prefix.substr(0, 1500));
  return lines;
}

Lines one_huge_line_among_short() {
  Lines lines = words(2000);
  lines.insert(lines.begin() + 1000, std::string(3 << 20, 'h'));
  lines.push_back(std::string(3 << 20, 'h') + "!");
  return lines;
}

Lines empty_lines() { return Lines(100000, ""); }

Lines equal_lines() { return Lines(5000, "the same line, long enough to span chunks"); }

Lines prefixes_of_one_line() {
  Lines lines;
  const std::string whole(200, 'p');
  for (std::size_t size = 0; size <= whole.size(); ++size) lines.push_back(whole.substr(0, size));
  std::shuffle(lines.begin(), lines.end(), std::mt19937(5));
  return lines;
}

struct Shape {
  const char* name;
  std::function<Lines()> make;
};

class SortShapes : public ::testing::TestWithParam<Shape> {};

void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.name; }

std::string tuning_name(const SortTuning& tuning) {
  return "depth budget " + std::to_string(tuning.depth_budget_per_log2) + ", scratch " +
         std::to_string(tuning.max_scratch_lines) + ", merge bits " +
         std::to_string(tuning.max_merge_bits) + ", tournament bits " +
         std::to_string(tuning.max_tournament_bits) + ", overlap share " +
         std::to_string(tuning.overlap_share) + ", misplaced share " +
         std::to_string(tuning.misplaced_share);
}

constexpr double always = 1e9;

// Every road through the sort: as it runs; by keys alone, with the
// heap-sort guard as needed and forced on every partitioned range, with
// scratch space and without (radix in place, no merge sort of deep
// ranges); merging any runs found, all at once or two at a time; lifting
// out up to a quarter of the lines.
std::vector<SortTuning> every_road() {
  std::vector<SortTuning> roads = {
      {},
      {.max_merge_bits = always, .overlap_share = 0, .max_tournament_bits = always},
      {.max_merge_bits = always, .max_tournament_bits = 0},
      {.misplaced_share = 4}};
  for (const unsigned budget : {2u, 1u, 0u}) {
    for (const std::size_t scratch : {std::size_t{1} << 19, std::size_t{0}}) {
      roads.push_back({.depth_budget_per_log2 = budget,
                       .max_scratch_lines = scratch,
                       .max_merge_bits = 0,
                       .overlap_share = 0,
                       .max_tournament_bits = 0,
                       .misplaced_share = 0});
    }
  }
  return roads;
}

void expect_sorted_on_every_road(const Lines& input) {
  const Lines expected = reference_sorted(input);
  for (const SortTuning& tuning : every_road()) {
    EXPECT_TRUE(sorted_by(input, tuning) == expected) << tuning_name(tuning);
    EXPECT_TRUE(sorted_by(input, tuning, Held::as_views) == expected)
        << tuning_name(tuning) << ", as views";
  }
}

TEST_P(SortShapes, MatchesTheReferenceOnEveryRoad) {
  expect_sorted_on_every_road(GetParam().make());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SortShapes,
    ::testing::Values(Shape{"chunk_boundaries", around_chunk_boundaries},
                      Shape{"extreme_bytes_everywhere", extreme_bytes_everywhere},
                      Shape{"random_words", [] { return words(20000); }},
                      Shape{"sorted", sorted_words}, Shape{"reversed", reversed_words},
                      Shape{"nearly_sorted", nearly_sorted_words}, Shape{"organ_pipe", organ_pipe},
                      Shape{"two_values_alternating", two_values_alternating},
                      Shape{"long_shared_prefix", long_shared_prefix},
                      Shape{"one_huge_line_among_short", one_huge_line_among_short},
                      Shape{"empty_lines", empty_lines}, Shape{"equal_lines", equal_lines},
                      Shape{"prefixes_of_one_line", prefixes_of_one_line},
                      Shape{"pieces_overlapping_at_ends",
                            [] { return pieces_overlapping_at_ends(words(20000), 40, 3); }},
                      // Few byte values, read several key bytes to a digit.
                      Shape{"dna_like", [] { return few_letters(40000, "ACGT"); }},
                      Shape{"fixed_width_numbers",
                            [] { return few_letters(40000, "0123456789"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Falling runs over a small alphabet, so that equal lines lie inside them.
Lines falling_runs_with_equal_lines() {
  auto random = random_source();
  Lines lines;
  for (int i = 0; i < 3000; ++i) lines.push_back(random_bytes(random, 1 + random() % 2, "ab"));
  lines = in_runs(lines, 6);
  for (std::size_t r = 0; r < 6; ++r) {
    std::reverse(lines.begin() + static_cast<long>(500 * r),
                 lines.begin() + static_cast<long>(500 * (r + 1)));
  }
  return lines;
}

// Pairs in falling order, each pair above the last: runs of two.
Lines runs_of_two(std::size_t pairs) {
  Lines lines;
  for (std::size_t i = 0; i < pairs; ++i) {
    lines.push_back(std::to_string(100000 + 2 * i + 1));
    lines.push_back(std::to_string(100000 + 2 * i));
  }
  return lines;
}

// Blocks of equal lines, each block a run, the values out of order.
Lines runs_of_equal_lines() {
  Lines lines;
  for (const char* value : {"m", "c", "x", "c", "a", "m"}) {
    for (int i = 0; i < 400; ++i) lines.push_back(value);
  }
  return lines;
}

// A long run, then many short ones over the same values: merging each
// short run into everything before it, as a naive stack of runs would,
// costs the whole input per run.
Lines long_run_then_short_ones() {
  Lines lines = words(20000);
  std::sort(lines.begin(), lines.begin() + 10000);
  for (std::size_t start = 10000; start < lines.size(); start += 5) {
    std::sort(lines.begin() + static_cast<long>(start),
              lines.begin() + static_cast<long>(start + 5));
  }
  return lines;
}

// Lines built against a sampled pivot at every 7-byte level: almost all are
// one line of `levels` keys, and at each level a few leave it by a byte
// below it, placed where the ninther samples them (four of its nine) and
// where the split-end partition moves them next, so that each round's pivot
// is the fourth smallest and a round sheds four lines. A budget of rounds
// that came back whole at every depth let it cost n log n a level.
Lines pivot_killer_at_every_level(std::size_t n, int levels) {
  constexpr std::size_t decoys = 90;  // a falling series of rising pairs, so nothing is lifted
  constexpr long mass = long{1} << 40;
  std::vector<std::size_t> line_at(n);
  std::vector<int> level_of(n), sampled_at(n);
  std::vector<long> value_of(n), value(n);
  for (std::size_t i = 0; i < n; ++i) line_at[i] = i;
  const auto swap_at = [&](std::size_t i, std::size_t j) {
    std::swap(value[i], value[j]);
    std::swap(line_at[i], line_at[j]);
  };
  std::size_t lo = 0, hi = n;
  for (int level = 1; level <= levels; ++level) {
    for (std::size_t i = 0; i < n; ++i) value[i] = level == 1 && line_at[i] < decoys ? 0 : mass;
    const unsigned rounds = 2 * static_cast<unsigned>(std::bit_width(hi - lo));
    for (unsigned round = 0; round < rounds; ++round) {
      const std::size_t m = hi - lo, mid = lo + m / 2, last = hi - 1, step = m / 8;
      const std::size_t groups[3][3] = {{lo, lo + step, lo + 2 * step},
                                        {mid - step, mid, mid + step},
                                        {last - 2 * step, last - step, last}};
      const auto free = [&](std::size_t at) {
        const std::size_t line = line_at[at];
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
            for (const std::size_t i : at) lines.push_back(line_at[i]);
            std::sort(lines.begin(), lines.end());
            bool apart = true;
            for (std::size_t k = 0; k + 1 < lines.size(); ++k)
              apart = apart && lines[k] + 1 < lines[k + 1];
            if (apart && std::all_of(at.begin(), at.end(), free)) pick = at;
          }
        }
      }
      for (std::size_t j = 0; j < pick.size(); ++j) {
        value[pick[j]] = static_cast<long>(4 * round + 1 + j);
        level_of[line_at[pick[j]]] = level;
        value_of[line_at[pick[j]]] = value[pick[j]];
      }
      for (const auto& group : groups) {
        for (const std::size_t at : group) {
          if (value[at] == mass) sampled_at[line_at[at]] = level;
        }
      }
      // The sort's split-end partition around the fourth smallest.
      const long pivot = static_cast<long>(4 * round + 4);
      std::size_t a = lo, b = lo, c = hi, d = hi;
      for (;;) {
        for (; b < c && value[b] <= pivot; ++b) {
          if (value[b] == pivot) swap_at(a++, b);
        }
        for (; b < c && value[c - 1] >= pivot; --c) {
          if (value[c - 1] == pivot) swap_at(c - 1, --d);
        }
        if (b >= c) break;
        swap_at(b++, --c);
      }
      const std::size_t left = std::min(a - lo, b - a), right = std::min(d - c, hi - d);
      for (std::size_t k = 0; k < left; ++k) swap_at(lo + k, b - left + k);
      for (std::size_t k = 0; k < right; ++k) swap_at(b + k, hi - right + k);
      lo = hi - (d - c);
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

// Each line leaves all the later ones one byte past a key, 14 bytes deeper
// than the line before (a key at the shared-prefix search, a key at the
// partition after it), in an order that leaves each round's leaver at or
// near the end of its range: every round reads the search's first window of
// every line, though only a key's worth of it proves shared.
Lines leaver_past_every_key(std::size_t n) {
  Lines chain{std::string(7 + 14 * n + 80, 'q')};
  for (std::size_t k = n; k-- > 0;)
    chain.push_back(std::string(7 + 14 * k, 'q') + 'p' + std::string(80, 'q'));
  // Neighbours swapped, so that the input holds no long natural run.
  for (std::size_t i = 0; i + 1 < chain.size(); i += 2) std::swap(chain[i], chain[i + 1]);
  return chain;
}

// Musser's sequence, built to defeat median-of-three pivots.
Lines median_of_three_killer(std::size_t n) {
  const std::size_t k = n / 2;
  std::vector<std::size_t> values(n);
  for (std::size_t i = 1; i <= k; ++i) {
    if (i % 2 == 1) {
      values[i - 1] = i;
      values[i] = k + i;
    }
    values[k + i - 1] = 2 * i;
  }
  Lines lines;
  for (const std::size_t value : values) {
    std::string line(8, '\0');
    for (int b = 0; b < 8; ++b) line[7 - b] = static_cast<char>(value >> (8 * b));
    lines.push_back("k" + line);
  }
  return lines;
}

Lines sawtooth() {
  Lines lines;
  for (int i = 0; i < 100000; ++i) lines.push_back(std::to_string(1000 + i % 997));
  return lines;
}

Lines sorted_numbers(std::size_t n) {
  Lines lines;
  for (std::size_t i = 0; i < n; ++i) lines.push_back(std::to_string(10'000'000 + i));
  return lines;
}

Lines reversed_numbers(std::size_t n) {
  Lines lines = sorted_numbers(n);
  std::reverse(lines.begin(), lines.end());
  return lines;
}

Lines alternating(std::size_t n) {
  Lines lines;
  for (std::size_t i = 0; i < n; ++i) lines.push_back(i % 2 ? "b" : "a");
  return lines;
}

// The bytes each line needs to be told apart from all the others (its
// distinguishing prefix), summed: what any string sort must examine.
double distinguishing_bytes(const Lines& sorted) {
  const auto common = [](const std::string& a, const std::string& b) {
    return static_cast<std::size_t>(
        std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first -
        a.begin());
  };
  double total = 0;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    std::size_t shared = 0;
    if (i > 0) shared = common(sorted[i - 1], sorted[i]);
    if (i + 1 < sorted.size()) shared = std::max(shared, common(sorted[i], sorted[i + 1]));
    total += static_cast<double>(std::min(sorted[i].size(), shared + 1));
  }
  return total;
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
// bound. (Merging any number of runs is not among them: a merge compares
// lines from their first byte, so runs are merged only while few.)
const SortTuning bounded_tunings[] = {
    {.depth_budget_per_log2 = 2}, {.depth_budget_per_log2 = 0}, {.max_scratch_lines = 0}};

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

// Distinct lines, sorted and cut into 8 pieces whose ends overlap by
// `overlap` lines either side of each cut: merging each piece with the
// next moves 14 times that many.
Lines eight_pieces_overlapping_by(std::size_t overlap) {
  return pieces_overlapping_at_ends(sorted_numbers(4000), 8, overlap);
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

// The prefix, then the value in 14 digits, so that the lines' order is the
// values'.
std::string numbered(const std::string& prefix, std::size_t value) {
  const std::string digits = std::to_string(value);
  return prefix + std::string(14 - digits.size(), '0') + digits;
}

// Runs of two lines, after a shared prefix, from two chains of numbers in
// turn, the one climbing twice as fast as the other, so that each run lies
// above the run four before it, but wholly above or below its neighbours.
Lines two_chains(std::size_t runs, const std::string& prefix) {
  Lines lines;
  for (std::size_t k = 0; 2 * k < runs; ++k) {
    for (const std::size_t value : {8 * k + 1, 8 * k + 5, 4 * k + 4, 4 * k + 2})
      lines.push_back(numbered(prefix, value));
  }
  return lines;
}

// Bands of 128 lines after a shared prefix, each but the first led by 12
// lines that belong at random places among the bands before it, and each
// followed by a run of two about its last line: neighbours overlap in 16
// lines a band, under an eighth, but merges two at a time would carry the
// leading lines back through every level of the merge tree.
Lines bands_led_by_far_lines(std::size_t bands, const std::string& prefix) {
  std::mt19937_64 random(11);
  constexpr std::size_t band = 128, width = 10 * (band + 2);
  Lines lines;
  for (std::size_t k = 0; k < bands; ++k) {
    std::vector<std::size_t> far;
    for (std::size_t j = 0; j < 12 && k > 0; ++j)
      far.push_back(10 * (random() % (k * width / 10)) + 3);
    std::sort(far.begin(), far.end());
    for (const std::size_t value : far) lines.push_back(numbered(prefix, value));
    for (std::size_t i = 0; i < band; ++i) lines.push_back(numbered(prefix, k * width + 10 * i));
    lines.push_back(numbered(prefix, k * width + 10 * (band - 1) - 5));
    lines.push_back(numbered(prefix, k * width + 10 * (band - 1) + 5));
  }
  return lines;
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

// Families of lines that agree deep into them, each made at a line length
// and at twice it: a sort whose cost grows with the square of the length
// betrays itself in the second.

Lines every_prefix(std::size_t size) {
  auto random = random_source();
  const std::string whole = random_bytes(random, size, "abcdefghijklmnopqrstuvwxyz");
  Lines lines;
  for (std::size_t i = 0; i < size; ++i) lines.push_back(whole.substr(0, i));
  std::shuffle(lines.begin(), lines.end(), std::mt19937(5));
  return lines;
}

Lines comb(std::size_t size) {
  Lines lines;
  for (std::size_t i = 0; i < size; ++i) lines.push_back(std::string(i, 'a') + 'b');
  std::shuffle(lines.begin(), lines.end(), std::mt19937(5));
  return lines;
}

// Many lines equal to one long line, and last one that leaves it just past
// the first key: the shared prefix is found only at the end of the range.
Lines late_leaver(std::size_t size) {
  Lines lines(300, std::string(size, 'q'));
  lines.push_back(std::string(size, 'q'));
  lines.back()[9] = 'p';
  return lines;
}

// Pairs of lines sharing a long prefix of their own, the pairs told apart
// in their first bytes: ranges that finish by insertion or heap sort hold
// lines that agree far past the range's depth.
Lines long_pairs(std::size_t size) {
  auto random = random_source();
  Lines lines;
  for (int pair = 0; pair < 300; ++pair) {
    const std::string stem = random_bytes(random, size, "abcdefghijklmnopqrstuvwxyz");
    lines.push_back(stem + "x");
    lines.push_back(stem + "y");
  }
  std::shuffle(lines.begin(), lines.end(), std::mt19937(5));
  return lines;
}

// Two halves, each sharing its own long prefix, the prefixes agreeing up to
// a random point: the guard's comparisons start at the range's depth.
Lines two_long_stems(std::size_t size) {
  auto random = random_source();
  const std::string stem = random_bytes(random, size, "ab");
  std::string other = stem;
  other[size / 3] = 'c';
  Lines lines;
  for (int i = 0; i < 600; ++i) {
    lines.push_back((i % 2 ? stem : other) + random_bytes(random, 1 + random() % 9, "ab"));
  }
  return lines;
}

// Lines sharing a prefix that ends just past a window boundary of the
// shared-prefix search (7 + 16 + 32 + ...), so each window but the last
// agrees.
Lines shared_to_window_edges(std::size_t size) {
  auto random = random_source();
  Lines lines;
  const std::string stem = random_bytes(random, size, "ab");
  for (std::size_t edge = 7 + 16; edge + 2 < size; edge = 2 * edge - 7) {
    for (int i = 0; i < 40; ++i) {
      lines.push_back(stem.substr(0, edge + 1) + random_bytes(random, 4, "xy"));
    }
  }
  std::shuffle(lines.begin(), lines.end(), std::mt19937(5));
  return lines;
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
                      Family{"every_prefix", every_prefix, 1000}, Family{"comb", comb, 1000},
                      Family{"late_leaver", late_leaver, 2000},
                      Family{"long_pairs", long_pairs, 2000},
                      Family{"two_long_stems", two_long_stems, 2000},
                      Family{"shared_to_window_edges", shared_to_window_edges, 3000}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Runs, SortShapes,
    ::testing::Values(Shape{"one_run", [] { return in_runs(words(5000), 1); }},
                      Shape{"two_runs", [] { return in_runs(words(5000), 2); }},
                      Shape{"three_runs", [] { return in_runs(words(5000), 3); }},
                      Shape{"sixty_four_runs", [] { return in_runs(words(5000), 64); }},
                      Shape{"four_runs_alternating", [] { return in_runs(words(5000), 4, true); }},
                      Shape{"falling_runs_with_equal_lines", falling_runs_with_equal_lines},
                      Shape{"runs_of_two", [] { return runs_of_two(2500); }},
                      Shape{"last_run_of_one",
                            [] {
                              return Lines{"b", "c", "d", "a"};
                            }},
                      Shape{"runs_of_equal_lines", runs_of_equal_lines},
                      Shape{"no_line_misplaced", [] { return with_misplaced(0); }},
                      Shape{"one_line_misplaced", [] { return with_misplaced(1); }},
                      Shape{"many_lines_misplaced", [] { return with_misplaced(120); }},
                      Shape{"too_many_lines_misplaced", [] { return with_misplaced(400); }},
                      Shape{"long_run_then_short_ones", long_run_then_short_ones}),
    [](const auto& info) { return std::string(info.param.name); });

// Sizes one either side of each size at which the sort changes method,
// for each of a few shapes: what is sorted at a size is sorted whole.
TEST(SortStrings, MatchesTheReferenceAtEveryThreshold) {
  const std::function<Lines(std::size_t)> shapes[] = {
      words,
      [](std::size_t n) { return Lines(n, "equal lines"); },
      [](std::size_t n) { return reference_sorted(words(n)); },
      [](std::size_t n) { return in_runs(words(n), 2, true); },
      [](std::size_t n) {
        Lines lines = words(n);
        for (auto& line : lines) line = std::string(20, 'p') + line;
        return lines;
      },
  };
  for (const std::size_t limit :
       {sort_limits::insertion, sort_limits::ninther, sort_limits::radix}) {
    for (const std::size_t n : {limit - 1, limit, limit + 1}) {
      for (const auto& shape : shapes) {
        SCOPED_TRACE(n);
        expect_sorted_on_every_road(shape(n));
      }
    }
  }
}

// Each choice between sorting and merging, made one step either side of
// where it turns: the lines that merges of neighbouring runs move, which
// makes them merge two at a time whatever their number (490 and 504 of
// 4000, against an eighth), the number of runs merged two at a time rather
// than all at once (3 and 4), the runs' entropy (7, 8 and 9 runs of one
// size for merging two at a time, 255, 256 and 257 for all at once), the
// number of runs looked for, the share of lines lifted out, and the
// scratch space that lets a deep range be merge-sorted.
TEST(SortStrings, MatchesTheReferenceWhereItsChoicesTurn) {
  for (const std::size_t runs : {3u, 4u, 7u, 8u, 9u, 255u, 256u, 257u}) {
    SCOPED_TRACE(runs);
    expect_sorted_on_every_road(in_runs(words(4000), runs));
  }
  for (const std::size_t overlap : {35u, 36u}) {
    SCOPED_TRACE(overlap);
    expect_sorted_on_every_road(eight_pieces_overlapping_by(overlap));
  }
  for (const std::size_t pairs :
       {sort_limits::runs - 1, sort_limits::runs, sort_limits::runs + 1}) {
    SCOPED_TRACE(pairs);
    const Lines lines = runs_of_two(pairs);
    EXPECT_TRUE(sorted_by(lines, {.max_merge_bits = always}) == reference_sorted(lines));
  }
  const std::size_t lifted_at_most = sorted_words().size() / SortTuning{}.misplaced_share;
  for (const std::size_t moved : {lifted_at_most - 1, lifted_at_most, lifted_at_most + 1}) {
    SCOPED_TRACE(moved);
    const Lines lines = with_misplaced(moved);
    EXPECT_TRUE(sorted_by(lines, {}) == reference_sorted(lines));
  }
  const Lines deep = comb(300);
  for (std::size_t scratch = deep.size() - 40; scratch <= deep.size(); ++scratch) {
    SCOPED_TRACE(scratch);
    EXPECT_TRUE(sorted_by(deep, {.max_scratch_lines = scratch}) == reference_sorted(deep));
  }
}

// Sorts lines where they lie in `base`, both as views and as spans, each of
// which must come out as `expected`.
void expect_sorted_where_they_lie(std::vector<std::string_view> views, const char* base,
                                  const Lines& expected) {
  std::vector<LineSpan> spans;
  for (const std::string_view line : views) {
    spans.push_back(
        {static_cast<std::uint32_t>(line.data() - base), static_cast<std::uint32_t>(line.size())});
  }
  sort_strings(views);
  EXPECT_TRUE(Lines(views.begin(), views.end()) == expected) << "as views";
  sort_spans(base, spans);
  Lines sorted_spans;
  for (const LineSpan line : spans) sorted_spans.emplace_back(line_text(line, base));
  EXPECT_TRUE(sorted_spans == expected) << "as spans";
}

// Lines whose 0 to 9 bytes after a shared prefix start 1 to 8 bytes before
// a page ends, in one buffer whose other bytes are 0xff: a key read in one
// load must mask off every byte past its line, and one near the end of a
// page must not be read that way at all. Without a prefix the first keys
// meet the page's end, with one of a key's length the keys deeper in. In
// two rising runs, so that they are found and merged, and shuffled, so that
// they are sorted.
TEST(SortStrings, KeysSeeNoBytePastTheirLines) {
  constexpr std::size_t page = 4096;
  for (const auto& [prefix, in_runs] : {std::pair{"", true}, std::pair{"", false},
                                        std::pair{"shared!", true}, std::pair{"shared!", false}}) {
    std::vector<char> buffer(83 * page, '\xff');
    const auto address = reinterpret_cast<std::uintptr_t>(buffer.data());
    std::size_t page_end = page - address % page;
    auto random = random_source();
    std::vector<std::string_view> lines;
    for (std::size_t before_end = 1; before_end <= 8; ++before_end) {
      for (std::size_t size = 0; size <= 9; ++size, page_end += page) {
        const std::string line = prefix + random_bytes(random, size, "ab");
        char* start = buffer.data() + page_end - before_end - (line.size() - size);
        std::copy(line.begin(), line.end(), start);
        lines.emplace_back(start, line.size());
      }
    }
    const Lines expected = reference_sorted({lines.begin(), lines.end()});
    if (in_runs) {
      std::sort(lines.begin(), lines.begin() + 40);
      std::sort(lines.begin() + 40, lines.end());
    } else {
      std::shuffle(lines.begin(), lines.end(), random);
    }
    SCOPED_TRACE(std::string(prefix) + (in_runs ? ", in runs" : ", shuffled"));
    expect_sorted_where_they_lie(lines, buffer.data(), expected);
  }
}

// Lines ending where an unreadable page begins, or beginning where one ends,
// after no prefix, one key's worth or two: a key that meets the page's end,
// first or deeper, must be read without a byte past it, and a comparison of
// short lines without a byte before them. In rising runs and shuffled, so
// that they are merged and sorted.
TEST(SortStrings, KeysReadNothingOutsideALinesPage) {
  using Guard = testing::GuardedLines::Guard;
  for (const Guard where : {Guard::after, Guard::before}) {
    for (const std::string prefix : {"", "shared!", "shared!shared!"}) {
      for (const bool in_runs : {true, false}) {
        Lines texts;
        for (const char c : {'c', 'a', 'b'}) {
          for (std::size_t size = 1; size <= 16; ++size)
            texts.push_back(prefix + std::string(size, c));
        }
        if (!in_runs) std::shuffle(texts.begin(), texts.end(), random_source());
        const testing::GuardedLines guarded(texts, where);
        SCOPED_TRACE(prefix + (in_runs ? ", in runs" : ", shuffled") +
                     (where == Guard::after ? ", page after" : ", page before"));
        expect_sorted_where_they_lie(guarded.lines, guarded.pages, reference_sorted(texts));
      }
    }
  }
}

TEST(SortStrings, MatchesTheReferenceOnRandomLists) {
  std::mt19937 random(11);
  for (int round = 0; round < 400; ++round) {
    const std::string alphabet = round % 2 ? std::string("\0\x01\xfe\xff", 4) : "ab";
    Lines lines(random() % 300);
    const std::string prefix = random_bytes(random, random() % 20, "p");
    for (auto& line : lines) line = prefix + random_bytes(random, random() % 24, alphabet);
    const SortTuning tuning{.depth_budget_per_log2 = static_cast<unsigned>(round % 3),
                            .max_scratch_lines = round % 2 ? 0u : 300u};
    ASSERT_TRUE(sorted_by(lines, tuning) == reference_sorted(lines)) << "round " << round;
  }
}

}  // namespace
}  // namespace mirrorsort
