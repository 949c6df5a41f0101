#include <fcntl.h>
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

#ifdef MAP_POPULATE
constexpr int populated = MAP_POPULATE;
#else
constexpr int populated = 0;
#endif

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
  // Populating the page table up front measured fastest; MADV_SEQUENTIAL and
  // MADV_WILLNEED did no better, alone or with it: the file is mostly in the
  // page cache, and the sort reads its lines in no order.
  void* pages = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | populated, fd, start);
  if (pages == MAP_FAILED) return {};
  watch_for_shrinking();
  MappedInput mapped{{pages, Unmap{length}}, {}};
  mapped.bytes = {static_cast<const char*>(pages) + (position - start), left};
  if (fseeko(in, info.st_size, SEEK_SET) != 0) return {};
  return mapped;
}

void widen_pipe(std::FILE* stream) {
#ifdef F_SETPIPE_SZ
  // The most an unprivileged process may ask for by default. Through 64 KiB
  // pipes, 600 MB of input woke reader and writer 8 000 times: 1.1 s of
  // reading against 0.5 s.
  constexpr int wide_pipe = 1 << 20;
  struct stat info {};
  const int fd = fileno(stream);
  if (fd >= 0 && fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode))
    fcntl(fd, F_SETPIPE_SZ, wide_pipe);
#else
  static_cast<void>(stream);
#endif
}

void make_resident(char* bytes, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = (reinterpret_cast<std::uintptr_t>(bytes) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(bytes) + size) / page * page;
  if (start < end) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
  static_cast<void>(bytes);
  static_cast<void>(size);
#endif
}

bool wait_until_readable(int fd) { return wait_for(fd, POLLIN); }

bool wait_until_writable(int fd) { return wait_for(fd, POLLOUT); }

}  // namespace mirrorsort
