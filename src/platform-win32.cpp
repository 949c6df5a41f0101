// Windows reads its standard input through the C runtime, whose text mode is
// the contract there, and its pipes never report EAGAIN. The hints that
// speed reading on Linux are left out.
#include "platform.hpp"

namespace mirrorsort {

void Unmap::operator()(void*) const noexcept {}

MappedInput map_input(std::FILE*) { return {}; }

void widen_pipe(std::FILE*) {}

void make_resident(char*, std::size_t) {}

bool wait_until_readable(int) { return false; }

bool wait_until_writable(int) { return false; }

}  // namespace mirrorsort
