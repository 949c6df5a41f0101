// The sort's parts, each run on its own through the internal headers: a
// wrong node power or gallop still sorts, so only these would show it.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "sort/blocks.hpp"
#include "sort/compare.hpp"
#include "sort/gallop.hpp"
#include "sort/lcp_tournament.hpp"
#include "sort/radix.hpp"
#include "sort/runs.hpp"
#include "sort/tournament.hpp"
#include "sort_support.hpp"

namespace mirrorsort {
namespace {

using testing::common_prefix_of;
using testing::distinguishing_bytes;
using testing::Lines;
using testing::reference_sorted;

__extension__ typedef unsigned __int128 Wide;

// A boundary's node power by its definition: the least p at which the two
// runs' midpoints, as fractions of n, differ in their p-th binary digit.
unsigned reference_power(Run left, Run right, std::size_t n) {
  const Wide a = Wide{left.start} + left.end, b = Wide{right.start} + right.end;
  const Wide whole = Wide{2} * n;
  for (unsigned p = 1;; ++p) {
    if ((a << p) / whole != (b << p) / whole) return p;
  }
}

// Every pair of adjacent runs whose bounds are among `cuts`, checked against
// the reference; and of three adjacent runs, the two boundaries never share
// a power, on which powersort's stack relies.
void expect_reference_powers(std::size_t n, const std::vector<std::size_t>& cuts) {
  for (std::size_t a = 0; a < cuts.size(); ++a) {
    for (std::size_t b = a + 1; b < cuts.size(); ++b) {
      for (std::size_t c = b + 1; c < cuts.size(); ++c) {
        const Run left{cuts[a], cuts[b]}, right{cuts[b], cuts[c]};
        const unsigned power = boundary_power(left, right, n);
        ASSERT_EQ(power, reference_power(left, right, n))
            << "n " << n << ", runs " << cuts[a] << " " << cuts[b] << " " << cuts[c];
        ASSERT_LE(power, static_cast<unsigned>(std::bit_width(n)));
        if (c + 1 < cuts.size()) {
          ASSERT_NE(power, boundary_power(right, {cuts[c], cuts[c + 1]}, n));
        }
      }
    }
  }
}

// Every length up to past two of its widest steps, and every place of the
// first difference: the steps of 16 and of 8 and the last word, which
// overlaps bytes already compared. Each side is a block of just n bytes,
// so that the sanitizer build sees any read outside them.
TEST(AgreeingBytes, CountsUpToTheFirstDifferenceWithinTheLength) {
  for (std::size_t n = 1; n <= 40; ++n) {
    for (std::size_t differ = 0; differ <= n; ++differ) {
      const auto a = std::make_unique<char[]>(n), b = std::make_unique<char[]>(n);
      std::fill_n(a.get(), n, 'x');
      std::fill_n(b.get(), n, 'x');
      if (differ < n) b[differ] = 'y';
      EXPECT_EQ(agreeing_bytes(a.get(), b.get(), n), differ)
          << n << " bytes, differing at " << differ;
    }
  }
}

TEST(NodePowers, MatchAWideReferenceForEveryPairOfRunsOfFewLines) {
  for (std::size_t n = 2; n <= 40; ++n) {
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 0; cut <= n; ++cut) cuts.push_back(cut);
    expect_reference_powers(n, cuts);
  }
}

// Runs of one line and of billions, at the ends, the middle and the
// quarters, where doubled midpoints and 2n come nearest to overflowing.
TEST(NodePowers, MatchAWideReferenceNearTwoToThe32) {
  std::vector<std::size_t> sizes = {std::size_t{0xffffffff} - 1, 0xffffffff};
  if constexpr (sizeof(std::size_t) > 4) {
    sizes.push_back(std::size_t{1} << 32);
    sizes.push_back((std::size_t{1} << 32) + 1);
  }
  for (const std::size_t n : sizes) {
    std::vector<std::size_t> cuts = {0,         1,     2,         3,     n / 4 - 1, n / 4,
                                     n / 4 + 1, n / 3, n / 2 - 1, n / 2, n / 2 + 1, 3 * n / 4,
                                     n - 3,     n - 2, n - 1,     n};
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    expect_reference_powers(n, cuts);
  }
}

// Every prefix length k of every n up to 130, and some of larger n: the
// count found, no probe at or past n, and at most 2 floor(log2(k + 1)) + 2
// probes.
TEST(Galloping, FindsEveryPrefixWithinItsEndAndItsProbeBound) {
  const auto expect_found = [](std::size_t n, std::size_t k) {
    std::size_t probes = 0, past_end = 0;
    const std::size_t found = leading(n, [&](std::size_t t) {
      ++probes;
      past_end += t >= n ? 1 : 0;
      return t < k;
    });
    const auto floor_log2 = static_cast<std::size_t>(std::floor(std::log2(k + 1.0)));
    EXPECT_EQ(found, k) << "n " << n;
    EXPECT_EQ(past_end, 0u) << "n " << n << ", k " << k;
    EXPECT_LE(probes, 2 * floor_log2 + 2) << "n " << n << ", k " << k;
  };
  for (std::size_t n = 0; n <= 130; ++n) {
    for (std::size_t k = 0; k <= n; ++k) expect_found(n, k);
  }
  for (const std::size_t n : {std::size_t{1000}, std::size_t{4097}, std::size_t{1} << 20}) {
    for (const std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8},
                                std::size_t{255}, std::size_t{256}, n / 2, n - 1, n}) {
      expect_found(n, k);
    }
  }
}

// A key whose bytes from `shift` down are `bytes`, and whose other low bytes
// are 0x5a, which the digit must not read.
Key key_with(int shift, const std::vector<unsigned>& bytes) {
  Key key = 0x5a5a5a5a5a5a5a5a;
  for (std::size_t place = 0; place < bytes.size(); ++place) {
    const int at = shift - 8 * static_cast<int>(place);
    key = (key & ~(Key{0xff} << at)) | Key{bytes[place]} << at;
  }
  return key;
}

// A digit over places whose present values are `present`, each ascending,
// must number every combination of them in order, from 0, as one value.
void expect_digit_keeps_order(int shift, const std::vector<std::vector<unsigned>>& present,
                              std::size_t max_values, unsigned places) {
  Digit digit{shift, max_values};
  for (const auto& values : present) {
    const bool added = digit.add_place([&values](std::size_t value) {
      return std::find(values.begin(), values.end(), value) != values.end();
    });
    if (!added) break;
  }
  ASSERT_EQ(digit.places, places);
  std::vector<unsigned> tuple(places);
  std::vector<std::size_t> at(places, 0);
  for (std::size_t expected = 0;; ++expected) {
    for (unsigned place = 0; place < places; ++place) tuple[place] = present[place][at[place]];
    ASSERT_EQ(digit(key_with(shift, tuple)), expected);
    unsigned place = places;
    while (place > 0 && ++at[place - 1] == present[place - 1].size()) at[--place] = 0;
    if (place == 0) {
      EXPECT_EQ(digit.values, expected + 1);
      return;
    }
  }
}

std::vector<unsigned> range_of(unsigned first, unsigned last) {
  std::vector<unsigned> values;
  for (unsigned value = first; value <= last; ++value) values.push_back(value);
  return values;
}

// Every set of present values drawn from the bytes where order could slip
// (0, 1, 0x7f, 0x80, 0xfe, 0xff), at one place and at two.
TEST(RadixDigit, KeepsKeyOrderForEverySetOfPresentValues) {
  const unsigned edges[] = {0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff};
  std::vector<std::vector<unsigned>> sets;
  for (unsigned mask = 1; mask < 64; ++mask) {
    std::vector<unsigned> set;
    for (unsigned bit = 0; bit < 6; ++bit) {
      if (mask >> bit & 1) set.push_back(edges[bit]);
    }
    sets.push_back(set);
  }
  for (const auto& first : sets) {
    expect_digit_keeps_order(56, {first}, 65536, 1);
    for (const auto& second : sets) expect_digit_keeps_order(40, {first, second}, 65536, 2);
  }
}

TEST(RadixDigit, TakesPlacesWhileTheirValuesFit) {
  const std::vector<unsigned> acgt = {'A', 'C', 'G', 'T'}, digits = range_of('0', '9');
  const struct {
    const char* name;
    int shift;
    std::vector<std::vector<unsigned>> present;
    std::size_t max_values;
    unsigned places;
  } cases[] = {
      {"four bases at the top of the key", 56, {acgt, acgt, acgt, acgt}, 65536, 4},
      {"digits up to a thousand values", 56, {digits, digits, digits, digits}, 1000, 3},
      {"every byte value, then no room", 56, {range_of(0, 255), acgt}, 256, 1},
      {"places that hold one value add none", 32, {{'x'}, digits, {'y'}, acgt}, 256, 4},
      {"the key's last byte and its length", 8, {digits, range_of(1, 7)}, 65536, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_digit_keeps_order(c.shift, c.present, c.max_values, c.places);
  }
}

// Runs of lines for both tournaments: a padded tree, runs of a line, equal
// lines, prefixes, the key's edges, extreme bytes and lines agreeing deep.
struct RunsCase {
  const char* name;
  std::vector<Lines> runs;
};

std::vector<RunsCase> runs_cases() {
  const std::string deep(1000, 'd');
  return {
      {"one run", {{"a", "b", "c"}}},
      {"two runs of a line", {{"b"}, {"a"}}},
      {"three runs, the tree padded", {{"a", "d"}, {"b", "e"}, {"c", "f", "g"}}},
      {"five runs, one of a line", {{"c"}, {"a", "e", "i"}, {"b", "f"}, {"d", "g", "h"}, {"j"}}},
      {"equal lines in every run", {{"x", "x"}, {"x"}, {"w", "x", "y"}, {"x", "x", "z"}}},
      {"prefixes of each other", {{"", "ab", "abcd"}, {"a", "abc"}, {"abcde", "abcdef"}}},
      {"seven bytes and eight sharing seven",
       {{"abcdefg", "abcdefgh"}, {"abcdefg", "abcdefgi"}, {"abcdef", "abcdefgh"}}},
      {"NUL and 0xFF bytes", {{std::string(3, '\0'), "\xff"}, {std::string(2, '\0'), "\x7f\xff"}}},
      {"lines agreeing 1000 bytes deep",
       {{deep + "a", deep + "e", deep + "i"},
        {deep + "b", deep + "f", deep + "j"},
        {deep + "c", deep + "g"},
        {deep + "d", deep + "h", deep + "k"},
        {deep + "a", deep + "ab"},
        {deep, deep + "l"},
        {deep + "c", deep + "m"},
        {deep + "d", deep + "n"}}},
  };
}

// The runs as spans of one text.
struct SpannedRuns {
  std::string text;
  std::vector<LineSpan> spans;
  std::vector<mirrorsort::Run> runs;
  Lines all;

  explicit SpannedRuns(const std::vector<Lines>& lines_of_runs) {
    for (const Lines& run : lines_of_runs) {
      runs.push_back({spans.size(), spans.size() + run.size()});
      for (const std::string& line : run) {
        spans.push_back(
            {static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(line.size())});
        text += line;
        all.push_back(line);
      }
    }
  }

  Lines lines_of(const std::vector<LineSpan>& merged) const {
    Lines lines;
    for (const LineSpan line : merged) lines.emplace_back(line_text(line, text.data()));
    return lines;
  }

  // What a merge of the runs may examine: the bytes that tell the lines
  // apart, and a key for each match a line plays, and one more.
  double work_allowed() const {
    const double n = static_cast<double>(all.size());
    const double matches = std::ceil(std::log2(static_cast<double>(runs.size()))) + 1;
    return distinguishing_bytes(reference_sorted(all)) + 8 * n * (matches + 1);
  }
};

// Runs merged by the tournament alone, as spans of one text: the result
// in order, and the work, for lines that agree deep into them, near the
// bytes that tell them apart plus a key for each of log2 k matches a line.
TEST(Tournament, MergesRunsIntoOrderFromWhereLinesDiffer) {
  for (const RunsCase& c : runs_cases()) {
    SpannedRuns runs(c.runs);
    std::size_t work = 0;
    merge_all<LineSpan>(runs.spans, runs.runs, Comparer<LineSpan>{runs.text.data(), &work});
    EXPECT_TRUE(runs.lines_of(runs.spans) == reference_sorted(runs.all)) << c.name;
    EXPECT_LE(static_cast<double>(work), runs.work_allowed()) << c.name;
  }
}

// The prefix tournament on the same runs, given each line's common prefix
// with the one before it in its run: the lines in order, each handed on
// with its standing against the line before it in the merged order (which
// a merge of merged blocks takes as stored), and the work within the same
// allowance: stored prefixes spare it every shared byte.
TEST(LcpTournament, MergesBlocksIntoOrderByTheirStoredPrefixes) {
  for (const RunsCase& c : runs_cases()) {
    SpannedRuns runs(c.runs);
    std::vector<std::uint32_t> shared;
    std::vector<unsigned char> byte_after;
    for (const mirrorsort::Run run : runs.runs) {
      for (std::size_t i = run.start; i < run.end; ++i) {
        const std::string& line = runs.all[i];
        const std::size_t common = i == run.start ? 0 : common_prefix_of(runs.all[i - 1], line);
        shared.push_back(static_cast<std::uint32_t>(common));
        byte_after.push_back(common < line.size() ? static_cast<unsigned char>(line[common]) : 0);
      }
    }
    std::size_t work = 0;
    const Comparer<LineSpan> compare{runs.text.data(), &work};
    LcpTournament<LineSpan> tournament({runs.spans.data(), shared.data(), byte_after.data()},
                                       runs.runs, compare);
    std::vector<LineSpan> merged;
    std::vector<Standing> standings;
    tournament.merge(runs.all.size(), [&](LineSpan line, Standing standing) {
      merged.push_back(line);
      standings.push_back(standing);
    });
    const Lines lines = runs.lines_of(merged);
    ASSERT_TRUE(lines == reference_sorted(runs.all)) << c.name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::size_t common = i == 0 ? 0 : common_prefix_of(lines[i - 1], lines[i]);
      EXPECT_EQ(standings[i], standing_of(common, lines[i])) << c.name << ", line " << i;
    }
    EXPECT_LE(static_cast<double>(work), runs.work_allowed()) << c.name;
  }
}

// Lines in groups of `size`, each group's lines sharing 150 random bytes.
Lines groups_alike(std::size_t lines, std::size_t size) {
  auto random = shapes::random_source();
  Lines groups;
  std::string stem;
  for (std::size_t i = 0; i < lines; ++i) {
    if (i % size == 0) stem = shapes::random_bytes(random, 150, "abcdefghijklmnopqrstuvwxyz");
    groups.push_back(stem + shapes::random_bytes(random, 20, "abcdefghijklmnopqrstuvwxyz"));
  }
  return groups;
}

// Input is sorted in blocks where lines share long prefixes with the lines
// around them, and only there: a walk's listing, not the same paths
// shuffled, nor words, nor lines that all share one long prefix, nor pairs
// or groups of four lines alike, which share as much with their neighbour
// but not with the lines around.
TEST(Blocks, ChosenWhereNeighboursShareMoreThanLinesFarApart) {
  const double gain = SortTuning{}.min_neighbour_gain;
  const Lines walk = shapes::walk_listing(20000);
  const struct {
    const char* name;
    Lines lines;
    bool chosen;
  } cases[] = {
      {"a walk's listing", walk, true},
      {"the listing shuffled", shapes::shuffled(walk, shapes::random_source()), false},
      {"words", shapes::words(20000), false},
      {"one long prefix", Lines(20000, std::string(300, 'p')), false},
      {"pairs alike", groups_alike(20000, 2), false},
      {"groups of four alike", groups_alike(20000, 4), false},
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> views(c.lines.begin(), c.lines.end());
    EXPECT_EQ(neighbours_share_more<std::string_view>(views, gain,
                                                      Comparer<std::string_view>{nullptr, nullptr}),
              c.chosen)
        << c.name;
  }
}

}  // namespace
}  // namespace mirrorsort
