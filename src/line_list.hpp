#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "platform.hpp"

namespace mirrorsort {

// Blocks come from malloc so that a block no line points into yet can grow
// in place with realloc.
struct FreeBytes {
  void operator()(char* bytes) const noexcept { std::free(bytes); }
};
using TextBlock = std::unique_ptr<char[], FreeBytes>;

// The input's bytes, in blocks that never move or change once read.
using TextBlocks = std::vector<TextBlock>;

// A line as where it starts in the input's bytes and its size: half of a
// view's 16 bytes on a 64-bit build, which every line costs in fresh memory
// and in every move the sort makes.
struct LineSpan {
  std::uint32_t start;
  std::uint32_t size;
};

// The bytes of a line, whichever way the list holds it.
inline std::string_view line_text(std::string_view line, const char*) { return line; }
inline std::string_view line_text(LineSpan line, const char* base) {
  return {base + line.start, line.size};
}

// Lines point into the input's bytes, which the list owns: the mapped input
// file, or the blocks it was read into. They are spans from `base` when all
// of the input lies in one piece that spans can reach (`lines` is then
// empty), else views. Sorting and arranging move only the spans or views;
// no line is ever written through one.
struct LineList {
  std::vector<std::string_view> lines;
  const char* base = nullptr;
  std::vector<LineSpan> spans;
  MappedInput mapped;
  TextBlocks blocks;
};

}  // namespace mirrorsort
