// Decodes the fuzz bytes into lists that are hard on a string sort and
// checks the sort against std::sort, under every depth budget, amount of
// scratch space and choice of merging. Two kinds of list: short lines over
// a shared prefix of up to 165 bytes (many duplicates, NUL and 0xFF bytes,
// lengths around the key size), and long lines that agree with one stem of
// up to 5000 bytes and leave it at and around multiples of the key's 7
// bytes; either kind as it comes or cut into sorted runs, some falling,
// with a few lines out of place.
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

constexpr char alphabet[] = {'\0', '\x01', 'a', 'b', '\x7f', '\x80', '\xfe', '\xff'};

char any_byte(Bytes& bytes) { return alphabet[bytes.take() % std::size(alphabet)]; }

std::vector<std::string> short_lines(Bytes bytes) {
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
    for (std::size_t length = bytes.take() % 24; length > 0; --length) line += any_byte(bytes);
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> long_agreeing_lines(Bytes bytes) {
  const std::size_t stem_size = (bytes.take() * 256u + bytes.take()) % 5001;
  std::string stem(stem_size, 'a');
  // Few distinct bytes, so that a line leaving the stem may rejoin it.
  for (std::size_t i = 0; i < stem_size; ++i) stem[i] = "ab\0"[i * 2654435761u % 7 % 3];
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const std::uint8_t shape = bytes.take();
    if (shape < 32) {
      lines.push_back(stem);
      continue;
    }
    // At a multiple of the key width, or up to two bytes either side.
    const std::size_t multiple = 7 * ((bytes.take() * 256u + bytes.take()) % (stem_size / 7 + 1));
    const std::size_t at =
        std::min(stem_size, multiple + shape % 5 - std::min<std::size_t>(2, multiple));
    std::string line = stem.substr(0, at);
    if (shape % 3 != 0) line += any_byte(bytes);
    if (shape % 2 == 0) line += stem.substr(std::min(stem_size, at + 1), bytes.take() * 8u);
    lines.push_back(line);
  }
  return lines;
}

// Cuts the lines into runs of the lengths `shape` picks, each sorted, and
// some falling, then moves a few lines elsewhere. When an odd number move,
// the lines are sorted whole first, so that runs overlap only where lines
// moved, as sorted files joined end to end do.
void arrange_in_runs(std::vector<std::string>& lines, std::uint8_t shape) {
  if (shape & 0x20) std::sort(lines.begin(), lines.end());
  const std::size_t length = 1 + shape % 16 * lines.size() / 16;
  for (std::size_t start = 0, r = 0; start < lines.size(); start += length, ++r) {
    const auto begin = lines.begin() + static_cast<long>(start);
    const auto end = lines.begin() + static_cast<long>(std::min(lines.size(), start + length));
    std::sort(begin, end);
    if (shape & 0x10 && r % 2 == 1) std::reverse(begin, end);
  }
  for (std::size_t moved = shape >> 5; moved > 0 && lines.size() > 1; --moved) {
    std::swap(lines[moved * 7919 % lines.size()], lines[moved * 104729 % lines.size()]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned budget = data[0] % 3;
  // Scratch space for none, some or all of the radix passes and merges.
  const auto scratch = static_cast<std::size_t>(data[0] / 3 % 3) * 400;
  const Bytes rest{data + 2, data + size};
  std::vector<std::string> lines = data[0] / 9 % 2 ? long_agreeing_lines(rest) : short_lines(rest);
  // Runs from the second byte, merged never, when few, or always, two at a
  // time or (spans only) all at once; lines lifted out never, when few, or
  // up to a quarter of them.
  if (data[1] % 2) arrange_in_runs(lines, data[1]);
  constexpr double merge_bits[] = {0, 3, 1e9};
  constexpr std::size_t misplaced_shares[] = {0, 32, 4};
  // Runs merged two at a time whatever their number never, or where the
  // merges of neighbours move at most an eighth of the lines, or all.
  constexpr std::size_t overlap_shares[] = {0, 8, 1};
  const bool in_blocks = data[1] / 54 % 2;
  const mirrorsort::SortTuning tuning{
      .depth_budget_per_log2 = budget,
      .max_scratch_lines = scratch,
      .max_merge_bits = merge_bits[data[1] / 2 % 3],
      .overlap_share = overlap_shares[data[1] / 18 % 3],
      .max_tournament_bits = merge_bits[data[0] / 36 % 3],
      .misplaced_share = misplaced_shares[data[1] / 6 % 3],
      // In blocks of 8 lines in pieces of 3, whatever the lines, or as
      // the sort chooses.
      .block_lines = in_blocks ? 8 : mirrorsort::SortTuning{}.block_lines,
      .piece_lines = in_blocks ? 3 : mirrorsort::SortTuning{}.piece_lines,
      .min_neighbour_gain = in_blocks ? -1e9 : mirrorsort::SortTuning{}.min_neighbour_gain};
  // Held as spans of one text, as most input is, or as views.
  std::vector<std::string_view> views;
  std::string text;
  if (data[0] / 18 % 2) {
    std::vector<mirrorsort::LineSpan> spans;
    for (const std::string& line : lines) {
      spans.push_back(
          {static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(line.size())});
      text += line;
    }
    mirrorsort::sort_spans(text.data(), spans, tuning);
    for (const auto line : spans) views.push_back(mirrorsort::line_text(line, text.data()));
  } else {
    views.assign(lines.begin(), lines.end());
    mirrorsort::sort_strings(views, tuning);
  }
  std::vector<std::string> expected = lines;
  std::sort(expected.begin(), expected.end());
  if (!std::equal(views.begin(), views.end(), expected.begin(), expected.end())) std::abort();
  return 0;
}
