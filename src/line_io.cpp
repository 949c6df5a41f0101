#include "line_io.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace mirrorsort {
namespace {

constexpr std::size_t min_block_size = std::size_t{64} << 10;
// Line feeds are counted while the bytes just read are still in cache.
constexpr std::size_t read_chunk_size = std::size_t{1} << 20;
constexpr std::size_t write_buffer_size = std::size_t{1} << 20;
constexpr std::size_t write_prefetch_distance = 16;

// Bytes from the current position to the end when `in` is a regular file,
// else 0. Lets a file be read into one block of the right size.
std::size_t bytes_left_in_file(std::FILE* in) {
  const int fd = fileno(in);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  const auto position = lseek(fd, 0, SEEK_CUR);
  if (position < 0 || position >= info.st_size) return 0;
  const auto left = static_cast<unsigned long long>(info.st_size - position);
  return static_cast<std::size_t>(std::min<unsigned long long>(left, SIZE_MAX / 2));
}

char* reallocated(char* block, std::size_t size) {
  auto* grown = static_cast<char*>(std::realloc(block, size));
  if (grown == nullptr) throw std::bad_alloc();
  return grown;
}

// Size of the block that follows one holding `tail` bytes of an unfinished
// line after `total` bytes read: geometric, so a pipe costs few blocks.
std::size_t next_block_size(std::size_t tail, std::size_t total) {
  const std::size_t wanted = std::max({min_block_size, total / 2, tail});
  if (wanted > SIZE_MAX - wanted / 2) throw std::bad_alloc();
  return wanted + wanted / 2;
}

// Reading keeps whole lines within blocks: when a block fills, the
// unfinished line at its end moves on to the next. Lines are only found once
// all input is in, so that the index is allocated once, at its exact size.
struct Reader {
  TextBlocks& blocks;
  std::vector<std::size_t> whole_lines_end;  // in each block before the last
  char* block = nullptr;
  std::size_t capacity = 0;
  std::size_t used = 0;
  std::size_t feeds_in_block = 0;
  std::size_t feeds = 0;
};

void adopt_block(Reader& r, char* bytes, std::size_t capacity) {
  TextBlock fresh(bytes);
  r.block = fresh.get();
  r.blocks.push_back(std::move(fresh));
  r.capacity = capacity;
  r.used = 0;
  r.feeds_in_block = 0;
}

void start_block(Reader& r, std::size_t capacity) {
  adopt_block(r, reallocated(nullptr, capacity), capacity);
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

// A full block: the unfinished line at its end needs more room.
void make_room(Reader& r, std::size_t total) {
  if (r.feeds_in_block == 0) {
    // No line ends in this block yet, so it may move.
    const std::size_t size = next_block_size(r.used, total);
    r.block = reallocated(r.blocks.back().get(), size);
    static_cast<void>(r.blocks.back().release());
    r.blocks.back().reset(r.block);
    r.capacity = size;
    return;
  }
  std::size_t end = r.used;
  while (r.block[end - 1] != '\n') --end;
  const std::size_t tail = r.used - end;
  const char* unfinished = r.block + end;
  r.whole_lines_end.push_back(end);
  start_block(r, next_block_size(tail, total));
  std::memcpy(r.block, unfinished, tail);
  r.used = tail;
}

// Appends the lines ended by a feed in [start, end); returns where the
// bytes after the last of them begin.
const char* split_lines(const char* start, const char* end, std::vector<std::string_view>& lines) {
  while (const auto* feed = static_cast<const char*>(std::memchr(start, '\n', end - start))) {
    lines.emplace_back(start, static_cast<std::size_t>(feed - start));
    start = feed + 1;
  }
  return start;
}

void find_lines(const Reader& r, std::vector<std::string_view>& lines) {
  const bool unterminated = r.used > 0 && r.block[r.used - 1] != '\n';
  lines.reserve(r.feeds + (unterminated ? 1 : 0));
  for (std::size_t b = 0; b < r.whole_lines_end.size(); ++b) {
    const char* start = r.blocks[b].get();
    split_lines(start, start + r.whole_lines_end[b], lines);
  }
  const char* end = r.block + r.used;
  const char* last = split_lines(r.block, end, lines);
  if (last != end) lines.emplace_back(last, static_cast<std::size_t>(end - last));
}

void write_all(std::FILE* out, const char* data, std::size_t size) {
  while (size > 0) {
    const std::size_t put = std::fwrite(data, 1, size, out);
    data += put;
    size -= put;
    if (size == 0) break;
    const int error = errno;
    if (error != EINTR) throw StreamError{Stream::output, error};
    std::clearerr(out);
  }
}

}  // namespace

LineList read_lines(std::FILE* in) {
  auto blocks = std::make_shared<TextBlocks>();
  Reader r{*blocks, {}};
  start_reading(r, bytes_left_in_file(in));
  std::size_t total = 0;
  for (;;) {
    if (r.used == r.capacity) make_room(r, total);
    const std::size_t wanted = std::min(read_chunk_size, r.capacity - r.used);
    const std::size_t got = std::fread(r.block + r.used, 1, wanted, in);
    const auto feeds =
        static_cast<std::size_t>(std::count(r.block + r.used, r.block + r.used + got, '\n'));
    r.feeds_in_block += feeds;
    r.feeds += feeds;
    r.used += got;
    total += got;
    if (got == wanted) continue;
    if (!std::ferror(in)) break;
    const int error = errno;
    if (error != EINTR) throw StreamError{Stream::input, error};
    std::clearerr(in);
  }
  LineList list;
  find_lines(r, list.lines);
  list.storage = std::move(blocks);
  return list;
}

void write_lines(const LineList& list, std::FILE* out) {
  if (!list.lines.empty()) {
    const auto buffer = std::make_unique_for_overwrite<char[]>(write_buffer_size);
    std::size_t used = 0;
    const std::size_t n = list.lines.size();
    for (std::size_t i = 0; i < n; ++i) {
      // Sorted lines lie scattered over the input: fetch ahead of the copy.
      if (i + write_prefetch_distance < n)
        __builtin_prefetch(list.lines[i + write_prefetch_distance].data());
      const std::string_view line = list.lines[i];
      if (line.size() >= write_buffer_size - used) {
        write_all(out, buffer.get(), used);
        used = 0;
      }
      if (line.size() >= write_buffer_size) {
        // Too long to gather: straight from storage.
        write_all(out, line.data(), line.size());
      } else if (!line.empty()) {
        std::memcpy(buffer.get() + used, line.data(), line.size());
        used += line.size();
      }
      buffer[used++] = '\n';
    }
    write_all(out, buffer.get(), used);
  }
  if (std::fflush(out) != 0) throw StreamError{Stream::output, errno};
}

}  // namespace mirrorsort
