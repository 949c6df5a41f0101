// The sort's order: every road it can take on shaped inputs, at sizes
// either side of each threshold and choice, where keys meet a page's end,
// and on random lists, against std::sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "guarded_lines.hpp"
#include "shapes.hpp"
#include "sort_support.hpp"
#include "string_sort.hpp"

namespace mirrorsort {
namespace {

using shapes::around_chunk_boundaries;
using shapes::eight_pieces_overlapping_by;
using shapes::empty_lines;
using shapes::equal_lines;
using shapes::extreme_bytes_everywhere;
using shapes::falling_runs_with_equal_lines;
using shapes::few_letters;
using shapes::in_runs;
using shapes::letters_by_place;
using shapes::long_run_then_short_ones;
using shapes::long_shared_prefix;
using shapes::nearly_sorted_words;
using shapes::one_huge_line_among_short;
using shapes::organ_pipe;
using shapes::pieces_overlapping_at_ends;
using shapes::prefixes_of_one_line;
using shapes::random_bytes;
using shapes::random_source;
using shapes::reversed_words;
using shapes::runs_of_equal_lines;
using shapes::runs_of_two;
using shapes::shuffled;
using shapes::shuffled_comb;
using shapes::sorted_words;
using shapes::two_values_alternating;
using shapes::walk_listing;
using shapes::with_misplaced;
using shapes::words;
using shapes::words_in_copies;
using testing::always;
using testing::Held;
using testing::Lines;
using testing::reference_sorted;
using testing::Shape;
using testing::sorted_by;
using testing::tuning_name;

class SortShapes : public ::testing::TestWithParam<Shape> {};

// Every road through the sort: as it runs; by keys alone, with the
// heap-sort guard as needed and forced on every partitioned range, with
// scratch space and without (radix in place, no merge sort of deep
// ranges); merging any runs found, all at once or two at a time; lifting
// out up to a quarter of the lines; in small blocks, of pieces or whole;
// with no range copied together, and with room to copy only small ones;
// sorting one line of each that comes more than once, whatever the copies.
std::vector<SortTuning> every_road() {
  std::vector<SortTuning> roads = {
      {},
      {.copies = CopyRoad::always},
      {.gather_bytes = 0},
      {.gather_bytes = std::size_t{1} << 16},
      {.max_merge_bits = always, .overlap_share = 0, .max_tournament_bits = always},
      {.max_merge_bits = always, .max_tournament_bits = 0},
      {.misplaced_share = 4},
      {.block_lines = 64, .piece_lines = 16, .min_neighbour_gain = -always},
      {.block_lines = 40, .piece_lines = 40, .min_neighbour_gain = -always}};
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

constexpr std::string_view low_bytes("\x00\x01\x0e\x0f", 4);
constexpr std::string_view high_bytes("\xf0\xf5\xfe\xff");

void expect_sorted_on_every_road(const Lines& input) {
  const Lines expected = reference_sorted(input);
  for (const SortTuning& tuning : every_road()) {
    EXPECT_TRUE(sorted_by(input, tuning) == expected) << tuning_name(tuning);
    EXPECT_TRUE(sorted_by(input, tuning, Held::as_views) == expected)
        << tuning_name(tuning) << ", as views";
  }
}

Lines ties_beside_a_copied_range() {
  std::mt19937 random = random_source();
  Lines lines;
  for (int pair = 0; pair < 300; ++pair) {
    const std::string stem = "a" + random_bytes(random, 2, "abcdefghijklmnopqrstuvwxyz") + "-----";
    for (int line = 0; line < 2; ++line) lines.push_back(stem + random_bytes(random, 10, "01"));
  }
  for (int line = 0; line < 1024; ++line)
    lines.push_back("bbbbbbb" + random_bytes(random, 49, "xyz"));
  for (const std::string& word : words(8000)) lines.push_back("c" + word);
  return shuffled(std::move(lines), random);
}

// A range of 1 024 lines past its first key that fits a 64 KiB room only
// once the 14 more bytes its lines all share are skipped (72 bytes a line
// with its entry before, 58 after): copied together after its keys are
// loaded, and from past those bytes. Lines led by other bytes keep the
// whole input from being copied or sharing anything.
Lines fits_room_past_shared_bytes() {
  std::mt19937 random = random_source();
  Lines lines;
  const std::string shared(21, 'p');
  for (int line = 0; line < 1024; ++line) {
    lines.push_back(shared + random_bytes(random, 50, "klmnopqrst"));
  }
  for (const std::string& word : words(200)) lines.push_back("q" + word);
  return shuffled(std::move(lines), random);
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
                      Shape{"fixed_width_numbers", [] { return few_letters(40000, "0123456789"); }},
                      // A different few at each of a digit's places.
                      Shape{"few_letters_by_place",
                            [] {
                              return letters_by_place(40000, {"0369", "abc", "WXYZ", "!#%"});
                            }},
                      // At most 16 byte values apart, at either end of a
                      // byte's range, beside the zero bytes that pad a key.
                      Shape{"narrow_low_bytes", [] { return few_letters(40000, low_bytes); }},
                      Shape{"narrow_high_bytes", [] { return few_letters(40000, high_bytes); }},
                      // Enough lines to be sorted in blocks as the sort runs.
                      Shape{"walk_listing", [] { return walk_listing(70000); }},
                      // Long lines deep alike in ranges copied together.
                      Shape{"shuffled_listing",
                            [] { return shuffled(walk_listing(70000), random_source()); }},
                      // Pairs tied past their keys in small ranges, still
                      // waiting to be told apart when a range of long lines
                      // is copied together (into 64 KiB on one road, where
                      // the pairs' lines lie past the room's end).
                      Shape{"ties_beside_a_copied_range", ties_beside_a_copied_range},
                      Shape{"fits_room_past_shared_bytes", fits_room_past_shared_bytes},
                      // Copies of lines: most lines distinct, so that finding
                      // them gives up; few, so that one of each is sorted; and
                      // a listing repeated whole, enough for the sample to
                      // find its copies as the sort runs.
                      Shape{"words_in_pairs", [] { return words_in_copies(20000, 2); }},
                      Shape{"words_in_copies", [] { return words_in_copies(5000, 12); }},
                      Shape{"listing_repeated",
                            [] {
                              const Lines once = walk_listing(14000);
                              Lines lines;
                              for (int copy = 0; copy < 6; ++copy) {
                                lines.insert(lines.end(), once.begin(), once.end());
                              }
                              return lines;
                            }}),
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
  const Lines deep = shuffled_comb(300);
  for (std::size_t scratch = deep.size() - 40; scratch <= deep.size(); ++scratch) {
    SCOPED_TRACE(scratch);
    EXPECT_TRUE(sorted_by(deep, {.max_scratch_lines = scratch}) == reference_sorted(deep));
  }
}

// Sorts lines where they lie in `base`, both as views and as spans, each of
// which must come out as `expected`.
void expect_sorted_where_they_lie(std::vector<std::string_view> views, const char* base,
                                  const Lines& expected, SortTuning tuning = {}) {
  std::vector<LineSpan> spans;
  for (const std::string_view line : views) {
    spans.push_back(
        {static_cast<std::uint32_t>(line.data() - base), static_cast<std::uint32_t>(line.size())});
  }
  sort_strings(views, tuning);
  EXPECT_TRUE(Lines(views.begin(), views.end()) == expected) << "as views";
  sort_spans(base, spans, tuning);
  Lines sorted_spans;
  for (const LineSpan line : spans) sorted_spans.emplace_back(line_text(line, base));
  EXPECT_TRUE(sorted_spans == expected) << "as spans";
}

// Lines that start at one place but end at different ones are different
// lines, each here with many copies: one line of each is sorted, and each is
// repeated as often as it came, not as often as another that starts there
// (views too where they take 8 bytes, on a 32-bit build).
TEST(SortStrings, RepeatsEachOfLinesThatStartAtOnePlace) {
  const std::string text = "banana";
  std::vector<std::string_view> views;
  for (std::size_t i = 0; i < 3000; ++i) views.emplace_back(text.data() + i % 2, 1 + i * i % 5);
  expect_sorted_where_they_lie(views, text.data(),
                               reference_sorted(Lines(views.begin(), views.end())),
                               {.copies = CopyRoad::always});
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
