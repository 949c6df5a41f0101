#pragma once

// What the C runtime does not offer and each platform does its own way:
// mapping the input file, sizing pipes and fresh memory, and waiting on a
// descriptor that is not ready.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

namespace mirrorsort {

// The smallest page any platform we build for maps: bytes on the page of a
// readable byte are readable too.
inline constexpr std::uintptr_t page_bytes = 4096;

// Whether the `size` bytes from `bytes` lie on the page of the first, and
// so may all be read wherever that one may.
inline bool on_one_page(const void* bytes, std::size_t size) {
  return reinterpret_cast<std::uintptr_t>(bytes) % page_bytes <= page_bytes - size;
}

// A shorter file is read. Timed on the line floor, whole process: below
// 256 KiB reading and mapping were alike within the noise (about 2 ms), from
// there mapping was faster (1 MiB of words: 4.9 ms against 6.7 ms). Files
// that report a made-up size (procfs 0, sysfs 4096) stay below it too.
inline constexpr std::size_t min_mapped_size = std::size_t{256} << 10;

struct Unmap {
  std::size_t length = 0;
  void operator()(void* pages) const noexcept;
};

// The input file mapped read-only, `bytes` from where it was to be read to its
// end. While any is held, a SIGBUS (the file shrank under the mapping) ends
// the process with a read error, status 2, instead of killing it.
struct MappedInput {
  std::unique_ptr<void, Unmap> pages;
  std::string_view bytes;
};

// Maps the rest of `in` when it is a regular file of at least min_mapped_size
// bytes from its position, and leaves that position at the end, as reading
// would. Otherwise, or when mapping fails, returns nothing mapped and `in`
// untouched: the caller reads it instead.
MappedInput map_input(std::FILE* in);

// When `stream` is a pipe, asks for a larger buffer, so that the processes
// at its two ends wake each other less often. Nothing changes if refused.
void widen_pipe(std::FILE* stream);

// Makes fresh memory resident in one call rather than by a fault a page as
// it is first written; the range need not be page-aligned.
void make_resident(char* bytes, std::size_t size);

// After EAGAIN on a non-blocking descriptor: waits until it is ready. False
// when the platform cannot wait, and the error stands.
bool wait_until_readable(int fd);
bool wait_until_writable(int fd);

}  // namespace mirrorsort
