#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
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

// Fails as operator new does: the new-handler first, if there is one, and
// std::bad_alloc only without one.
inline void* reallocated(void* block, std::size_t size) {
  for (;;) {
    if (void* moved = std::realloc(block, size)) return moved;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

// The lines of a list, in one array that doubles as it fills: glibc's
// realloc moves a large block's pages rather than copying its bytes, so
// lines whose number is not known ahead cost no copy as they are found,
// and the room held is never more than twice what they need.
template <typename Line>
struct LineIndex {
  static_assert(std::is_trivially_copyable_v<Line>);

  struct Free {
    void operator()(Line* lines) const noexcept { std::free(lines); }
  };
  std::unique_ptr<Line[], Free> entries;
  std::size_t count = 0;
  std::size_t room = 0;

  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  Line* data() { return entries.get(); }
  const Line* data() const { return entries.get(); }
  Line* begin() { return data(); }
  Line* end() { return data() + count; }
  const Line* begin() const { return data(); }
  const Line* end() const { return data() + count; }
  Line& operator[](std::size_t i) { return entries[i]; }
  const Line& operator[](std::size_t i) const { return entries[i]; }

  void reserve(std::size_t wanted) {
    if (wanted <= room) return;
    if (wanted > SIZE_MAX / sizeof(Line)) throw std::bad_alloc();
    entries.reset(static_cast<Line*>(reallocated(entries.release(), wanted * sizeof(Line))));
    room = wanted;
  }

  // Gives back the room past the last line: for a large block, pages that
  // were never touched, but address space all the same.
  void shrink_to_fit() {
    if (count == room) return;
    if (count == 0) {
      entries.reset();
    } else {
      entries.reset(static_cast<Line*>(reallocated(entries.release(), count * sizeof(Line))));
    }
    room = count;
  }

  void push_back(Line line) {
    if (count == room) reserve(room < first_room ? first_room : 2 * room);
    entries[count++] = line;
  }

  // Past glibc's threshold for mapping a block of its own (128 KiB), where
  // growing moves pages instead of bytes.
  static constexpr std::size_t first_room = (std::size_t{256} << 10) / sizeof(Line);
};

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
  LineIndex<std::string_view> lines;
  const char* base = nullptr;
  LineIndex<LineSpan> spans;
  MappedInput mapped;
  TextBlocks blocks;
};

}  // namespace mirrorsort
