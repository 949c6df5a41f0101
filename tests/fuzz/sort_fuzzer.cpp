// Decodes the fuzz bytes into lists that are hard on a string sort (long
// shared prefixes, many duplicates, NUL and 0xFF bytes, lengths around the
// key size) and checks the sort against std::sort, under every depth budget.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "string_sort.hpp"

namespace {

struct Bytes {
  const std::uint8_t* next;
  const std::uint8_t* end;
  std::uint8_t take() { return next < end ? *next++ : 0; }
  bool empty() const { return next >= end; }
};

std::vector<std::string> decode(Bytes bytes) {
  static constexpr char alphabet[] = {'\0', '\x01', 'a', 'b', '\x7f', '\x80', '\xfe', '\xff'};
  const std::string prefix(bytes.take() % 4 * 50 + bytes.take() % 16, 'p');
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const std::uint8_t shape = bytes.take();
    if (shape < 48 && !lines.empty()) {
      // A duplicate of an earlier line.
      lines.push_back(lines[bytes.take() % lines.size()]);
      continue;
    }
    std::string line =
        prefix.substr(0, shape % 2 ? prefix.size() : bytes.take() % (prefix.size() + 1));
    for (std::size_t length = bytes.take() % 24; length > 0; --length) {
      line += alphabet[bytes.take() % std::size(alphabet)];
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned budget = data[0] % 3;
  const std::vector<std::string> lines = decode({data + 1, data + size});
  std::vector<std::string_view> views(lines.begin(), lines.end());
  // Scratch space for none, some or all of the radix passes.
  const auto scratch = static_cast<std::size_t>(data[0] / 3 % 3) * 400;
  mirrorsort::sort_strings(views, {.depth_budget_per_log2 = budget, .max_scratch_lines = scratch});
  std::vector<std::string> expected = lines;
  std::sort(expected.begin(), expected.end());
  if (!std::equal(views.begin(), views.end(), expected.begin(), expected.end())) std::abort();
  return 0;
}
