#pragma once

// Comparisons of whole lines, counting the bytes they read when asked.
// doc/sorting.md, "Keys" and "Work".
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "line_list.hpp"
#include "sort/keys.hpp"

namespace mirrorsort {
namespace {

// Comparisons of whole lines, which count the bytes they read when asked.
// Entries are views of their lines, or spans from `base`.
template <typename Entry>
struct Comparer {
  const char* base;
  std::size_t* work;

  std::string_view text(Entry line) const { return line_text(line, base); }

  // The key of a whole line's first bytes.
  Key head_key_of(Entry line) const { return head_key(text(line)); }

  void count(std::size_t bytes) const {
    if (work != nullptr) *work += bytes;
  }

  // The longest common prefix of two lines that agree on their first
  // `start` bytes.
  std::size_t common_prefix(std::string_view a, std::string_view b, std::size_t start) const {
    const std::size_t n = std::min(a.size(), b.size()) - start;
    const std::size_t agreed = agreeing_bytes(a.data() + start, b.data() + start, n);
    count(examined(agreed, n));
    return start + agreed;
  }

  // Whether a < b, given that they agree on their first `start` bytes;
  // `agreed` gets how many they agree on.
  bool measured_less(std::string_view a, std::string_view b, std::size_t start,
                     std::size_t& agreed) const {
    agreed = common_prefix(a, b, start);
    if (agreed == std::min(a.size(), b.size())) return a.size() < b.size();
    return static_cast<unsigned char>(a[agreed]) < static_cast<unsigned char>(b[agreed]);
  }

  // Whether a < b, given that they agree on their first `start` bytes.
  bool less(Entry a_entry, Entry b_entry, std::size_t start = 0) const {
    const std::string_view a = text(a_entry), b = text(b_entry);
    if (work == nullptr) {
      // Lines of one size whose unknown bytes all lie in their last 8, as
      // short lines repeated: those words as numbers settle it, where
      // memcmp took a tenth of the whole run on copies of one such line.
      const std::size_t n = a.size();
      if (n == b.size() && n >= key_bytes && n - start <= key_bytes) {
        Key x, y;
        std::memcpy(&x, a.data() + n - key_bytes, sizeof x);
        std::memcpy(&y, b.data() + n - key_bytes, sizeof y);
        return big_endian(x) < big_endian(y);
      }
      // Uncounted, the library's memcmp is the faster way to the answer.
      return suffix(a, start) < suffix(b, start);
    }
    std::size_t agreed;
    return measured_less(a, b, start, agreed);
  }

  // Whether a < b, given their keys at `depth`, which they agree up to: the
  // keys settle most comparisons without reading the lines again.
  bool keyed_less(Key ka, Entry a, Key kb, Entry b, std::size_t depth = 0) const {
    count(key_bytes);
    if (ka != kb) return ka < kb;
    return !ends_line(ka) && less(a, b, depth + chunk_bytes);
  }
};

// The bytes that all `size` lines share, from each line and the one before
// it, or 0 once they share fewer than `at_least`: in a walk's listing a
// piece's lines share a directory, and all of a listing of copies under one
// root share its name, which sorting them found only in windows past a
// key, a pass over the lines a window. Each line is read only as far as
// all before it agreed, and only once, since lines are entered once: a
// piece, or the whole input.
template <typename Entry>
std::size_t shared_by_all(const Entry* lines, std::size_t size, const Comparer<Entry>& compare,
                          std::size_t at_least = 1) {
  std::size_t shared = compare.text(lines[0]).size();
  for (std::size_t i = 1; i < size && shared >= at_least; ++i) {
    const std::string_view before = compare.text(lines[i - 1]), line = compare.text(lines[i]);
    const std::size_t n = std::min({shared, before.size(), line.size()});
    shared = agreeing_bytes(before.data(), line.data(), n);
    compare.count(examined(shared, n));
  }
  return shared >= at_least ? shared : 0;
}

// Whether the lines from `first` to `last` rise, compared without counting:
// for contracts, which must not move the work the tests bound.
template <typename Entry>
bool rises(const Entry* first, const Entry* last, const Comparer<Entry>& compare) {
  return std::is_sorted(first, last,
                        [&compare](Entry a, Entry b) { return compare.text(a) < compare.text(b); });
}

}  // namespace
}  // namespace mirrorsort
