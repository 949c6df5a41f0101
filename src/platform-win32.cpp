// Windows reads its standard input through the C runtime, whose text mode is
// the contract there, and its pipes never report EAGAIN.
#include "platform.hpp"

namespace mirrorsort {

void Unmap::operator()(void*) const noexcept {}

MappedInput map_input(std::FILE*) { return {}; }

bool wait_until_readable(int) { return false; }

bool wait_until_writable(int) { return false; }

}  // namespace mirrorsort
