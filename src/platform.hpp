#pragma once

// What the C runtime does not offer and each platform does its own way:
// mapping the input file, and waiting on a descriptor that is not ready.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string_view>

namespace mirrorsort {

// A file shorter than this is read: copying it costs less than mapping it.
// Files that report no real size (procfs, sysfs: 0 or 4096) stay below it.
inline constexpr std::size_t min_mapped_size = std::size_t{1} << 20;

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

// After EAGAIN on a non-blocking descriptor: waits until it is ready. False
// when the platform cannot wait, and the error stands.
bool wait_until_readable(int fd);
bool wait_until_writable(int fd);

}  // namespace mirrorsort
