// Feeds arbitrary bytes through the whole filter, in memory, and stops at
// the first output that differs from the plain reference.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "arrange.hpp"
#include "line_io.hpp"
#include "test_support.hpp"

namespace {

std::string filter_in_memory(const std::uint8_t* data, std::size_t size) {
  mirrorsort::LineList lines;
  if (size > 0) {
    std::FILE* in = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    if (in == nullptr) std::abort();
    lines = mirrorsort::read_lines(in);
    std::fclose(in);
  }
  mirrorsort::sort_lines(lines);
  const mirrorsort::LineList arranged = mirrorsort::arrange_lines(lines);
  char* bytes = nullptr;
  std::size_t written = 0;
  std::FILE* out = open_memstream(&bytes, &written);
  if (out == nullptr) std::abort();
  mirrorsort::write_lines(arranged, out);
  std::fclose(out);
  std::string output(bytes, written);
  std::free(bytes);
  return output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (filter_in_memory(data, size) != mirrorsort::testing::reference_filter(input)) std::abort();
  return 0;
}
