#include "string_sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace mirrorsort {
namespace {

using Lines = std::vector<std::string>;

// Sorts copies of the lines as views, as sort_lines does.
Lines sorted_by(const Lines& input, SortTuning tuning) {
  std::vector<std::string_view> views(input.begin(), input.end());
  sort_strings(views, tuning);
  return {views.begin(), views.end()};
}

Lines reference_sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::mt19937 random_source() { return std::mt19937(7); }

std::string random_bytes(std::mt19937& random, std::size_t size, std::string_view alphabet) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = alphabet[random() % alphabet.size()];
  return bytes;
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

Lines words(std::size_t count) {
  auto random = random_source();
  Lines lines;
  for (std::size_t i = 0; i < count; ++i)
    lines.push_back(random_bytes(random, 1 + random() % 12, "abcdefgh"));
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

TEST_P(SortShapes, MatchesTheReferenceWithAndWithoutTheHeapSortGuard) {
  const Lines input = GetParam().make();
  const Lines expected = reference_sorted(input);
  for (const unsigned budget : {2u, 1u, 0u}) {
    for (const std::size_t scratch : {std::size_t{1} << 19, std::size_t{0}}) {
      EXPECT_TRUE(sorted_by(input, {.depth_budget_per_log2 = budget,
                                    .max_scratch_lines = scratch}) == expected)
          << "budget " << budget << (scratch == 0 ? ", radix in place" : "");
    }
  }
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
                      Shape{"prefixes_of_one_line", prefixes_of_one_line}),
    [](const auto& info) { return std::string(info.param.name); });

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

struct WorkCase {
  const char* name;
  std::function<Lines()> make;
};

void PrintTo(const WorkCase& c, std::ostream* os) { *os << c.name; }

class SortWork : public ::testing::TestWithParam<WorkCase> {};

// Work is counted, not timed: keys and lines examined, within a small
// multiple of n log2 n on inputs shaped to hurt a quicksort.
TEST_P(SortWork, StaysWithinABudgetOfNLogN) {
  const Lines input = GetParam().make();
  const double n = static_cast<double>(input.size());
  const double budget = 4 * n * std::max(1.0, std::log2(n));
  for (const unsigned depth_budget : {2u, 0u}) {
    std::size_t work = 0;
    EXPECT_TRUE(sorted_by(input, {.depth_budget_per_log2 = depth_budget, .work = &work}) ==
                reference_sorted(input));
    EXPECT_LE(static_cast<double>(work), budget) << "depth budget " << depth_budget;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Adversaries, SortWork,
    ::testing::Values(
        WorkCase{"sorted", [] { return sorted_numbers(200000); }},
        WorkCase{"reversed", [] { return reversed_numbers(200000); }},
        WorkCase{"all_equal", [] { return Lines(200000, "same"); }},
        WorkCase{"two_values_alternating", [] { return alternating(200000); }},
        WorkCase{"organ_pipe", organ_pipe}, WorkCase{"sawtooth", sawtooth},
        WorkCase{"median_of_three_killer_small", [] { return median_of_three_killer(254); }},
        WorkCase{"median_of_three_killer", [] { return median_of_three_killer(200000); }},
        WorkCase{"random_words", [] { return words(200000); }},
        WorkCase{"long_shared_prefix", long_shared_prefix},
        WorkCase{"one_huge_line_among_short", one_huge_line_among_short},
        WorkCase{"million_empty_lines", [] { return Lines(1000000, ""); }}),
    [](const auto& info) { return std::string(info.param.name); });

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
