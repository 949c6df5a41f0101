/*
 * Builds lists of lines that differ in order and content: runs, reversed and nearly sorted orders,
 * long shared prefixes, extreme bytes, many equal lines. Small builders for words, random bytes,
 * runs and prefixes feed many of the larger shapes, which then sort, reverse or shuffle what they
 * get. Randomness comes from generators with fixed seeds, so a call with the same arguments gives
 * the same lines again. Adding or moving a draw therefore changes the lines that come after it.
 */
#include "shapes.hpp"

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace mirrorsort::shapes {
namespace {

// The prefix, then the value in 14 digits, so that the lines' order is the
// values'.
std::string numbered(const std::string& prefix, std::size_t value) {
  // value may have at most 14 digits, as the padding length is unsigned. With prefix k, 42 becomes
  // k00000000000042.
  const std::string digits = std::to_string(value);
  return prefix + std::string(14 - digits.size(), '0') + digits;
}

}  // namespace

// Cutting at size * r / runs covers all lines even when the division is uneven: 10 lines in 3 runs
// are cut at 0, 3, 6 and 10. With alternate, the second run, the fourth and so on fall instead of
// rise.
Lines in_runs(Lines lines, std::size_t runs, bool alternate) {
  for (std::size_t r = 0; r < runs; ++r) {
    const auto begin = lines.begin() + static_cast<long>(lines.size() * r / runs);
    const auto end = lines.begin() + static_cast<long>(lines.size() * (r + 1) / runs);
    std::sort(begin, end);
    if (alternate && r % 2 == 1) std::reverse(begin, end);
  }
  return lines;
}

// Reversing a window around a cut trades the last lines of one piece for the first of the next;
// the final sorts put the traded lines in order. 0 to 7 in two pieces with overlap 1 gives 0 1 2
// 4, then 3 5 6 7. overlap must not exceed a piece's length, or a window leaves the list.
Lines pieces_overlapping_at_ends(Lines lines, std::size_t pieces, std::size_t overlap) {
  std::sort(lines.begin(), lines.end());
  const auto cut = [&](std::size_t piece) {
    return lines.begin() + static_cast<long>(lines.size() * piece / pieces);
  };
  const auto reach = static_cast<long>(overlap);
  for (std::size_t piece = 1; piece < pieces; ++piece)
    std::reverse(cut(piece) - reach, cut(piece) + reach);
  for (std::size_t piece = 0; piece < pieces; ++piece) std::sort(cut(piece), cut(piece + 1));
  return lines;
}

Lines prefixes(const std::string& whole) {
  Lines lines;
  for (std::size_t size = 0; size < whole.size(); ++size) lines.push_back(whole.substr(0, size));
  return lines;
}

// Gives b, ab, aab and so on, in falling order; two lines part where the shorter one has its b.
Lines comb(std::size_t size) {
  Lines lines;
  for (std::size_t i = 0; i < size; ++i) lines.push_back(std::string(i, 'a') + 'b');
  return lines;
}

// After the copies comes one line for each nonzero multiple of step inside shared, changed at that
// byte: 10 bytes with step 4 give changes at 4 and 8. step must not be 0, or the loop does not
// end.
Lines deep_agreement(const std::string& shared, std::size_t copies, std::size_t step,
                     char (*leave)(char)) {
  Lines lines(copies, shared);
  for (std::size_t i = 1; step * i < shared.size(); ++i) {
    lines.push_back(shared);
    lines.back()[step * i] = leave(shared[step * i]);
  }
  return lines;
}

std::mt19937 random_source() { return std::mt19937(7); }

std::string random_bytes(std::mt19937& random, std::size_t size, std::string_view alphabet) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = alphabet[random() % alphabet.size()];
  return bytes;
}

Lines words(std::size_t count) {
  auto random = random_source();
  Lines lines;
  for (std::size_t i = 0; i < count; ++i)
    lines.push_back(random_bytes(random, 1 + random() % 12, "abcdefgh"));
  return lines;
}

Lines letters_by_place(std::size_t count, const std::vector<std::string_view>& alphabets) {
  auto random = random_source();
  Lines lines;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line(2 + random() % 29, '\0');
    for (std::size_t at = 0; at < line.size(); ++at) {
      const std::string_view alphabet = alphabets[at % alphabets.size()];
      line[at] = alphabet[random() % alphabet.size()];
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

Lines few_letters(std::size_t count, std::string_view alphabet) {
  return letters_by_place(count, {alphabet});
}

Lines with_misplaced(std::size_t count) {
  Lines lines = words(5000);
  std::sort(lines.begin(), lines.end());
  std::mt19937 random(9);
  for (std::size_t i = 0; i < count; ++i) {
    // to is drawn before the erase, so it can equal the shortened list's size; that is the end,
    // still a valid place to insert.
    const std::size_t from = random() % lines.size(), to = random() % lines.size();
    std::string line = std::move(lines[from]);
    lines.erase(lines.begin() + static_cast<long>(from));
    lines.insert(lines.begin() + static_cast<long>(to), std::move(line));
  }
  return lines;
}

Lines deep_agreement(std::size_t size, std::size_t step) {
  auto random = random_source();
  // Flipping the lowest bit turns b into c but c into b, so a changed line can sort on either side
  // of the copies.
  return deep_agreement(random_bytes(random, size, "abcdefghijklmnopqrstuvwxyz"), 150, step,
                        [](char byte) { return static_cast<char>(byte ^ 1); });
}

namespace {
// Lists `directory` and, while `files` lasts, its subdirectories, under
// names drawn from `random`.
void walk(const std::string& directory, std::size_t depth, std::size_t& files, std::mt19937& random,
          Lines& lines) {
  const std::size_t here = 1 + random() % 24, subdirectories = depth < 6 ? 1 + random() % 4 : 0;
  Lines names;
  for (std::size_t i = 0; i < here + subdirectories; ++i) {
    names.push_back(random_bytes(random, 2 + random() % 14, "abcdefghijklmnopqrstuvwxyz_.-0123"));
  }
  // files is shared by the whole recursion, so reaching 0 ends the listing at all depths. Names
  // past here belong to subdirectories, entered after this directory's own files.
  for (std::size_t i = 0; i < here && files > 0; ++i, --files) {
    lines.push_back(directory + "/" + names[i]);
  }
  for (std::size_t i = here; i < names.size() && files > 0; ++i) {
    walk(directory + "/" + names[i], depth + 1, files, random, lines);
  }
}
}  // namespace

Lines walk_listing(std::size_t files) {
  auto random = random_source();
  Lines lines;
  // A walk lists at least one file while any are left, so this loop ends.
  while (files > 0)
    walk("/usr/share/" + random_bytes(random, 6, "abcdefgh"), 0, files, random, lines);
  return lines;
}

Lines words_in_copies(std::size_t count, std::size_t most_copies) {
  auto random = random_source();
  Lines lines;
  for (const std::string& word : words(count)) {
    lines.insert(lines.end(), 1 + random() % most_copies, word);
  }
  return shuffled(lines, random_source());
}

Lines around_chunk_boundaries() {
  auto random = random_source();
  Lines lines;
  for (int i = 0; i < 3000; ++i) {
    // Lengths on and beside multiples of 7 and 8. The seven k that lead about a third of the lines
    // shift the random part by that much.
    const std::size_t sizes[] = {0, 1, 6, 7, 8, 9, 13, 14, 15, 16, 17, 21, 22};
    lines.push_back(std::string(random() % 3 == 0 ? 7 : 0, 'k') +
                    random_bytes(random, sizes[random() % std::size(sizes)], "ab"));
  }
  return lines;
}

Lines extreme_bytes_everywhere() {
  Lines lines;
  for (std::size_t size = 0; size <= 16; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      // 0x80 and 0xff are negative as signed char, so a signed comparison would put them before m.
      // The all-NUL lines differ just in length, which zero padding would hide.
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

Lines sorted_words() {
  Lines lines = words(5000);
  std::sort(lines.begin(), lines.end());
  return lines;
}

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
  // Rises from 100000 to 100999 and falls back, so each value comes twice; six digits throughout
  // keep text order and number order the same.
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
  // A proper prefix of the other lines: it comes last here and sorts first.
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

Lines prefixes_of_one_line() { return shuffled(prefixes(std::string(201, 'p')), std::mt19937(5)); }

Lines falling_runs_with_equal_lines() {
  auto random = random_source();
  Lines lines;
  for (int i = 0; i < 3000; ++i) lines.push_back(random_bytes(random, 1 + random() % 2, "ab"));
  lines = in_runs(lines, 6);
  for (std::size_t r = 0; r < 6; ++r) {
    // 500 is 3000 lines over 6 runs. Only six different lines are possible, so the falling runs
    // hold many equal neighbours.
    std::reverse(lines.begin() + static_cast<long>(500 * r),
                 lines.begin() + static_cast<long>(500 * (r + 1)));
  }
  return lines;
}

// Gives 100001, 100000, 100003, 100002 and so on: a drop inside each pair and a rise between
// pairs.
Lines runs_of_two(std::size_t pairs) {
  Lines lines;
  for (std::size_t i = 0; i < pairs; ++i) {
    lines.push_back(std::to_string(100000 + 2 * i + 1));
    lines.push_back(std::to_string(100000 + 2 * i));
  }
  return lines;
}

Lines runs_of_equal_lines() {
  Lines lines;
  for (const char* value : {"m", "c", "x", "c", "a", "m"}) {
    for (int i = 0; i < 400; ++i) lines.push_back(value);
  }
  return lines;
}

Lines long_run_then_short_ones() {
  Lines lines = words(20000);
  std::sort(lines.begin(), lines.begin() + 10000);
  for (std::size_t start = 10000; start < lines.size(); start += 5) {
    std::sort(lines.begin() + static_cast<long>(start),
              lines.begin() + static_cast<long>(start + 5));
  }
  return lines;
}

Lines leaver_past_every_key(std::size_t n) {
  Lines chain{std::string(7 + 14 * n + 80, 'q')};
  // For n = 2 the chain is 115 q, then a line with its p after 21 q, then one with it after 7.
  // That is falling order until the swaps below.
  for (std::size_t k = n; k-- > 0;)
    chain.push_back(std::string(7 + 14 * k, 'q') + 'p' + std::string(80, 'q'));
  // Neighbours swapped, so that the input holds no long natural run.
  for (std::size_t i = 0; i + 1 < chain.size(); i += 2) std::swap(chain[i], chain[i + 1]);
  return chain;
}

// For n = 8 the values are 1 5 3 7 2 4 6 8, an order known to make quicksort with median-of-three
// pivots split badly. An n divisible by 4 gives the values 1 to n once each.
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
    // Highest byte first, so that comparing bytes compares the numbers.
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

Lines eight_pieces_overlapping_by(std::size_t overlap) {
  return pieces_overlapping_at_ends(sorted_numbers(4000), 8, overlap);
}

// Two rounds give 1 5 4 2 and 9 13 8 6: a rising pair of odd values, then a falling pair of even
// ones, so no two lines are equal. An odd number of runs is rounded up.
Lines two_chains(std::size_t runs, const std::string& prefix) {
  Lines lines;
  for (std::size_t k = 0; 2 * k < runs; ++k) {
    for (const std::size_t value : {8 * k + 1, 8 * k + 5, 4 * k + 4, 4 * k + 2})
      lines.push_back(numbered(prefix, value));
  }
  return lines;
}

Lines bands_led_by_far_lines(std::size_t bands, const std::string& prefix) {
  std::mt19937_64 random(11);
  constexpr std::size_t band = 128, width = 10 * (band + 2);
  Lines lines;
  for (std::size_t k = 0; k < bands; ++k) {
    std::vector<std::size_t> far;
    // Band k starts at 1300 * k and its far lines lie below that, ending in 3 where the others end
    // in 0 or 5, so they equal none of those. k > 0 also keeps the modulus from being 0.
    for (std::size_t j = 0; j < 12 && k > 0; ++j)
      far.push_back(10 * (random() % (k * width / 10)) + 3);
    std::sort(far.begin(), far.end());
    for (const std::size_t value : far) lines.push_back(numbered(prefix, value));
    for (std::size_t i = 0; i < band; ++i) lines.push_back(numbered(prefix, k * width + 10 * i));
    // Steps back behind the band's last line: the first band ends 1260, 1270, and then come 1265
    // and 1275.
    lines.push_back(numbered(prefix, k * width + 10 * (band - 1) - 5));
    lines.push_back(numbered(prefix, k * width + 10 * (band - 1) + 5));
  }
  return lines;
}

Lines every_prefix(std::size_t size) {
  auto random = random_source();
  const std::string whole = random_bytes(random, size, "abcdefghijklmnopqrstuvwxyz");
  return shuffled(prefixes(whole), std::mt19937(5));
}

Lines shuffled_comb(std::size_t size) { return shuffled(comb(size), std::mt19937(5)); }

Lines late_leaver(std::size_t size) {
  Lines lines(300, std::string(size, 'q'));
  lines.push_back(std::string(size, 'q'));
  // Needs a size of at least 10. The changed line comes last and sorts first.
  lines.back()[9] = 'p';
  return lines;
}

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

Lines two_long_stems(std::size_t size) {
  auto random = random_source();
  const std::string stem = random_bytes(random, size, "ab");
  std::string other = stem;
  // c is above a and b, so this stem's lines sort after the other's; within a stem the random
  // tails decide.
  other[size / 3] = 'c';
  Lines lines;
  for (int i = 0; i < 600; ++i) {
    lines.push_back((i % 2 ? stem : other) + random_bytes(random, 1 + random() % 9, "ab"));
  }
  return lines;
}

Lines shared_to_window_edges(std::size_t size) {
  auto random = random_source();
  Lines lines;
  const std::string stem = random_bytes(random, size, "ab");
  // Edges run 23, 39, 71, 135: 7 plus a doubling 16. The 40 lines of one edge agree through that
  // byte, and the x or y after it parts them from lines that follow the stem further. With size 25
  // or less the result is empty.
  for (std::size_t edge = 7 + 16; edge + 2 < size; edge = 2 * edge - 7) {
    for (int i = 0; i < 40; ++i) {
      lines.push_back(stem.substr(0, edge + 1) + random_bytes(random, 4, "xy"));
    }
  }
  std::shuffle(lines.begin(), lines.end(), std::mt19937(5));
  return lines;
}

}  // namespace mirrorsort::shapes
