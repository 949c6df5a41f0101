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

// Bytes from `in`'s position to its end when it is a regular file whose size
// is what reading it gives, else 0.
std::uintmax_t bytes_left_in_file(std::FILE* in);

// Unmaps the input and closes the descriptor it keeps to see the file's size.
struct Unmap {
  std::size_t length = 0;
  int file = -1;
  void operator()(void* pages) const noexcept;
};

// Why a run ends when the mapped input file lost bytes under it, or had
// them rewritten.
inline constexpr char shrunk_input[] = "input file shrank while being read";
inline constexpr char rewritten_input[] = "input file changed while being read";

// The input file mapped read-only, `bytes` from where it was to be read to its
// end, `file_size` and `modified_ns` its size and modification time then.
// While any is held, a fault on one of its pages (the file shrank under it)
// ends the process with a read error, status 2, instead of killing it.
struct MappedInput {
  std::unique_ptr<void, Unmap> pages;
  std::string_view bytes;
  std::uintmax_t file_size = 0;
  std::int64_t modified_ns = 0;
};

// Maps the rest of `in` when it is a regular file of at least min_mapped_size
// bytes from its position, and leaves that position at the end, as reading
// would. Otherwise, or when `out` is the same file (writing would change the
// bytes still to be written), or when mapping fails, returns nothing mapped
// and `in` untouched: the caller reads it instead.
MappedInput map_input(std::FILE* in, std::FILE* out);

// How the mapped file has changed since it was mapped, as far as its mapped
// bytes go: shorter (its lost bytes read as zeros within their last page,
// and fault beyond it), or as long but written since (a shrink undone, or
// bytes rewritten in place). Bytes appended are not mapped and change
// nothing.
enum class InputChange { none, shrank, rewritten };
InputChange input_change(const MappedInput& mapped);

// When `stream` is a pipe, asks for a larger buffer, so that the processes
// at its two ends wake each other less often. Nothing changes if refused.
void widen_pipe(std::FILE* stream);

// Makes fresh memory resident in one call rather than by a fault a page as
// it is first written; the range need not be page-aligned.
void make_resident(char* bytes, std::size_t size);

// Asks that the pages of the `size` bytes from `bytes`, not yet written, come
// as large pages where the system offers them (Linux's transparent huge
// pages), only whole ones within the range: the sort's moves scatter over
// its keys and scratch space, a translation a small page. Nothing changes
// if refused.
void prefer_large_pages(void* bytes, std::size_t size);

// After EAGAIN on a non-blocking descriptor: waits until it is ready. False
// when the platform cannot wait, and the error stands.
bool wait_until_readable(int fd);
bool wait_until_writable(int fd);

}  // namespace mirrorsort
