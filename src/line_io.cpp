#include "line_io.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirrorsort {
namespace {

constexpr std::size_t min_block_size = std::size_t{64} << 10;
// Line feeds are counted while the bytes just read are still in cache.
constexpr std::size_t read_chunk_size = std::size_t{1} << 20;
constexpr std::size_t write_buffer_size = std::size_t{1} << 20;
constexpr std::size_t write_prefetch_distance = 16;
constexpr std::size_t short_line = 16;
// An unfinished line longer than this part of its full block (an eighth)
// grows the block instead of moving on to a new one: copying it would hold
// it twice for a while, and glibc's realloc of a large block remaps its
// pages rather than copying its bytes.
constexpr std::size_t moved_tail_part = 8;

// Counted in runs short enough for one byte counter per lane: a loop that
// GCC and Clang vectorise at -O2, where std::count takes a byte a step.
std::size_t count_line_feeds(const char* bytes, std::size_t size) {
  constexpr std::size_t run = 128;
  std::size_t feeds = 0;
  for (; size >= run; bytes += run, size -= run) {
    unsigned char in_run = 0;
    for (std::size_t i = 0; i < run; ++i) in_run += bytes[i] == '\n';
    feeds += in_run;
  }
  for (std::size_t i = 0; i < size; ++i) feeds += bytes[i] == '\n';
  return feeds;
}

// Size of the block that follows one holding `tail` bytes of an unfinished
// line after `total` bytes read: geometric, so a pipe costs few blocks.
std::size_t next_block_size(std::size_t tail, std::size_t total) {
  const std::size_t wanted = std::max({min_block_size, total / 2, tail});
  if (wanted > SIZE_MAX - wanted / 2) throw std::bad_alloc();
  return wanted + wanted / 2;
}

// Reading keeps whole lines within blocks: when a block fills, the
// unfinished line at its end moves on to the next, or the block grows. Lines
// are only found once all input is in, so that blocks may still move and the
// index is allocated once, at its exact size.
struct Reader {
  TextBlocks& blocks;
  std::vector<std::size_t> whole_lines_end;  // in each block before the last
  char* block = nullptr;
  std::size_t capacity = 0;
  std::size_t used = 0;
  std::size_t lines_end = 0;  // past the last line feed in the block, 0 before one
  std::size_t feeds = 0;
};

void adopt_block(Reader& r, char* bytes, std::size_t capacity) {
  TextBlock fresh(bytes);
  r.block = fresh.get();
  r.blocks.push_back(std::move(fresh));
  r.capacity = capacity;
  r.used = 0;
  r.lines_end = 0;
}

char* reallocated_bytes(char* block, std::size_t size) {
  return static_cast<char*>(reallocated(block, size));
}

void start_block(Reader& r, std::size_t capacity) {
  adopt_block(r, reallocated_bytes(nullptr, capacity), capacity);
}

// Bytes left in `in` when it is a file, so that it can be read into one block
// of the right size; 0 when not a file or too large to be one block.
std::size_t file_block_size(std::FILE* in) {
  return static_cast<std::size_t>(std::min<std::uintmax_t>(bytes_left_in_file(in), SIZE_MAX / 2));
}

// A file is read into one block of its size, one byte more so that its end
// is seen without growing; where the address space has no room that large in
// one piece (a 32-bit process), blocks grow as for a pipe instead.
void start_reading(Reader& r, std::size_t file_size) {
  if (file_size > 0) {
    if (auto* whole = static_cast<char*>(std::malloc(file_size + 1))) {
      return adopt_block(r, whole, file_size + 1);
    }
  }
  start_block(r, min_block_size);
}

// Moves the last block to one of `size` bytes; no line points into it yet.
void resize_block(Reader& r, std::size_t size) {
  r.block = reallocated_bytes(r.blocks.back().get(), size);
  static_cast<void>(r.blocks.back().release());
  r.blocks.back().reset(r.block);
  r.capacity = size;
}

// A full block: the unfinished line at its end needs more room.
void make_room(Reader& r, std::size_t total) {
  const std::size_t end = r.lines_end;
  const std::size_t tail = r.used - end;
  if (tail > r.used / moved_tail_part) return resize_block(r, next_block_size(r.used, total));
  char* full = r.block;
  start_block(r, next_block_size(tail, total));
  std::memcpy(r.block, full + end, tail);
  r.used = tail;
  // The moved tail goes back: the old block ends with its last whole line.
  char* kept = reallocated_bytes(full, end);
  TextBlock& old = r.blocks[r.blocks.size() - 2];
  static_cast<void>(old.release());
  old.reset(kept);
  r.whole_lines_end.push_back(end);
}

void append_line(LineIndex<std::string_view>& lines, const char*, const char* start,
                 std::size_t size) {
  lines.push_back({start, size});
}

void append_line(LineIndex<LineSpan>& lines, const char* base, const char* start,
                 std::size_t size) {
  lines.push_back({static_cast<std::uint32_t>(start - base), static_cast<std::uint32_t>(size)});
}

#if defined(__SSE2__)
constexpr std::ptrdiff_t feed_block_size = 64;

// The line feeds among the 64 bytes from `bytes`, a bit each, the first
// byte's lowest.
std::uint64_t feeds_in_block(const char* bytes) {
  const __m128i feed = _mm_set1_epi8('\n');
  std::uint64_t feeds = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, feed)));
    feeds |= std::uint64_t{mask} << (16 * part);
  }
  return feeds;
}

// Appends the lines ended by a feed in [start, end) while 64 bytes are left,
// a block at a time: short lines would pay a call of memchr every few
// bytes. A block with no feed is in a long line, whose end memchr finds
// faster. Returns where the bytes after the last line begin, and sets
// `search` to where the search stopped, or to null when no feed is left.
template <typename Line>
const char* split_by_blocks(const char* base, const char* start, const char* end,
                            LineIndex<Line>& lines, const char*& search) {
  const char* block = start;
  while (end - block >= feed_block_size) {
    std::uint64_t feeds = feeds_in_block(block);
    if (feeds == 0) {
      const char* after = block + feed_block_size;
      block = static_cast<const char*>(std::memchr(after, '\n', end - after));
      if (block == nullptr) break;
      continue;
    }
    for (; feeds != 0; feeds &= feeds - 1) {
      const char* feed = block + std::countr_zero(feeds);
      append_line(lines, base, start, static_cast<std::size_t>(feed - start));
      start = feed + 1;
    }
    block += feed_block_size;
  }
  search = block;
  return start;
}
#endif

// Appends the lines ended by a feed in [start, end); returns where the
// bytes after the last of them begin.
template <typename Line>
const char* split_lines(const char* base, const char* start, const char* end,
                        LineIndex<Line>& lines) {
  const char* search = start;
#if defined(__SSE2__)
  start = split_by_blocks(base, start, end, lines, search);
  if (search == nullptr) return start;
#endif
  while (const auto* feed = static_cast<const char*>(std::memchr(search, '\n', end - search))) {
    append_line(lines, base, start, static_cast<std::size_t>(feed - start));
    start = search = feed + 1;
  }
  return start;
}

bool ends_unterminated(std::string_view bytes) { return !bytes.empty() && bytes.back() != '\n'; }

// Room for the lines of `feeds` line feeds, counted first so that the index
// is allocated once, and a last one after them if `last` ends unterminated.
template <typename Line>
void reserve_lines(LineIndex<Line>& lines, std::size_t feeds, std::string_view last) {
  lines.reserve(feeds + (ends_unterminated(last) ? 1 : 0));
}

// Appends the last bytes as a line when no line feed ends them.
template <typename Line>
void split_last_lines(const char* base, std::string_view bytes, LineIndex<Line>& lines) {
  const char* end = bytes.data() + bytes.size();
  const char* last = split_lines(base, bytes.data(), end, lines);
  if (last != end) append_line(lines, base, last, static_cast<std::size_t>(end - last));
}

// Whether spans can reach every byte of an input of `size` bytes in one
// piece, and are smaller than views.
bool spans_reach(std::size_t size) {
  return sizeof(LineSpan) < sizeof(std::string_view) && size <= UINT32_MAX;
}

// The lines of input in one piece, as spans where they reach, in an index
// sized for `feeds` lines: counted, or 0 to grow as they are found.
void find_lines_in(std::string_view bytes, std::size_t feeds, LineList& list) {
  if (spans_reach(bytes.size())) {
    list.base = bytes.data();
    reserve_lines(list.spans, feeds, bytes);
    split_last_lines(list.base, bytes, list.spans);
  } else {
    reserve_lines(list.lines, feeds, bytes);
    split_last_lines(nullptr, bytes, list.lines);
  }
}

void find_lines(const Reader& r, LineList& list) {
  const std::string_view last(r.block, r.used);
  if (r.blocks.size() == 1) return find_lines_in(last, r.feeds, list);
  reserve_lines(list.lines, r.feeds, last);
  for (std::size_t b = 0; b < r.whole_lines_end.size(); ++b) {
    const char* start = r.blocks[b].get();
    split_lines(nullptr, start, start + r.whole_lines_end[b], list.lines);
  }
  split_last_lines(nullptr, last, list.lines);
}

// After a stream failed: goes on after an interrupted call, or after EAGAIN
// once the descriptor, set non-blocking by whoever shares it, is ready; else
// throws the failure.
void go_on_or_throw(std::FILE* stream, Stream which) {
  const int error = errno;
  const int fd = fileno(stream);
  const bool ready = error == EAGAIN &&
                     (which == Stream::input ? wait_until_readable(fd) : wait_until_writable(fd));
  if (error != EINTR && !ready) throw StreamError{which, error};
  std::clearerr(stream);
}

void read_blocks(std::FILE* in, LineList& list) {
  widen_pipe(in);
  Reader r{list.blocks, {}};
  start_reading(r, file_block_size(in));
  std::size_t total = 0;
  for (;;) {
    if (r.used == r.capacity) make_room(r, total);
    const std::size_t wanted = std::min(read_chunk_size, r.capacity - r.used);
    // Faulting fresh pages in one at a time measured slower than asking for
    // the whole chunk: 600 MB of long lines through a pipe, 0.7 s in the
    // kernel against 0.4 s.
    make_resident(r.block + r.used, wanted);
    const std::size_t got = std::fread(r.block + r.used, 1, wanted, in);
    const std::size_t feeds = count_line_feeds(r.block + r.used, got);
    r.feeds += feeds;
    r.used += got;
    // Found here, within the bytes just read, rather than by scanning back
    // over a long unfinished line when the block fills.
    if (feeds > 0) {
      r.lines_end = r.used;
      while (r.block[r.lines_end - 1] != '\n') --r.lines_end;
    }
    total += got;
    if (got == wanted) continue;
    if (!std::ferror(in)) break;
    go_on_or_throw(in, Stream::input);
  }
  find_lines(r, list);
}

void write_all(std::FILE* out, const char* data, std::size_t size) {
  while (size > 0) {
    const std::size_t put = std::fwrite(data, 1, size, out);
    data += put;
    size -= put;
    if (size == 0) break;
    go_on_or_throw(out, Stream::output);
  }
}

// Copies a line of at most `short_line` bytes by copying that many, in one
// load and store, when they lie on the page of its first byte (nearly
// always): a call of memcpy for each short line was a tenth of writing
// them. The bytes past the line land in the buffer's room after it, to be
// overwritten. The address sanitizer would flag those bytes, which are read
// but never written out.
__attribute__((no_sanitize("address"))) bool copy_short_line(char* to, std::string_view line) {
  if (!on_one_page(line.data(), short_line)) return false;
  std::memcpy(to, line.data(), short_line);
  return true;
}

template <typename Line>
void write_each(std::span<const Line> lines, const char* base, std::FILE* out) {
  if (!lines.empty()) {
    // So that a whole output block goes in one write: 400 MB of long lines
    // into `| cat`, 0.78 s with a 64 KiB pipe against 0.38 s.
    widen_pipe(out);
    const auto buffer = std::make_unique_for_overwrite<char[]>(write_buffer_size + short_line);
    std::size_t used = 0;
    const std::size_t n = lines.size();
    for (std::size_t i = 0; i < n; ++i) {
      // Sorted lines lie scattered over the input: fetch ahead of the copy,
      // the line's end too, which may lie in the next cache line (writing
      // alone, the shuffled listing in 0.65-0.70 of the time of its start
      // alone, `strings` 0.80).
      if (i + write_prefetch_distance < n) {
        const std::string_view ahead = line_text(lines[i + write_prefetch_distance], base);
        __builtin_prefetch(ahead.data());
        __builtin_prefetch(ahead.data() + ahead.size());
      }
      const std::string_view line = line_text(lines[i], base);
      if (line.size() >= write_buffer_size - used) {
        write_all(out, buffer.get(), used);
        used = 0;
      }
      if (line.size() >= write_buffer_size) {
        // Too long to gather: straight from storage.
        write_all(out, line.data(), line.size());
      } else if (!line.empty()) {
        if (line.size() > short_line || !copy_short_line(buffer.get() + used, line))
          std::memcpy(buffer.get() + used, line.data(), line.size());
        used += line.size();
      }
      buffer[used++] = '\n';
    }
    write_all(out, buffer.get(), used);
  }
  if (std::fflush(out) != 0) throw StreamError{Stream::output, errno};
}

}  // namespace

LineList read_lines(std::FILE* in, std::FILE* out) {
  LineList list;
  list.mapped = map_input(in, out);
  if (list.mapped.pages) {
    find_lines_in(list.mapped.bytes, 0, list);
    // Before the sort asks for room of its own.
    list.spans.shrink_to_fit();
    list.lines.shrink_to_fit();
  } else {
    read_blocks(in, list);
  }
  return list;
}

void write_lines(const LineList& list, std::FILE* out) {
  const StreamError shrank{Stream::input, 0, shrunk_input};
  try {
    if (list.base != nullptr) {
      write_each(std::span<const LineSpan>(list.spans), list.base, out);
    } else {
      write_each(std::span<const std::string_view>(list.lines), nullptr, out);
    }
  } catch (const StreamError& e) {
    // A write straight from a page the mapped file no longer has fails with
    // EFAULT, where copying the line would have faulted.
    if (e.error == EFAULT && list.mapped.pages) throw shrank;
    throw;
  }
  // Bytes lost within the file's last page read as zeros, without a fault,
  // and bytes rewritten read as whatever they were when reached: only the
  // file's size and time tell that what was written is not what it held.
  switch (input_change(list.mapped)) {
    case InputChange::shrank:
      throw shrank;
    case InputChange::rewritten:
      throw StreamError{Stream::input, 0, rewritten_input};
    case InputChange::none:
      break;
  }
}

void close_output(std::FILE* out) {
  // A descriptor that was never open has lost nothing if nothing was
  // written to it; writing anything would have failed before.
  if (std::fclose(out) != 0 && errno != EBADF) throw StreamError{Stream::output, errno};
}

}  // namespace mirrorsort
