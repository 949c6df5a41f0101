// Writes one benchmark data set to standard output, the same bytes every time.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Random = std::mt19937_64;

std::size_t uniform(Random& random, std::size_t low, std::size_t high) {
  return std::uniform_int_distribution<std::size_t>(low, high)(random);
}

std::string word(Random& random) {
  std::string w(uniform(random, 3, 18), 'a');
  for (char& c : w) c = static_cast<char>('a' + uniform(random, 0, 25));
  return w;
}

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
  for (std::size_t i = 0; i < distinct; ++i) {
    std::string value(size, 'a');
    for (char& c : value) c = static_cast<char>('a' + uniform(random, 0, 25));
    table.push_back(value + std::to_string(i));
  }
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
  std::string shared(size, 'a');
  for (char& c : shared) c = static_cast<char>('a' + uniform(random, 0, 25));
  for (int i = 0; i < 1500; ++i) emit(shared);
  for (std::size_t i = 1; 7 * i < size; ++i) {
    std::string line = shared;
    line[7 * i] = static_cast<char>(line[7 * i] == 'z' ? 'a' : line[7 * i] + 1);
    emit(line);
  }
}

template <typename Make>
void emit_shuffled(Random& random, std::size_t count, Make make) {
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  for (const std::size_t i : order) emit(make(i));
}

// Every prefix of one string of `size` bytes, shuffled.
void emit_prefixes(Random& random, std::size_t size) {
  std::string whole(size, 'a');
  for (char& c : whole) c = static_cast<char>('a' + uniform(random, 0, 25));
  emit_shuffled(random, size, [&](std::size_t i) { return whole.substr(0, i); });
}

// The comb a^i b for every i below `size`, shuffled.
void emit_comb(Random& random, std::size_t size) {
  emit_shuffled(random, size, [](std::size_t i) { return std::string(i, 'a') + 'b'; });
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
  std::vector<std::string> lines = run_words(random);
  for (std::size_t r = 0; r < runs; ++r) {
    const auto begin = lines.begin() + static_cast<long>(lines.size() * r / runs);
    const auto end = lines.begin() + static_cast<long>(lines.size() * (r + 1) / runs);
    std::sort(begin, end);
    if (alternate && r % 2 == 1) std::reverse(begin, end);
  }
  for (const auto& line : lines) emit(line);
}

// The same words sorted and cut into `pieces`, the lines within `reach` of
// each cut swapped across it and every piece sorted again: sorted files
// joined end to end whose ends overlap.
void emit_pieces_overlapping_at_ends(Random& random, std::size_t pieces, std::size_t reach) {
  std::vector<std::string> lines = run_words(random);
  std::sort(lines.begin(), lines.end());
  const auto cut = [&](std::size_t piece) {
    return lines.begin() + static_cast<long>(lines.size() * piece / pieces);
  };
  const auto across = static_cast<long>(reach);
  for (std::size_t piece = 1; piece < pieces; ++piece) {
    std::reverse(cut(piece) - across, cut(piece) + across);
  }
  for (std::size_t piece = 0; piece < pieces; ++piece) std::sort(cut(piece), cut(piece + 1));
  for (const auto& line : lines) emit(line);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: generate SET\n", stderr);
    return 2;
  }
  const std::string set = argv[1];
  Random random(20261220);
  if (set == "words")
    emit_lines(random, 10'000'000, word);
  else if (set == "logs")
    emit_lines(random, 2'000'000, log_line);
  else if (set == "urls")
    emit_lines(random, 3'000'000, url);
  else if (set == "binary")
    emit_lines(random, 5'000'000, binary);
  else if (set == "sorted")
    emit_ordered(random, 10'000'000, false);
  else if (set == "reversed")
    emit_ordered(random, 10'000'000, true);
  else if (set == "duplicates") {
    std::vector<std::string> few;
    for (int i = 0; i < 8; ++i) few.push_back(word(random));
    emit_lines(random, 10'000'000, [&](Random& r) { return few[uniform(r, 0, few.size() - 1)]; });
  } else if (set == "equal")
    emit_lines(random, 10'000'000, [](Random&) { return std::string("all lines equal"); });
  else if (set == "prefix400")
    emit_lines(random, 500'000, prefixed);
  else if (set == "one_line")
    emit(std::string(200'000'000, 'l'));
  else if (set == "mix")
    emit_lines(random, 10'000'000, mixed);
  else if (set == "long_lines")
    emit_long_lines(random, 200'000, 1000, 3000);
  else if (set == "one_line_among_short")
    emit_huge_among_short(random, 300'000'000, 100'000);
  else if (set == "paths")
    emit_lines(random, 3'000'000, path);
  else if (set == "dna")
    emit_lines(random, 3'000'000, dna);
  else if (set == "numbers")
    emit_lines(random, 10'000'000, fixed_width_number);
  else if (set == "runs_1")
    emit_runs(random, 1, false);
  else if (set == "runs_2")
    emit_runs(random, 2, false);
  else if (set == "runs_8")
    emit_runs(random, 8, false);
  else if (set == "runs_64")
    emit_runs(random, 64, false);
  else if (set == "organ_pipe")
    emit_runs(random, 2, true);
  else if (set == "runs_4_alternating")
    emit_runs(random, 4, true);
  else if (set == "swapped")
    emit_swapped(random);
  else if (set == "runs_64_ends")
    emit_pieces_overlapping_at_ends(random, 64, 500);
  else if (set == "random_3m")
    emit_runs(random, 0, false);
  else if (set == "deep_agree")
    emit_deep_agreement(random, 20'000);
  else if (set == "deep_agree_2x")
    emit_deep_agreement(random, 40'000);
  else if (set == "prefixes")
    emit_prefixes(random, 10'000);
  else if (set == "prefixes_2x")
    emit_prefixes(random, 20'000);
  else if (set == "comb")
    emit_comb(random, 10'000);
  else if (set == "comb_2x")
    emit_comb(random, 20'000);
  else if (set == "huge_line")
    emit_huge_line(std::size_t{5} << 30);
  else if (set == "over_4g")
    emit_cycle(random, 100'000'000, 5000, 40);
  else if (set == "lines_200m")
    emit_cycle(random, 200'000'000, 100'000, 6);
  else {
    std::fprintf(stderr, "generate: unknown set %s\n", set.c_str());
    return 2;
  }
  return std::fflush(stdout) == 0 ? 0 : 2;
}
