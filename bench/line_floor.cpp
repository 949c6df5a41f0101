// The cost every line filter pays: the same reading, line finding and writing
// as mirrorsort, with the lines written back in input order.
#include <cstdio>

#include "line_io.hpp"

int main() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  try {
    mirrorsort::write_lines(mirrorsort::read_lines(stdin), stdout);
    mirrorsort::close_output(stdout);
  } catch (...) {
    return 2;
  }
  return 0;
}
