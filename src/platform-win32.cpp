// Windows reads its standard input through the C runtime, whose text mode is
// the contract there, and its pipes never report EAGAIN. The hints that
// speed reading on Linux are left out.
#include <sys/stat.h>
#include <unistd.h>

#include "platform.hpp"

namespace mirrorsort {

// In text mode the file's size bounds what reading gives: CR LF arrives as
// LF, and 0x1A ends it.
std::uintmax_t bytes_left_in_file(std::FILE* in) {
  const int fd = fileno(in);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  const auto position = lseek(fd, 0, SEEK_CUR);
  if (position < 0 || position >= info.st_size) return 0;
  return static_cast<std::uintmax_t>(info.st_size - position);
}

void Unmap::operator()(void*) const noexcept {}

MappedInput map_input(std::FILE*, std::FILE*) { return {}; }

InputChange input_change(const MappedInput&) { return InputChange::none; }

void widen_pipe(std::FILE*) {}

void make_resident(char*, std::size_t) {}

void prefer_large_pages(void*, std::size_t) {}

bool wait_until_readable(int) { return false; }

bool wait_until_writable(int) { return false; }

}  // namespace mirrorsort
