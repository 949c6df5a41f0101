/*
 * Checks the two in-place steps on a list of lines, arranging and sorting, each on its own.
 * Arranging is tested against a hand-written table, then against a simple model over many sizes,
 * with inputs whose text is their own index. Sorting is tested by named cases that give input and
 * expected order. Lists are built by make_list, changed in place, and read back as strings or, in
 * the model test, as raw views.
 */
#include "arrange.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.hpp"

namespace mirrorsort {
namespace {

using testing::make_list;
using testing::strings_of;
using Lines = std::vector<std::string>;

// Each text is its index, so an arranged line names the position it came from. From eleven lines
// on they are not in byte order ("10" sorts before "9"); only positions matter here.
Lines numbered(std::size_t n) {
  Lines lines;
  for (std::size_t i = 0; i < n; ++i) lines.push_back(std::to_string(i));
  return lines;
}

LineList arranged(LineList list) {
  arrange_lines(list);
  return list;
}

TEST(ArrangeLines, TakesSourcePositionsByTheMirrorRule) {
  const std::vector<std::vector<int>> sources = {
      {},
      {0},
      {0, 0},
      {0, 1, 2},
      {0, 2, 2, 0},
      {0, 3, 2, 1, 4},
      {0, 4, 2, 2, 4, 0},
      {0, 5, 2, 3, 4, 1, 6},
  };
  // The row number is also the line count, so rows must stay in order with none left out. For n =
  // 4, odd i reads 3 - i, giving 0, 2, 2, 0: an even count repeats even positions and drops odd
  // ones.
  for (std::size_t n = 0; n < sources.size(); ++n) {
    Lines expected;
    for (const int source : sources[n]) expected.push_back(std::to_string(source));
    EXPECT_EQ(strings_of(arranged(make_list(numbered(n)))), expected) << "n = " << n;
  }
}

// In place, overwriting in increasing i would read a position it has
// already written and give a, d, c, d, e.
TEST(ArrangeLines, OddCountSwapsRatherThanOverwrites) {
  EXPECT_EQ(strings_of(arranged(make_list({"a", "b", "c", "d", "e"}))),
            (Lines{"a", "d", "c", "b", "e"}));
}

// Plain and obviously right: a new list, position by position.
std::vector<std::string_view> reference_arrangement(const std::vector<std::string_view>& sorted) {
  const std::size_t n = sorted.size();
  std::vector<std::string_view> result;
  // No underflow: i < n keeps n - 1 - i at zero or more, and n = 0 never enters the loop.
  for (std::size_t i = 0; i < n; ++i) result.push_back(i % 2 == 0 ? sorted[i] : sorted[n - 1 - i]);
  return result;
}

// The views themselves are compared, so a line must still point at the
// bytes it came from, not at a copy.
TEST(ArrangeLines, MatchesANewListBuiltPositionByPosition) {
  std::mt19937 random(20261221);
  // One large odd and one large even count, since only odd counts give a permutation.
  std::vector<std::size_t> sizes = {9999, 10000};
  for (int round = 0; round < 200; ++round) sizes.push_back(random() % 300);
  for (const std::size_t n : sizes) {
    LineList list = make_list(numbered(n));
    // Must be taken before arranging, which overwrites the views copied here.
    const std::vector<std::string_view> expected =
        reference_arrangement({list.lines.begin(), list.lines.end()});
    arrange_lines(list);
    // Stops the test on a mismatch, as the loop below indexes up to n.
    ASSERT_EQ(list.lines.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(list.lines[i].data(), expected[i].data()) << "n = " << n << ", i = " << i;
      ASSERT_EQ(list.lines[i].size(), expected[i].size()) << "n = " << n << ", i = " << i;
    }
  }
}

struct SortCase {
  const char* name;
  Lines input;
  Lines sorted;
};

// Found by gtest through the argument's type; failures then show the case name, not raw bytes.
void PrintTo(const SortCase& c, std::ostream* os) { *os << c.name; }

class SortLines : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortLines, OrdersByUnsignedBytesPrefixFirst) {
  LineList list = make_list(GetParam().input);
  sort_lines(list);
  EXPECT_EQ(strings_of(list), GetParam().sorted);
}

using namespace std::string_literals;

// Cases holding NUL need the s suffix, as a plain literal would end at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    ByteOrder, SortLines,
    ::testing::Values(
        SortCase{"none", {}, {}}, SortCase{"one", {"x"}, {"x"}},
        SortCase{"fruits",
                 {"pear", "apple", "fig", "kiwi", "plum"},
                 {"apple", "fig", "kiwi", "pear", "plum"}},
        SortCase{"empty_first", {"b", "", "a", ""}, {"", "", "a", "b"}},
        SortCase{"prefix_first", {"abcd", "abd", "abc", "ab"}, {"ab", "abc", "abcd", "abd"}},
        SortCase{"capitals_first", {"apple", "Apple", "a", "Z"}, {"Apple", "Z", "a", "apple"}},
        SortCase{"digits_not_numbers", {"9", "10", "100", "1"}, {"1", "10", "100", "9"}},
        SortCase{
            "high_bytes_after_ascii", {"\xe9", "z", "\x80", "\x7f"}, {"z", "\x7f", "\x80", "\xe9"}},
        SortCase{"high_bytes_inside", {"a\xff", "a\x01", "az"}, {"a\x01", "az", "a\xff"}},
        SortCase{"nul_bytes_compared",
                 {"a\0b"s, "a"s, "a\0a"s, "\0"s, "a\0"s},
                 {"\0"s, "a"s, "a\0"s, "a\0a"s, "a\0b"s}},
        SortCase{"spaces_are_bytes", {"\t", " ", "", "  "}, {"", "\t", " ", "  "}},
        SortCase{"carriage_returns_are_bytes", {"x\r", "x", "\r"}, {"\r", "x", "x\r"}},
        SortCase{"duplicates_stay", {"b", "a", "b", "a", "b"}, {"a", "a", "b", "b", "b"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirrorsort
