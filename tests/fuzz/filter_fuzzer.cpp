// Feeds arbitrary bytes through the whole filter, in memory, and stops at
// the first output that differs from the plain reference.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "filter.hpp"
#include "test_support.hpp"

namespace {

std::string filter_in_memory(const std::uint8_t* data, std::size_t size) {
  // Empty input still needs a buffer to stand on.
  static std::uint8_t nothing;
  std::FILE* in = fmemopen(size > 0 ? const_cast<std::uint8_t*>(data) : &nothing, size, "r");
  char* bytes = nullptr;
  std::size_t written = 0;
  std::FILE* out = open_memstream(&bytes, &written);
  if (in == nullptr || out == nullptr) std::abort();
  mirrorsort::run_filter(in, out);
  std::fclose(in);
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
