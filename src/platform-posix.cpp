#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

#ifdef __linux__
// Not all in linux/magic.h.
constexpr unsigned long configfs_magic = 0x62656570;
constexpr unsigned long fusectl_magic = 0x65735543;

// Filesystems whose files the kernel makes up on each read: their sizes say
// nothing of what reading gives, and mapping some of them (a device's
// memory) is not reading.
bool made_up_on_read(unsigned long type) {
  static constexpr unsigned long made_up[] = {
      PROC_SUPER_MAGIC,     SYSFS_MAGIC,         DEBUGFS_MAGIC,         TRACEFS_MAGIC,
      configfs_magic,       SECURITYFS_MAGIC,    SELINUX_MAGIC,         SMACK_MAGIC,
      CGROUP_SUPER_MAGIC,   CGROUP2_SUPER_MAGIC, RDTGROUP_SUPER_MAGIC,  BPF_FS_MAGIC,
      PSTOREFS_MAGIC,       EFIVARFS_MAGIC,      BINFMTFS_MAGIC,        AAFS_MAGIC,
      OPENPROM_SUPER_MAGIC, XENFS_SUPER_MAGIC,   USBDEVICE_SUPER_MAGIC, fusectl_magic,
      NSFS_MAGIC,           BINDERFS_SUPER_MAGIC};
  return std::find(std::begin(made_up), std::end(made_up), type) != std::end(made_up);
}
#endif

bool holds_real_file(int fd) {
#ifdef __linux__
  struct statfs where {};
  if (fstatfs(fd, &where) != 0) return false;
  return !made_up_on_read(static_cast<unsigned long>(where.f_type));
#else
  static_cast<void>(fd);
  return true;
#endif
}

// Where `in` is and where it ends, when it is a regular file with bytes
// left whose size is what reading it gives.
struct FileExtent {
  off_t position = 0;
  off_t size = 0;
  struct stat info {};
};

bool extent_of(std::FILE* in, FileExtent& extent) {
  const int fd = fileno(in);
  if (fd < 0 || fstat(fd, &extent.info) != 0 || !S_ISREG(extent.info.st_mode)) return false;
  if (!holds_real_file(fd)) return false;
  extent.position = ftello(in);
  extent.size = extent.info.st_size;
  return extent.position >= 0 && extent.position < extent.size;
}

std::int64_t modified_ns(const struct stat& info) {
  return std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
}

bool same_file(const struct stat& file, std::FILE* stream) {
  struct stat other {};
  const int fd = stream == nullptr ? -1 : fileno(stream);
  return fd >= 0 && fstat(fd, &other) == 0 && other.st_dev == file.st_dev &&
         other.st_ino == file.st_ino;
}

// The mappings alive, so that the fault handler can tell a fault on one of
// their pages from any other SIGBUS. A few at once are plenty: with none
// free the input is read.
struct LiveMapping {
  std::atomic<const char*> start{nullptr};
  std::atomic<std::size_t> length{0};
};
LiveMapping live[4];
struct sigaction sigbus_before {};
bool sigbus_blocked_before = false;

bool in_live_mapping(const void* address) {
  const auto* byte = static_cast<const char*>(address);
  for (const LiveMapping& mapping : live) {
    const char* start = mapping.start.load();
    if (start != nullptr && byte >= start && byte < start + mapping.length.load()) return true;
  }
  return false;
}

// Only async-signal-safe calls: fixed messages, sigaction, raise and _exit.
extern "C" void on_sigbus(int signal, siginfo_t* info, void*) {
  if (info->si_code == BUS_ADRERR && in_live_mapping(info->si_addr)) {
    static constexpr char before[] = "mirrorsort: read error: ";
    // The last words before _exit: a failure to write them has nobody to go to.
    [[maybe_unused]] auto written = write(STDERR_FILENO, before, sizeof before - 1);
    written = write(STDERR_FILENO, shrunk_input, sizeof shrunk_input - 1);
    written = write(STDERR_FILENO, "\n", 1);
    _exit(2);
  }
  // Not ours. One sent from outside (kill -BUS) to a process that ignored
  // or blocked it would have done nothing: nor does it here, and the handler
  // stays for a shrink to come. Any other meets the action the process had
  // before, as if there were no handler; a fault elsewhere comes back at
  // once and the kernel ends the process, as it would have.
  const bool sent = info->si_code <= 0;
  if (sent && (sigbus_before.sa_handler == SIG_IGN || sigbus_blocked_before)) return;
  sigaction(signal, &sigbus_before, nullptr);
  raise(signal);
}

// Blocks SIGBUS, or unblocks it; whether it was blocked before. The kernel
// forces a fault's SIGBUS through a blocked mask with the default action: a
// handler for it must not stay blocked.
bool block_sigbus(bool block) {
  sigset_t bus, before;
  sigemptyset(&bus);
  sigaddset(&bus, SIGBUS);
  pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &bus, &before);
  return sigismember(&before, SIGBUS) == 1;
}

std::size_t live_mappings() {
  return static_cast<std::size_t>(std::count_if(std::begin(live), std::end(live),
                                                [](auto& m) { return m.start.load() != nullptr; }));
}

bool watch_for_shrinking(const char* start, std::size_t length) {
  const auto free = std::find_if(std::begin(live), std::end(live),
                                 [](const LiveMapping& m) { return m.start.load() == nullptr; });
  if (free == std::end(live)) return false;
  if (live_mappings() == 0) {
    struct sigaction action {};
    action.sa_sigaction = on_sigbus;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &sigbus_before);
    sigbus_blocked_before = block_sigbus(false);
  }
  free->length = length;
  free->start = start;
  return true;
}

void stop_watching(const void* start) {
  for (LiveMapping& mapping : live) {
    if (mapping.start.load() == start) mapping.start = nullptr;
  }
  if (live_mappings() == 0) {
    sigaction(SIGBUS, &sigbus_before, nullptr);
    if (sigbus_blocked_before) block_sigbus(true);
  }
}

// Gives `advice` for the pages of `page` bytes that lie whole within the
// `size` bytes from `bytes`.
[[maybe_unused]] void advise_whole_pages(void* bytes, std::size_t size, std::uintptr_t page,
                                         int advice) {
  const auto from = reinterpret_cast<std::uintptr_t>(bytes);
  const std::uintptr_t start = (from + page - 1) / page * page, end = (from + size) / page * page;
  if (start < end) madvise(reinterpret_cast<void*>(start), end - start, advice);
}

bool wait_for(int fd, short events) {
  pollfd ready{fd, events, 0};
  for (;;) {
    if (poll(&ready, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::uintmax_t bytes_left_in_file(std::FILE* in) {
  FileExtent extent;
  if (!extent_of(in, extent)) return 0;
  return static_cast<std::uintmax_t>(extent.size - extent.position);
}

void Unmap::operator()(void* pages) const noexcept {
  stop_watching(pages);
  munmap(pages, length);
  close(file);
}

MappedInput map_input(std::FILE* in, std::FILE* out) {
  FileExtent extent;
  if (!extent_of(in, extent) || same_file(extent.info, out)) return {};
  const auto left = static_cast<std::uintmax_t>(extent.size - extent.position);
  // The mapping starts on the page boundary at or below the position.
  const off_t start = extent.position - extent.position % sysconf(_SC_PAGESIZE);
  const auto length = static_cast<std::uintmax_t>(extent.size - start);
  if (left < min_mapped_size || length > SIZE_MAX) return {};
  // Its own descriptor, to see the file's size when the output is done
  // whatever the caller does with `in`; above the standard ones, so that it
  // never takes the place of a closed output, which would then write here.
  const int file = fcntl(fileno(in), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (file < 0) return {};
  // Populating the page table up front measured fastest; MADV_SEQUENTIAL and
  // MADV_WILLNEED did no better, alone or with it: the file is mostly in the
  // page cache, and the sort reads its lines in no order.
  void* pages = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | populated, file, start);
  if (pages == MAP_FAILED) {
    close(file);
    return {};
  }
  if (!watch_for_shrinking(static_cast<const char*>(pages), length)) {
    munmap(pages, length);
    close(file);
    return {};
  }
  MappedInput mapped{{pages, Unmap{length, file}},
                     {},
                     static_cast<std::uintmax_t>(extent.size),
                     modified_ns(extent.info)};
  mapped.bytes = {static_cast<const char*>(pages) + (extent.position - start), left};
  if (fseeko(in, extent.size, SEEK_SET) != 0) return {};
  return mapped;
}

InputChange input_change(const MappedInput& mapped) {
  struct stat info {};
  if (!mapped.pages || fstat(mapped.pages.get_deleter().file, &info) != 0) return InputChange::none;
  const auto size = static_cast<std::uintmax_t>(info.st_size);
  if (size < mapped.file_size) return InputChange::shrank;
  // Longer, it was appended to, past the bytes mapped.
  if (size == mapped.file_size && modified_ns(info) != mapped.modified_ns) {
    return InputChange::rewritten;
  }
  return InputChange::none;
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
  advise_whole_pages(bytes, size, static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)),
                     MADV_POPULATE_WRITE);
#else
  static_cast<void>(bytes);
  static_cast<void>(size);
#endif
}

void prefer_large_pages(void* bytes, std::size_t size) {
#ifdef MADV_HUGEPAGE
  // The large page of x86-64 and of arm64 with small pages of 4 KiB.
  constexpr std::uintptr_t large_page = std::uintptr_t{2} << 20;
  advise_whole_pages(bytes, size, large_page, MADV_HUGEPAGE);
#else
  static_cast<void>(bytes);
  static_cast<void>(size);
#endif
}

bool wait_until_readable(int fd) { return wait_for(fd, POLLIN); }

bool wait_until_writable(int fd) { return wait_for(fd, POLLOUT); }

}  // namespace mirrorsort
