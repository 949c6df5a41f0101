#pragma once

// Lines that each end where a readable page meets one that cannot be read,
// or begin where one ends: a load or copy that reads outside a line's page
// faults here, where a readable page beside the line would hide it.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mirrorsort::testing {

struct GuardedLines {
  // The system's own: mprotect works in whole pages, 16 or 64 KiB on some kernels.
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  char* pages = nullptr;
  std::size_t length = 0;
  std::vector<std::string_view> lines;

  enum class Guard { after, before };

  // Each line at most a page long, the unreadable page after it or before.
  explicit GuardedLines(const std::vector<std::string>& texts, Guard where = Guard::after)
      : length(2 * texts.size() * page) {
    void* mapped =
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::runtime_error("mmap failed");
    pages = static_cast<char*>(mapped);
    for (std::size_t k = 0; k < texts.size(); ++k) {
      char* guard = pages + (2 * k + (where == Guard::after ? 1 : 0)) * page;
      char* start = where == Guard::after ? guard - texts[k].size() : guard + page;
      std::copy(texts[k].begin(), texts[k].end(), start);
      lines.emplace_back(start, texts[k].size());
      if (mprotect(guard, page, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    }
  }
  GuardedLines(const GuardedLines&) = delete;
  GuardedLines& operator=(const GuardedLines&) = delete;
  ~GuardedLines() { munmap(pages, length); }
};

}  // namespace mirrorsort::testing
