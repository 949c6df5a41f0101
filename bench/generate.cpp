// Writes one benchmark data set to standard output, the same bytes every time.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "shapes.hpp"

namespace {

using mirrorsort::shapes::Lines;
using Random = std::mt19937_64;

std::size_t uniform(Random& random, std::size_t low, std::size_t high) {
  return std::uniform_int_distribution<std::size_t>(low, high)(random);
}

// `size` random letters.
std::string letters(Random& random, std::size_t size) {
  std::string text(size, 'a');
  for (char& c : text) c = static_cast<char>('a' + uniform(random, 0, 25));
  return text;
}

std::string word(Random& random) { return letters(random, uniform(random, 3, 18)); }

std::string log_line(Random& random) {
  char line[160];
  const std::size_t seconds = uniform(random, 0, 7199);
  std::snprintf(line, sizeof line,
                "2026-12-20T%02zu:%02zu:%02zu.%06zu host-%02zu app[%zu]: request %s took %zu ms",
                2 + seconds / 3600, seconds / 60 % 60, seconds % 60, uniform(random, 0, 999999),
                uniform(random, 1, 12), uniform(random, 1000, 1015), word(random).c_str(),
                uniform(random, 1, 5000));
  return line;
}

std::string url(Random& random) {
  static const char* const sections[] = {"products", "users", "search", "static/img",
                                         "api/v2/orders"};
  std::string u = "https://www.example.com/";
  u += sections[uniform(random, 0, 4)];
  for (std::size_t depth = uniform(random, 1, 3); depth > 0; --depth) u += '/' + word(random);
  return u + "?id=" + std::to_string(uniform(random, 0, 999999));
}

std::string binary(Random& random) {
  std::string b(uniform(random, 1, 40), '\0');
  for (char& c : b) {
    do c = static_cast<char>(uniform(random, 0, 255));
    while (c == '\n');
    if (uniform(random, 0, 7) == 0) c = '\0';
  }
  return b;
}

std::string prefixed(Random& random) { return std::string(400, 'p') + word(random); }

void emit(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

void emit_all(const Lines& lines) {
  for (const auto& line : lines) emit(line);
}

template <typename Make>
void emit_lines(Random& random, std::size_t count, Make make) {
  for (std::size_t i = 0; i < count; ++i) emit(make(random));
}

void emit_ordered(Random& random, std::size_t count, bool reverse) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) lines.push_back(word(random));
  std::sort(lines.begin(), lines.end());
  if (reverse) std::reverse(lines.begin(), lines.end());
  for (const auto& line : lines) emit(line);
}

std::string mixed(Random& random) {
  switch (uniform(random, 0, 5)) {
    case 0:
      return word(random);
    case 1:
      return log_line(random);
    case 2:
      return url(random);
    case 3:
      return binary(random);
    case 4:
      return prefixed(random);
    default:
      return "the same line";
  }
}

void emit_huge_line(std::size_t size) {
  const std::string piece(std::size_t{1} << 20, 'h');
  for (std::size_t left = size; left > 0;) {
    const std::size_t part = std::min(left, piece.size());
    std::fwrite(piece.data(), 1, part, stdout);
    left -= part;
  }
  std::fputc('\n', stdout);
}

// Lines drawn from a table of distinct values, so that a checker can count
// them and know the whole output without sorting.
void emit_cycle(Random& random, std::size_t count, std::size_t distinct, std::size_t size) {
  std::vector<std::string> table;
  for (std::size_t i = 0; i < distinct; ++i)
    table.push_back(letters(random, size) + std::to_string(i));
  for (std::size_t i = 0; i < count; ++i) emit(table[uniform(random, 0, distinct - 1)]);
}

// Long lines of random letters, lengths uniform in [min_length, max_length].
void emit_long_lines(Random& random, std::size_t count, std::size_t min_length,
                     std::size_t max_length) {
  std::string line;
  for (std::size_t i = 0; i < count; ++i) {
    line.resize(uniform(random, min_length, max_length));
    for (char& c : line) c = static_cast<char>('a' + random() % 26);
    emit(line);
  }
}

// One huge line halfway through many short ones.
void emit_huge_among_short(Random& random, std::size_t huge_size, std::size_t short_lines) {
  emit_lines(random, short_lines / 2, word);
  emit(std::string(huge_size, 'h'));
  emit_lines(random, short_lines - short_lines / 2, word);
}

// Shapes where lines agree deep into them, each family at a base line length
// and at twice it, so that the cost's growth with the length shows.

// Equal lines of `size` bytes, then as many that leave them one key width
// (7 bytes) deeper each, in that order.
void emit_deep_agreement(Random& random, std::size_t size) {
  emit_all(mirrorsort::shapes::deep_agreement(letters(random, size), 1500, 7, [](char c) {
    return static_cast<char>(c == 'z' ? 'a' : c + 1);
  }));
}

// Every prefix of one string of `size` bytes, shuffled.
void emit_prefixes(Random& random, std::size_t size) {
  const std::string whole = letters(random, size);
  emit_all(mirrorsort::shapes::shuffled(mirrorsort::shapes::prefixes(whole), random));
}

// The comb a^i b for every i below `size`, shuffled.
void emit_comb(Random& random, std::size_t size) {
  emit_all(mirrorsort::shapes::shuffled(mirrorsort::shapes::comb(size), random));
}

// Paths in a tree of directories, so that lines share their leading ones.
std::string path(Random& random) {
  static const char* const roots[] = {"/srv/data/", "/home/user/projects/", "/usr/share/doc/"};
  std::string p = roots[uniform(random, 0, 2)];
  for (std::size_t level = 0, fanout = 12; level < 4; ++level, fanout *= 3) {
    p += "dir" + std::to_string(uniform(random, 0, fanout)) + '/';
  }
  return p + word(random) + ".txt";
}

std::string dna(Random& random) {
  std::string d(uniform(random, 40, 80), 'A');
  for (char& c : d) c = "ACGT"[uniform(random, 0, 3)];
  return d;
}

std::string fixed_width_number(Random& random) {
  char number[16];
  std::snprintf(number, sizeof number, "%012llu",
                static_cast<unsigned long long>(uniform(random, 0, 9'999'999'999)));
  return number;
}

// The 3 million random words every run set is made of.
std::vector<std::string> run_words(Random& random) {
  std::vector<std::string> lines;
  for (int i = 0; i < 3'000'000; ++i) lines.push_back(word(random));
  return lines;
}

// The same 3 million random words arranged in runs: `runs` pieces, each
// sorted, rising and falling in turn when `alternate`.
void emit_runs(Random& random, std::size_t runs, bool alternate) {
  emit_all(mirrorsort::shapes::in_runs(run_words(random), runs, alternate));
}

// The same words sorted and cut into `pieces`, the lines within `reach` of
// each cut swapped across it and every piece sorted again: sorted files
// joined end to end whose ends overlap.
void emit_pieces_overlapping_at_ends(Random& random, std::size_t pieces, std::size_t reach) {
  emit_all(mirrorsort::shapes::pieces_overlapping_at_ends(run_words(random), pieces, reach));
}

// Sorted, with one line in a thousand swapped with a random other.
void emit_swapped(Random& random) {
  std::vector<std::string> lines = run_words(random);
  std::sort(lines.begin(), lines.end());
  for (std::size_t i = 0; i < lines.size() / 1000; ++i) {
    std::swap(lines[uniform(random, 0, lines.size() - 1)],
              lines[uniform(random, 0, lines.size() - 1)]);
  }
  for (const auto& line : lines) emit(line);
}

// Every set: its name, what bench/run groups it under, what it holds, and how
// it is made. bench/run and bench/huge read this table through --list.
struct DataSet {
  const char* name;
  const char* group;  // "main", "runs" (3 M words in pieces), "deep" or "huge"
  const char* holds;
  void (*make)(Random&);
};

std::string few_words_line(Random& random) {
  static const std::vector<std::string> few = [&] {
    std::vector<std::string> words;
    for (int i = 0; i < 8; ++i) words.push_back(word(random));
    return words;
  }();
  return few[uniform(random, 0, few.size() - 1)];
}

constexpr DataSet data_sets[] = {
    {"words", "main", "random words", [](Random& r) { emit_lines(r, 10'000'000, word); }},
    {"logs", "main", "log lines", [](Random& r) { emit_lines(r, 2'000'000, log_line); }},
    {"urls", "main", "URLs", [](Random& r) { emit_lines(r, 3'000'000, url); }},
    {"binary", "main", "random bytes", [](Random& r) { emit_lines(r, 5'000'000, binary); }},
    {"sorted", "main", "words in order", [](Random& r) { emit_ordered(r, 10'000'000, false); }},
    {"reversed", "main", "words in reverse", [](Random& r) { emit_ordered(r, 10'000'000, true); }},
    {"duplicates", "main", "8 distinct words",
     [](Random& r) { emit_lines(r, 10'000'000, few_words_line); }},
    {"equal", "main", "one line repeated",
     [](Random& r) {
       emit_lines(r, 10'000'000, [](Random&) { return std::string("all lines equal"); });
     }},
    {"prefix400", "main", "a 400-byte shared prefix",
     [](Random& r) { emit_lines(r, 500'000, prefixed); }},
    {"one_line", "main", "a single line", [](Random&) { emit(std::string(200'000'000, 'l')); }},
    {"mix", "main", "all of the above", [](Random& r) { emit_lines(r, 10'000'000, mixed); }},
    {"paths", "main", "file paths", [](Random& r) { emit_lines(r, 3'000'000, path); }},
    {"dna", "main", "four letters", [](Random& r) { emit_lines(r, 3'000'000, dna); }},
    {"numbers", "main", "fixed-width numbers",
     [](Random& r) { emit_lines(r, 10'000'000, fixed_width_number); }},
    {"runs_1", "runs", "sorted", [](Random& r) { emit_runs(r, 1, false); }},
    {"runs_2", "runs", "two sorted halves", [](Random& r) { emit_runs(r, 2, false); }},
    {"runs_8", "runs", "8 sorted pieces", [](Random& r) { emit_runs(r, 8, false); }},
    {"runs_64", "runs", "64 sorted pieces", [](Random& r) { emit_runs(r, 64, false); }},
    {"runs_64_ends", "runs", "64 sorted pieces overlapping at their ends",
     [](Random& r) { emit_pieces_overlapping_at_ends(r, 64, 500); }},
    {"organ_pipe", "runs", "rising, then falling", [](Random& r) { emit_runs(r, 2, true); }},
    {"runs_4_alternating", "runs", "4 pieces, rising and falling in turn",
     [](Random& r) { emit_runs(r, 4, true); }},
    {"swapped", "runs", "sorted, one line in 1000 swapped", emit_swapped},
    {"random_3m", "runs", "shuffled", [](Random& r) { emit_runs(r, 0, false); }},
    {"long_lines", "main", "1-3 KB lines",
     [](Random& r) { emit_long_lines(r, 200'000, 1000, 3000); }},
    {"one_line_among_short", "main", "a 300 MB line among words",
     [](Random& r) { emit_huge_among_short(r, 300'000'000, 100'000); }},
    {"deep_agree", "deep", "20 000-byte lines that agree up to thousands of bytes",
     [](Random& r) { emit_deep_agreement(r, 20'000); }},
    {"deep_agree_2x", "deep", "the same at 40 000 bytes",
     [](Random& r) { emit_deep_agreement(r, 40'000); }},
    {"prefixes", "deep", "every prefix of a 10 000-byte line",
     [](Random& r) { emit_prefixes(r, 10'000); }},
    {"prefixes_2x", "deep", "the same at 20 000 bytes",
     [](Random& r) { emit_prefixes(r, 20'000); }},
    {"comb", "deep", "a^i b for i below 10 000", [](Random& r) { emit_comb(r, 10'000); }},
    {"comb_2x", "deep", "the same below 20 000", [](Random& r) { emit_comb(r, 20'000); }},
    {"huge_line", "huge", "one line of 5 GiB",
     [](Random&) { emit_huge_line(std::size_t{5} << 30); }},
    {"over_4g", "huge", "more than 2^32 bytes of short lines",
     [](Random& r) { emit_cycle(r, 100'000'000, 5000, 40); }},
    {"lines_200m", "huge", "200 million lines",
     [](Random& r) { emit_cycle(r, 200'000'000, 100'000, 6); }},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: generate SET | --list\n", stderr);
    return 2;
  }
  const std::string wanted = argv[1];
  if (wanted == "--list") {
    for (const DataSet& set : data_sets)
      std::printf("%s\t%s\t%s\n", set.name, set.group, set.holds);
    return std::fflush(stdout) == 0 ? 0 : 2;
  }
  for (const DataSet& set : data_sets) {
    if (wanted != set.name) continue;
    Random random(20261220);
    set.make(random);
    return std::fflush(stdout) == 0 ? 0 : 2;
  }
  std::fprintf(stderr, "generate: unknown set %s\n", wanted.c_str());
  return 2;
}
