/*
 * Helpers that let tests compare the real filter with a simple model. One path writes input to a
 * temporary file, runs run_filter into a second one and reads that back; the other computes the
 * expected bytes directly from strings. The remaining functions convert between strings and
 * LineList, or join lines into text.
 */
#include "test_support.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "filter.hpp"

namespace mirrorsort::testing {
namespace {

using File = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

File temporary_file() {
  File file(std::tmpfile(), &std::fclose);
  if (!file) throw std::runtime_error("tmpfile failed");
  return file;
}

std::string contents(std::FILE* file) {
  std::rewind(file);
  std::string bytes;
  char chunk[4096];
  while (std::size_t got = std::fread(chunk, 1, sizeof chunk, file)) bytes.append(chunk, got);
  return bytes;
}

}  // namespace

LineList make_list(const std::vector<std::string>& lines) {
  // Starting at 1 keeps the malloc request nonzero when there are no lines or only empty ones.
  std::size_t total = 1;
  for (const auto& line : lines) total += line.size();
  LineList list;
  list.blocks.emplace_back(static_cast<char*>(std::malloc(total)));
  char* next = list.blocks.back().get();
  for (const auto& line : lines) {
    std::memcpy(next, line.data(), line.size());
    list.lines.push_back({next, line.size()});
    next += line.size();
  }
  return list;
}

std::vector<std::string> strings_of(const LineList& list) {
  // Entries of lines come first, then spans resolved against base, whatever order they were read
  // in.
  std::vector<std::string> strings(list.lines.begin(), list.lines.end());
  for (const LineSpan line : list.spans) strings.emplace_back(line_text(line, list.base));
  return strings;
}

std::string filter_in_process(std::string_view input) {
  const File in = temporary_file();
  std::fwrite(input.data(), 1, input.size(), in.get());
  // Switches the stream from writing to reading and puts run_filter at the first byte.
  std::rewind(in.get());
  const File out = temporary_file();
  run_filter(in.get(), out.get());
  return contents(out.get());
}

std::string reference_filter(std::string_view input) {
  std::vector<std::string> sorted;
  // Every line feed ends a line; bytes after the last one are a line too.
  for (std::size_t start = 0; start < input.size();) {
    // Without a further feed, npos is clamped to the input size, so start passes the end and the
    // loop stops.
    const std::size_t feed = std::min(input.find('\n', start), input.size());
    sorted.emplace_back(input.substr(start, feed - start));
    start = feed + 1;
  }
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  std::string output;
  // Sorted a b c d e gives a d c b e: even positions stay, odd ones take the mirrored index.
  for (std::size_t i = 0; i < n; ++i) output += (i % 2 == 0 ? sorted[i] : sorted[n - 1 - i]) + '\n';
  return output;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + '\n';
  return text;
}

}  // namespace mirrorsort::testing
