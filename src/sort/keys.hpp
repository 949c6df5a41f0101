#pragma once

// The 8-byte key of a line's next bytes, and loads of it that never leave a
// line's page. Kärkkäinen and Rantala, SPIRE 2008; doc/sorting.md, "Keys".
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <string_view>

#include "platform.hpp"

namespace mirrorsort {
namespace {

// The functions here that are not templates are marked maybe_unused: a test
// that includes this header through another may call none of them.

using Key = std::uint64_t;

constexpr std::size_t chunk_bytes = 7;
// The work of examining a key, or of comparing two cached numbers, in bytes.
constexpr std::size_t key_bytes = sizeof(Key);
constexpr Key length_mask = 0xff;
constexpr Key goes_on = chunk_bytes;  // the low byte of a key that does not end its line

[[maybe_unused]] Key big_endian(Key word) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(word);
  return word;
}

// The 8 bytes from `bytes` in one load, though only the first may belong to
// the line, when they lie on the page of that first byte; the caller masks
// off the rest. The address sanitizer would flag the bytes past the line,
// which are read but never used.
[[maybe_unused]] __attribute__((no_sanitize("address"))) bool load_within_page(
    const unsigned char* bytes, Key& word) {
  using UnalignedWord [[gnu::may_alias, gnu::aligned(1)]] = Key;
  if (!on_one_page(bytes, sizeof word)) return false;
  word = *reinterpret_cast<const UnalignedWord*>(bytes);
  return true;
}

// The key of a suffix shorter than a key's bytes, a byte at a time: for
// the rare one that ends near a page's end.
[[maybe_unused, gnu::noinline]] Key short_key_by_bytes(const unsigned char* bytes,
                                                       std::size_t left) {
  Key key = left;
  for (std::size_t i = 0; i < left; ++i) key |= Key{bytes[i]} << (56 - 8 * i);
  return key;
}

[[gnu::always_inline]] inline Key key_at(std::string_view line, std::size_t depth) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data()) + depth;
  const std::size_t left = line.size() - depth;
  Key word;
  if (left > chunk_bytes) {
    std::memcpy(&word, bytes, sizeof word);
    return (big_endian(word) & ~length_mask) | goes_on;
  }
  if (left == 0) return 0;
  // Suffixes end in every key of a sort: one load, not a byte at a time.
  if (!load_within_page(bytes, word)) [[unlikely]]
    return short_key_by_bytes(bytes, left);
  return (big_endian(word) & ~(~Key{0} >> (8 * left))) | left;
}

// key_at(line, 0) in one load and a mask wherever that is safe, which is
// nearly everywhere. Runs are found and merged by the first bytes of whole
// lines, which come in every length, and a branch on the length is guessed
// wrong; deep in a sort the suffixes are mostly long, and key_at is faster.
// The rare byte-by-byte path stays out of line, so that the one load
// inlines into the merge's loop: 10 % faster on eight runs.
[[maybe_unused, gnu::noinline]] Key head_key_by_bytes(std::string_view line) {
  return key_at(line, 0);
}

[[gnu::always_inline]] inline Key head_key(std::string_view line) {
  Key word;
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
  if (line.empty() || !load_within_page(bytes, word)) [[unlikely]]
    return head_key_by_bytes(line);
  const std::size_t taken = std::min(line.size(), chunk_bytes);
  const Key kept = ~(~Key{0} >> (8 * taken));
  return (big_endian(word) & kept & ~length_mask) | taken;
}

[[maybe_unused]] bool ends_line(Key key) { return (key & length_mask) != goes_on; }

[[maybe_unused]] std::string_view suffix(std::string_view line, std::size_t depth) {
  return {line.data() + depth, line.size() - depth};
}

// How many leading bytes of the 8 at a and the 8 at b agree.
[[maybe_unused]] std::size_t agreeing_in_word(const char* a, const char* b) {
  Key x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x == y ? sizeof(Key) : static_cast<std::size_t>(std::countl_zero(big_endian(x ^ y)) / 8);
}

// How many leading bytes of a and b agree, looking at no more than n. Lines
// of a listing agree over most of their bytes with their neighbours: 16 a
// step where the target has the instructions (not the 32-bit Windows
// build), and the last few in one word that overlaps bytes known to agree
// (sort phase alone, the walk listing and the path table in 0.94-0.95 of
// the time of 8 a step and the last few a byte at a time).
[[maybe_unused]] std::size_t agreeing_bytes(const char* a, const char* b, std::size_t n) {
  std::size_t i = 0;
#ifdef __SSE2__
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const auto differ = static_cast<unsigned>(~_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xffffu;
    if (differ != 0) return i + static_cast<std::size_t>(std::countr_zero(differ));
  }
#endif
  for (; i + sizeof(Key) <= n; i += sizeof(Key)) {
    const std::size_t agreed = agreeing_in_word(a + i, b + i);
    if (agreed < sizeof(Key)) return i + agreed;
  }
  if (i == n || n < sizeof(Key)) {
    while (i < n && a[i] == b[i]) ++i;
    return i;
  }
  const std::size_t last = n - sizeof(Key);
  return last + agreeing_in_word(a + last, b + last);
}

// The bytes a comparison that found `agreed` equal ones of at most `n` read.
[[maybe_unused]] std::size_t examined(std::size_t agreed, std::size_t n) {
  return std::min(agreed + 1, n);
}

}  // namespace
}  // namespace mirrorsort
