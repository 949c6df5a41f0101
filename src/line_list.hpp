#pragma once

#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace mirrorsort {

// Blocks come from malloc so that a block no line points into yet can grow
// in place with realloc.
struct FreeBytes {
  void operator()(char* bytes) const noexcept { std::free(bytes); }
};
using TextBlock = std::unique_ptr<char[], FreeBytes>;

// The input's bytes, in blocks that never move or change once read.
using TextBlocks = std::vector<TextBlock>;

// Lines are views into shared, immutable storage: a list made from another
// (the arranged list) shares its bytes instead of copying them, and either
// list alone keeps them alive. No line is ever written through a view, so no
// list can change what another holds.
struct LineList {
  std::vector<std::string_view> lines;
  std::shared_ptr<const TextBlocks> storage;
};

}  // namespace mirrorsort
