// Feeds arbitrary bytes through the whole filter and stops at the first
// output that differs from the plain reference: in memory, or, built with
// MAPPED_ROAD, from a file large enough to be mapped. Two targets, so that
// the mapped road's larger files do not slow the other's runs.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "filter.hpp"
#include "platform.hpp"
#include "test_support.hpp"

namespace {

std::string filter(std::FILE* in) {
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

#ifndef MAPPED_ROAD
std::string filter_in_memory(const std::uint8_t* data, std::size_t size) {
  // Empty input still needs a buffer to stand on.
  static std::uint8_t nothing;
  return filter(fmemopen(size > 0 ? const_cast<std::uint8_t*>(data) : &nothing, size, "r"));
}

#else
// The input after a first line long enough that the file is mapped, read
// from an offset within its first two pages that the input's first bytes
// choose, so that lines fall at every place on a page.
std::string mapped_file_of(const std::string& input, off_t& offset) {
  const std::size_t chosen = input.size() < 2 ? 0
                                              : static_cast<unsigned char>(input[0]) * 256u +
                                                    static_cast<unsigned char>(input[1]);
  offset = static_cast<off_t>(chosen % 8192);
  return std::string(static_cast<std::size_t>(offset) + mirrorsort::min_mapped_size, 'm') + input;
}

std::string filter_mapped(const std::string& file, off_t offset) {
  const int fd = memfd_create("filter_fuzzer", MFD_CLOEXEC);
  if (fd < 0 || write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size()) ||
      lseek(fd, offset, SEEK_SET) != offset) {
    std::abort();
  }
  return filter(fdopen(fd, "r"));
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using mirrorsort::testing::reference_filter;
  const std::string input(reinterpret_cast<const char*>(data), size);
#ifdef MAPPED_ROAD
  off_t offset = 0;
  const std::string file = mapped_file_of(input, offset);
  const std::string_view read = std::string_view(file).substr(static_cast<std::size_t>(offset));
  if (filter_mapped(file, offset) != reference_filter(read)) std::abort();
#else
  if (filter_in_memory(data, size) != reference_filter(input)) std::abort();
#endif
  return 0;
}
