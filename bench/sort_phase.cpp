// Times the program's phases in process on one file: the whole run split into
// reading and indexing, sorting, arranging and writing (to /dev/null), each
// round on a fresh read; then the sort alone, each round on a fresh copy of
// the index, its order checked after every round. Prints a phase a line:
// name, best and median milliseconds, tab-separated.
//
// usage: sort_phase [--rounds N] [FILE]   (standard input when no FILE)
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "arrange.hpp"
#include "line_io.hpp"
#include "string_sort.hpp"

namespace {

using mirrorsort::line_text;
using mirrorsort::LineList;
using Clock = std::chrono::steady_clock;

struct Phase {
  const char* name;
  std::vector<double> ms;
};

double since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void print(const Phase& phase) {
  std::vector<double> ms = phase.ms;
  std::sort(ms.begin(), ms.end());
  std::printf("%s\t%.1f\t%.1f\n", phase.name, ms.front(), ms[ms.size() / 2]);
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "sort_phase: %s\n", why.c_str());
  std::exit(2);
}

// The input from its start: the named file opened anew, or standard input
// rewound, which only a regular file allows.
std::FILE* input(const char* path) {
  if (path == nullptr) {
    if (std::fseek(stdin, 0, SEEK_SET) != 0) fail("standard input must be a regular file");
    return stdin;
  }
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) fail(std::string(path) + ": " + std::strerror(errno));
  return in;
}

void done_with(std::FILE* in) {
  if (in != stdin) std::fclose(in);
}

std::size_t line_count(const LineList& list) {
  return list.base != nullptr ? list.spans.size() : list.lines.size();
}

// The lines' text summed by hash: the same for any order of the same lines.
// (The sort may leave an equal line's entry where another one's was, so the
// entries themselves need not be the input's.)
template <typename Line>
std::size_t hash_sum(const std::vector<Line>& lines, const char* base) {
  std::size_t sum = 0;
  for (const Line& line : lines) sum += std::hash<std::string_view>{}(line_text(line, base));
  return sum;
}

// In order, and the same lines as `original`.
template <typename Line>
bool sorted_from(const std::vector<Line>& sorted, const std::vector<Line>& original,
                 const char* base) {
  for (std::size_t i = 1; i < sorted.size(); ++i)
    if (line_text(sorted[i], base) < line_text(sorted[i - 1], base)) return false;
  return sorted.size() == original.size() && hash_sum(sorted, base) == hash_sum(original, base);
}

// The bytes the sort examined a line, a key counting 8: what it pays for a
// line's bytes, whatever the clock says.
double examined_per_line(const LineList& list) {
  std::size_t work = 0;
  mirrorsort::SortTuning tuning;
  tuning.work = &work;
  if (list.base != nullptr) {
    std::vector<mirrorsort::LineSpan> spans(list.spans.begin(), list.spans.end());
    mirrorsort::sort_spans(list.base, spans, tuning);
  } else {
    std::vector<std::string_view> lines(list.lines.begin(), list.lines.end());
    mirrorsort::sort_strings(lines, tuning);
  }
  return static_cast<double>(work) /
         static_cast<double>(std::max<std::size_t>(line_count(list), 1));
}

void time_whole_runs(const char* path, int rounds, std::FILE* sink) {
  Phase read{"read", {}}, sort{"sort", {}}, arrange{"arrange", {}}, write{"write", {}},
      whole{"whole", {}};
  for (int round = 0; round < rounds; ++round) {
    std::FILE* in = input(path);
    const Clock::time_point start = Clock::now();
    LineList list = mirrorsort::read_lines(in);
    read.ms.push_back(since(start));
    Clock::time_point step = Clock::now();
    mirrorsort::sort_lines(list);
    sort.ms.push_back(since(step));
    step = Clock::now();
    mirrorsort::arrange_lines(list);
    arrange.ms.push_back(since(step));
    step = Clock::now();
    mirrorsort::write_lines(list, sink);
    write.ms.push_back(since(step));
    whole.ms.push_back(since(start));
    done_with(in);
  }
  for (const Phase* phase : {&read, &sort, &arrange, &write, &whole}) print(*phase);
}

void time_sort_alone(const char* path, int rounds) {
  std::FILE* in = input(path);
  const LineList list = mirrorsort::read_lines(in);
  done_with(in);
  const std::vector<mirrorsort::LineSpan> spans(list.spans.begin(), list.spans.end());
  const std::vector<std::string_view> lines(list.lines.begin(), list.lines.end());
  Phase sort{"sort alone", {}};
  for (int round = 0; round < rounds; ++round) {
    std::vector<mirrorsort::LineSpan> sorted_spans = spans;
    std::vector<std::string_view> sorted_lines = lines;
    const Clock::time_point start = Clock::now();
    if (list.base != nullptr) {
      mirrorsort::sort_spans(list.base, sorted_spans);
    } else {
      mirrorsort::sort_strings(sorted_lines);
    }
    sort.ms.push_back(since(start));
    const bool right = list.base != nullptr ? sorted_from(sorted_spans, spans, list.base)
                                            : sorted_from(sorted_lines, lines, nullptr);
    if (!right) fail("the sort's output is out of order or not the input's lines");
  }
  std::printf("lines\t%zu\n", line_count(list));
  print(sort);
  std::printf("examined a line\t%.1f\n", examined_per_line(list));
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (path == nullptr && argv[i][0] != '-') {
      path = argv[i];
    } else {
      fail("usage: sort_phase [--rounds N] [FILE]");
    }
  }
  std::FILE* sink = std::fopen("/dev/null", "wb");
  if (sink == nullptr) fail(std::string("/dev/null: ") + std::strerror(errno));
  // write_lines gathers its own blocks, as in the program.
  std::setvbuf(sink, nullptr, _IONBF, 0);
  try {
    time_whole_runs(path, rounds, sink);
    time_sort_alone(path, rounds);
  } catch (const mirrorsort::StreamError& e) {
    fail(std::string(e.stream == mirrorsort::Stream::input ? "read" : "write") +
         " error: " + std::strerror(e.error));
  }
  return 0;
}
