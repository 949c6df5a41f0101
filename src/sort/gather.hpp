#pragma once

// Copying a range's lines together before sorting it, so that the levels
// below read them from one block in cache, not from all over the input.
// doc/sorting.md, "Gathering".
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "line_list.hpp"
#include "sort/keys.hpp"
#include "sort/sorter.hpp"
#include "sort/tuning.hpp"

namespace mirrorsort {
namespace {

// An entry, of the kind of the first argument, for the `size` bytes at
// `offset` in the room at `room`.
[[maybe_unused]] LineSpan entry_in_room(LineSpan, const char*, std::size_t offset,
                                        std::size_t size) {
  return {static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size)};
}
[[maybe_unused]] std::string_view entry_in_room(std::string_view, const char* room,
                                                std::size_t offset, std::size_t size) {
  return {room + offset, size};
}

// The bytes of the range's lines past its depth.
template <typename Entry>
inline std::size_t Sorter<Entry>::suffix_bytes(const Range& range) const {
  std::size_t bytes = 0;
  for (std::size_t i = range.lo; i < range.hi; ++i) bytes += text(i).size() - range.depth;
  return bytes;
}

// Whether `n` suffixes of `bytes` in all, each with its entry, fit the room,
// and are many enough and of a length to repay copying them.
template <typename Entry>
inline bool Sorter<Entry>::worth_gathering(std::size_t n, std::size_t bytes) const {
  // The room keeps a key's bytes spare, so that no key loaded there, even
  // the last line's, reads past it.
  return bytes + n * sizeof(Entry) <= gather_room_bytes - key_bytes &&
         bytes >= n * sort_tuning::min_gathered_line_bytes &&
         bytes <= n * sort_tuning::max_gathered_line_bytes;
}

// Enters a fresh part: copies its lines together and sorts them there,
// returning true, or loads its keys past what its lines share, copying them
// then if that made them fit. Copied before its keys are loaded, a range's
// lines are read from the input once, not once for the keys and again for
// the copy.
template <typename Entry>
inline bool Sorter<Entry>::sorted_gathered(Part& part) {
  const std::size_t n = part.range.size();
  if (n < sort_tuning::min_gathered_lines || n * sizeof(Entry) > gather_room_bytes) {
    part.range = load_keys_past_shared_prefix(part.range);
    return false;
  }
  const std::size_t depth = part.range.depth, bytes = suffix_bytes(part.range);
  if (worth_gathering(n, bytes)) {
    sort_gathered(part);
    return true;
  }
  part.range = load_keys_past_shared_prefix(part.range);
  // Each line's suffix lost the bytes they all share.
  const std::size_t skipped = n * (part.range.depth - depth);
  if (skipped == 0 || !worth_gathering(n, bytes - skipped)) return false;
  sort_gathered({part.range, part.budget, false});
  return true;
}

// Copies each line's suffix from the range's depth into the room, its entry
// right after it; sorts the copies there, from depth 0, their keys loaded
// there if the part is fresh, else those already loaded; and puts the
// entries of the lines back in the order found. Copies of identical lines
// may come to point at one of them, whose entry then stands for them all,
// as share_one_copy would have it.
template <typename Entry>
inline void Sorter<Entry>::sort_gathered(const Part& part) {
  const Range& range = part.range;
  std::size_t offset = 0;
  for (std::size_t i = range.lo; i < range.hi; ++i) {
    // A suffix of 48 bytes or more may reach into the next cache line.
    fetch_ahead(i, range.hi, range.depth);
    fetch_ahead(i, range.hi, range.depth + 64);
    const std::string_view line = suffix(text(i), range.depth);
    std::memcpy(gather_room + offset, line.data(), line.size());
    std::memcpy(gather_room + offset + line.size(), &lines[i], sizeof(Entry));
    lines[i] = entry_in_room(lines[i], gather_room, offset, line.size());
    offset += line.size() + sizeof(Entry);
  }
  count(offset);
  Sorter gathered = *this;
  gathered.compare.base = gather_room;
  gathered.gather_room_bytes = 0;
  gathered.ties = {};  // the ties waiting here are of lines outside the room
  gathered.sort_whole({{range.lo, range.hi, 0}, part.budget, part.fresh});
  for (std::size_t i = range.lo; i < range.hi; ++i) {
    const std::string_view copy = gathered.text(i);
    std::memcpy(&lines[i], copy.data() + copy.size(), sizeof(Entry));
  }
}

}  // namespace
}  // namespace mirrorsort
