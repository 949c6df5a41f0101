#include <gtest/gtest.h>

#include <random>
#include <string>

#include "test_support.hpp"

namespace mirrorsort {
namespace {

// Bytes that matter to splitting and order, so that small inputs collide,
// share prefixes and repeat lines often.
std::string random_input(std::mt19937& random, std::size_t max_size) {
  static constexpr char alphabet[] = {'a', 'b', '\n', '\n', '\0', '\xff', '\r', ' '};
  std::uniform_int_distribution<std::size_t> size(0, max_size);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
  std::string input(size(random), ' ');
  for (char& byte : input) byte = alphabet[pick(random)];
  return input;
}

TEST(Filter, MatchesTheReferenceOnRandomInputs) {
  std::mt19937 random(20261220);
  for (int round = 0; round < 3000; ++round) {
    const std::string input = random_input(random, round < 2000 ? 40 : 2000);
    ASSERT_EQ(testing::filter_in_process(input), testing::reference_filter(input))
        << ::testing::PrintToString(input);
  }
}

}  // namespace
}  // namespace mirrorsort
