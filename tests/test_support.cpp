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
  std::vector<std::string> strings(list.lines.begin(), list.lines.end());
  for (const LineSpan line : list.spans) strings.emplace_back(line_text(line, list.base));
  return strings;
}

std::string filter_in_process(std::string_view input) {
  const File in = temporary_file();
  std::fwrite(input.data(), 1, input.size(), in.get());
  std::rewind(in.get());
  const File out = temporary_file();
  run_filter(in.get(), out.get());
  return contents(out.get());
}

std::string reference_filter(std::string_view input) {
  std::vector<std::string> sorted;
  // Every line feed ends a line; bytes after the last one are a line too.
  for (std::size_t start = 0; start < input.size();) {
    const std::size_t feed = std::min(input.find('\n', start), input.size());
    sorted.emplace_back(input.substr(start, feed - start));
    start = feed + 1;
  }
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  std::string output;
  for (std::size_t i = 0; i < n; ++i) output += (i % 2 == 0 ? sorted[i] : sorted[n - 1 - i]) + '\n';
  return output;
}

std::mt19937 random_source() { return std::mt19937(7); }

std::string random_bytes(std::mt19937& random, std::size_t size, std::string_view alphabet) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = alphabet[random() % alphabet.size()];
  return bytes;
}

std::string joined(const Lines& lines) {
  std::string text;
  for (const auto& line : lines) text += line + '\n';
  return text;
}

Lines words(std::size_t count) {
  auto random = random_source();
  Lines lines;
  for (std::size_t i = 0; i < count; ++i)
    lines.push_back(random_bytes(random, 1 + random() % 12, "abcdefgh"));
  return lines;
}

Lines few_letters(std::size_t count, std::string_view alphabet) {
  auto random = random_source();
  Lines lines;
  for (std::size_t i = 0; i < count; ++i) {
    lines.push_back(random_bytes(random, 2 + random() % 29, alphabet));
  }
  return lines;
}

Lines in_runs(Lines lines, std::size_t runs, bool alternate) {
  for (std::size_t r = 0; r < runs; ++r) {
    const auto begin = lines.begin() + static_cast<long>(lines.size() * r / runs);
    const auto end = lines.begin() + static_cast<long>(lines.size() * (r + 1) / runs);
    std::sort(begin, end);
    if (alternate && r % 2 == 1) std::reverse(begin, end);
  }
  return lines;
}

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

Lines with_misplaced(std::size_t count) {
  Lines lines = words(5000);
  std::sort(lines.begin(), lines.end());
  std::mt19937 random(9);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t from = random() % lines.size(), to = random() % lines.size();
    std::string line = std::move(lines[from]);
    lines.erase(lines.begin() + static_cast<long>(from));
    lines.insert(lines.begin() + static_cast<long>(to), std::move(line));
  }
  return lines;
}

Lines deep_agreement(std::size_t size, std::size_t step) {
  auto random = random_source();
  const std::string shared = random_bytes(random, size, "abcdefghijklmnopqrstuvwxyz");
  Lines lines(150, shared);
  for (std::size_t i = 1; step * i < size; ++i) {
    lines.push_back(shared);
    lines.back()[step * i] ^= 1;
  }
  return lines;
}

}  // namespace mirrorsort::testing
