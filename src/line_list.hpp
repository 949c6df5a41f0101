#pragma once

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

// Lines are views into the input's bytes, which the list owns: the mapped
// input file, or the blocks it was read into. Sorting and arranging move
// only the views; no line is ever written through one.
struct LineList {
  std::vector<std::string_view> lines;
  MappedInput mapped;
  TextBlocks blocks;
};

}  // namespace mirrorsort
