#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

#include "platform.hpp"

#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace mirrorsort {
namespace {

// Files whose contents the kernel makes up on each read: their size says
// nothing, and mapping some of them (a device's memory) is not reading.
bool holds_real_file(int fd) {
#ifdef __linux__
  struct statfs where {};
  if (fstatfs(fd, &where) != 0) return false;
  return where.f_type != PROC_SUPER_MAGIC && where.f_type != SYSFS_MAGIC;
#else
  static_cast<void>(fd);
  return true;
#endif
}

// The signal a mapped file raises when a page it no longer has is touched.
// Only async-signal-safe calls: a fixed message and _exit.
extern "C" void report_shrunk_input(int) {
  static constexpr char message[] = "mirrorsort: read error: input file shrank while being read\n";
  static_cast<void>(write(STDERR_FILENO, message, sizeof message - 1));
  _exit(2);
}

// Mappings alive, and the action SIGBUS had before the first of them.
std::size_t live_mappings = 0;
struct sigaction sigbus_before {};

void watch_for_shrinking() {
  if (live_mappings++ > 0) return;
  struct sigaction action {};
  action.sa_handler = report_shrunk_input;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &sigbus_before);
}

void stop_watching() {
  if (--live_mappings == 0) sigaction(SIGBUS, &sigbus_before, nullptr);
}

bool wait_for(int fd, short events) {
  pollfd ready{fd, events, 0};
  for (;;) {
    if (poll(&ready, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

void Unmap::operator()(void* pages) const noexcept {
  munmap(pages, length);
  stop_watching();
}

MappedInput map_input(std::FILE* in) {
  const int fd = fileno(in);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !holds_real_file(fd)) return {};
  const off_t position = ftello(in);
  if (position < 0 || position >= info.st_size) return {};
  const auto left = static_cast<std::uintmax_t>(info.st_size - position);
  // The mapping starts on the page boundary at or below the position.
  const off_t start = position - position % sysconf(_SC_PAGESIZE);
  const auto length = static_cast<std::uintmax_t>(info.st_size - start);
  if (left < min_mapped_size || length > SIZE_MAX) return {};
  void* pages = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, start);
  if (pages == MAP_FAILED) return {};
  watch_for_shrinking();
  MappedInput mapped{{pages, Unmap{length}}, {}};
  mapped.bytes = {static_cast<const char*>(pages) + (position - start), left};
  if (fseeko(in, info.st_size, SEEK_SET) != 0) return {};
  return mapped;
}

bool wait_until_readable(int fd) { return wait_for(fd, POLLIN); }

bool wait_until_writable(int fd) { return wait_for(fd, POLLOUT); }

}  // namespace mirrorsort
