/*
 * Carries one LineList, holding the text its entries point into, through every phase.
 */
#include "filter.hpp"

#include "arrange.hpp"
#include "line_io.hpp"

namespace mirrorsort {

void run_filter(std::FILE* in, std::FILE* out) {
  LineList lines = read_lines(in, out);
  sort_lines(lines);
  arrange_lines(lines);
  write_lines(lines, out);
}

}  // namespace mirrorsort
