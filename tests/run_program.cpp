/*
 * Starts one child process with its standard streams joined to pipes, files, a socket or nothing,
 * and reports its exit status, its output and the state of its input file. Descriptors and
 * temporary files are made before the fork; afterwards the parent closes the child's ends, or it
 * would not see end of file. Steps that disturb the input file run next, while nobody drains the
 * output pipe, because some of them tell from its fill level that the program waits in a write.
 * Feeding and draining follow, then the wait for the child.
 */
#include "run_program.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace mirrorsort::testing {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe make_pipe() {
  int ends[2];
  // Close-on-exec leaves the program with just the copies that dup2 makes. If it inherited the
  // write end of its own stdin, it would wait forever for end of file.
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  return {ends[0], ends[1]};
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A loopback TCP connection with small buffers, so that a writer blocks
// early and sees the reset of its reader.
Pipe make_connection() {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int small = 4096;
  // The accepted socket inherits its receive buffer from the listener, so the size is set here,
  // before listen.
  setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  setsockopt(client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  if (bind(listener, generic, sizeof address) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, generic, &length) != 0 || connect(client, generic, length) != 0) {
    throw std::runtime_error("loopback connection failed");
  }
  const int server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  if (server < 0) throw std::runtime_error("accept failed");
  return {server, client};
}

// Sends nothing by itself: lingering with a timeout of zero makes the next close send a reset
// instead of an orderly end.
void reset_connection(int fd) {
  const linger abort_on_close{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
}

std::string temporary_file_with(const std::string& bytes, off_t sparse_size) {
  char path[] = "/tmp/mirrorsort-input-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  // This sets the length without moving the write position, so the bytes still go in from offset
  // 0.
  if (ftruncate(fd, sparse_size) != 0) throw std::runtime_error("ftruncate failed");
  for (std::size_t done = 0; done < bytes.size();) {
    const auto put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) throw std::runtime_error("writing the input file failed");
    done += static_cast<std::size_t>(put);
  }
  close(fd);
  return path;
}

void limit(int resource, std::size_t bytes) {
  if (bytes == 0) return;
  const rlimit to{bytes, bytes};
  setrlimit(resource, &to);
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void become_program(const Invocation& how, int in, int out, int err, char** argv) {
  // A negative descriptor stands for a closed stream. The copies made by dup2 do not carry
  // close-on-exec, so they outlive the exec.
  if (in >= 0)
    dup2(in, STDIN_FILENO);
  else
    close(STDIN_FILENO);
  if (out >= 0)
    dup2(out, STDOUT_FILENO);
  else
    close(STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  // Resource limits, ignored signals and the blocked mask survive exec, so what is set from here
  // on applies to the program itself.
  limit(RLIMIT_AS, how.address_space_limit);
  limit(RLIMIT_DATA, how.data_limit);
  limit(RLIMIT_FSIZE, how.file_size_limit);
  if (how.ignored_signal != 0) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(how.ignored_signal, &ignore, nullptr);
  }
  if (how.blocked_signal != 0) {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, how.blocked_signal);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
  }
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  execv(argv[0], argv);
  // Reached when execv fails. _exit skips the exit handlers and stdio buffers copied from the
  // parent; the 127 reaches the caller as Outcome::status.
  _exit(127);
}

bool from_file(const Invocation& how) {
  return how.input_kind == Input::file || how.input_kind == Input::read_write_file ||
         how.input_kind == Input::huge_sparse_file;
}

bool from_pipe(const Invocation& how) {
  return how.input_kind == Input::pipe || how.input_kind == Input::nonblocking_pipe;
}

int input_fd(const Invocation& how, const std::string& file, const Pipe& feed) {
  switch (how.input_kind) {
    case Input::pipe:
    case Input::nonblocking_pipe:
      return feed.read;
    case Input::file:
    case Input::read_write_file:
    case Input::huge_sparse_file: {
      const int mode = how.input_kind == Input::read_write_file ? O_RDWR : O_RDONLY;
      const int fd = open(file.c_str(), mode | O_CLOEXEC);
      lseek(fd, how.input_offset, SEEK_SET);
      return fd;
    }
    case Input::directory:
      return open("/", O_RDONLY | O_CLOEXEC);
    case Input::closed:
      return -1;
  }
  return -1;
}

// The two kinds that write onto the input open it anew, so output has a position separate from the
// input's. Without O_TRUNC the input is still there when the program starts.
int output_fd(const Invocation& how, const std::string& file, const std::string& input_file,
              const Pipe& collect) {
  switch (how.output_kind) {
    case Output::onto_input:
      return open(input_file.c_str(), O_RDWR | O_CLOEXEC);
    case Output::appended_to_input:
      return open(input_file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    case Output::full_device:
      return open("/dev/full", O_WRONLY | O_CLOEXEC);
    case Output::read_only_file:
      return open(file.c_str(), O_RDONLY | O_CLOEXEC);
    case Output::file:
      return open(file.c_str(), O_WRONLY | O_CLOEXEC);
    case Output::closed:
      return -1;
    case Output::pipe:
    case Output::nonblocking_pipe:
    case Output::reader_leaves_early:
    case Output::reader_resets:
      return collect.write;
  }
  return -1;
}

// The -1 left behind makes a second call do nothing, and makes poll skip the entry in exchange.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Feeds stdin and drains stdout and stderr together, so that no side can
// block the other whatever the sizes.
void pause_halfway(const Invocation& how, pid_t child, std::size_t before, std::size_t after) {
  // Picks out the one write that carries the input past its middle. With 100 bytes, half is 50: a
  // write from 40 to 60 stops the child, one from 40 to 50 does not, nor does one that starts at
  // 60.
  const std::size_t half = how.input.size() / 2;
  if (!how.stop_while_reading || before > half || after <= half) return;
  kill(child, SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(child, SIGCONT);
}

bool reader_leaves(const Invocation& how) {
  return how.output_kind == Output::reader_leaves_early || how.output_kind == Output::reader_resets;
}

// Takes over the three descriptors and returns once all are closed, which may be before the
// program has ended.
void exchange(const Invocation& how, pid_t child, int feed, int collect, int errors,
              Outcome& outcome) {
  std::size_t fed = 0;
  // poll promises room for some bytes, not for all that are left. A blocking write could wait for
  // the rest while the program waits for its output to be drained, and both would hang.
  if (feed >= 0) fcntl(feed, F_SETFL, O_NONBLOCK);
  while (feed >= 0 || collect >= 0 || errors >= 0) {
    pollfd fds[3] = {{feed, POLLOUT, 0}, {collect, POLLIN, 0}, {errors, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    // Errors count too: when the program has closed its stdin, the write fails with EPIPE and the
    // feed is closed. Empty input writes 0 bytes and closes the feed at once, so the program sees
    // end of file.
    if (fds[0].revents != 0) {
      const std::size_t left = how.input.size() - fed;
      const auto put = write(feed, how.input.data() + fed,
                             how.feed_chunk == 0 ? left : std::min(left, how.feed_chunk));
      if (put > 0) {
        pause_halfway(how, child, fed, fed + static_cast<std::size_t>(put));
        fed += static_cast<std::size_t>(put);
        std::this_thread::sleep_for(how.feed_pause);
      }
      if ((put < 0 && errno != EAGAIN) || fed == how.input.size()) close_fd(feed);
    }
    char chunk[65536];
    for (int k : {1, 2}) {
      if (fds[k].revents == 0) continue;
      int& fd = k == 1 ? collect : errors;
      std::string& sink = k == 1 ? outcome.out : outcome.err;
      const auto got = read(fd, chunk, sizeof chunk);
      if (got > 0) sink.append(chunk, static_cast<std::size_t>(got));
      // Has to come before the close below, which is what sends the reset.
      if (k == 1 && got > 0 && how.output_kind == Output::reader_resets) reset_connection(fd);
      if (got <= 0 || (k == 1 && reader_leaves(how))) close_fd(fd);
    }
  }
}

bool maps_file(pid_t child, const std::string& file) {
  std::ifstream maps("/proc/" + std::to_string(child) + "/maps");
  const std::string text{std::istreambuf_iterator<char>(maps), {}};
  return text.find(file) != std::string::npos;
}

template <typename Done>
void wait_until(Done done, const char* what) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) throw std::runtime_error(what);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Waits until the program has mapped its input, and shrinks the file under
// it while it is stopped.
void shrink_once_mapped(pid_t child, const std::string& file, off_t size) {
  wait_until([&] { return maps_file(child, file); }, "never mapped");
  kill(child, SIGSTOP);
  int status = 0;
  // kill does not wait for the stop to take effect. WUNTRACED makes this call return once the
  // child has stopped, so the file does not shrink while it runs.
  waitpid(child, &status, WUNTRACED);
  if (truncate(file.c_str(), size) != 0) throw std::runtime_error("truncate failed");
  kill(child, SIGCONT);
}

// Waits until the pipe the program writes to holds more than half its
// capacity and has stopped filling, so that the program waits in a write
// (its output is larger than the pipe).
void wait_until_writing(int collect) {
  // Kept across polls: two readings 50 ms apart must agree. With a capacity of 65536, more than
  // 32768 bytes must be queued; the full capacity is not asked for, since partly used pages can
  // fill the pipe with fewer bytes.
  int queued = 0;
  wait_until(
      [&] {
        const int before = queued;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return ioctl(collect, FIONREAD, &queued) == 0 && queued == before &&
               queued > fcntl(collect, F_GETPIPE_SZ) / 2;
      },
      "the output pipe never filled");
}

// Writes the input's bytes from `from` on back into its file.
void restore_file(const std::string& file, const std::string& input, off_t from) {
  const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
  // from must not exceed the input's size, as the subtraction below is unsigned. With 100 bytes
  // and from 40, the last 60 are written at offset 40.
  const auto start = static_cast<std::size_t>(from);
  const auto left = input.size() - start;
  const bool whole =
      fd >= 0 && pwrite(fd, input.data() + start, left, from) == static_cast<ssize_t>(left);
  if (fd >= 0) close(fd);
  if (!whole) throw std::runtime_error("restoring the input file failed");
}

void append_to(const std::string& file, const std::string& bytes) {
  const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  const bool whole =
      fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (fd >= 0) close(fd);
  if (!whole) throw std::runtime_error("appending to the input file failed");
}

std::string file_contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

const char* wine_exe() { return std::getenv("MIRRORSORT_WINE_EXE"); }

std::vector<std::string> program_command() {
  if (!testing_windows_build()) return {MIRRORSORT_PATH};
  // With only the 64-bit loader, Wine runs a 32-bit exe as a silent no-op.
  if (access("/usr/lib/wine/wine", X_OK) != 0) throw std::runtime_error("no 32-bit Wine loader");
  return {"/usr/bin/wine", wine_exe()};
}

}  // namespace

bool testing_windows_build() { return wine_exe() != nullptr && *wine_exe() != '\0'; }

Outcome run_mirrorsort(const Invocation& how) {
  // Makes a write to a program that has closed its stdin return EPIPE to exchange instead of
  // killing the test process.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> words = program_command();
  words.insert(words.end(), how.args.begin(), how.args.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must stay unchanged until the exec.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const bool plain_file = how.input_kind == Input::file || how.input_kind == Input::read_write_file;
  const std::string file = plain_file ? temporary_file_with(how.input, 0)
                           : how.input_kind == Input::huge_sparse_file
                               ? temporary_file_with("", off_t{5} << 30)
                               : "";
  const bool to_file = how.output_kind == Output::read_only_file || how.output_kind == Output::file;
  const std::string output_file = to_file ? temporary_file_with("", 0) : "";
  Pipe feed = from_pipe(how) ? make_pipe() : Pipe{};
  // Made even when output goes elsewhere; exchange then just reads end of file from it.
  Pipe collect = how.output_kind == Output::reader_resets ? make_connection() : make_pipe();
  Pipe errors = make_pipe();
  if (how.input_kind == Input::nonblocking_pipe) set_nonblocking(feed.read);
  if (how.output_kind == Output::nonblocking_pipe) set_nonblocking(collect.write);
  int in = input_fd(how, file, feed);
  int out = output_fd(how, output_file, file, collect);

  const pid_t child = fork();
  if (child == 0) become_program(how, in, out, errors.write, argv.data());
  // For the pipe kinds out is the same number as collect.write, and closing it here too would
  // close it twice.
  if (out != collect.write) close_fd(out);
  close_fd(feed.read);
  close_fd(collect.write);
  close_fd(errors.write);
  // The child's open descriptor keeps the output file alive without its name. The input file keeps
  // its name, since the steps below find it by path.
  if (!output_file.empty()) unlink(output_file.c_str());
  if (child < 0) throw std::runtime_error("fork failed");
  if (how.signal_once_mapped != 0) {
    wait_until([&] { return maps_file(child, file); }, "never mapped");
    kill(child, how.signal_once_mapped);
  }
  if (how.shrink_input_to) shrink_once_mapped(child, file, *how.shrink_input_to);
  if (how.shrink_input_while_writing) {
    wait_until_writing(collect.read);
    if (truncate(file.c_str(), *how.shrink_input_while_writing) != 0) {
      throw std::runtime_error("truncate failed");
    }
  }
  if (how.restore_input_while_writing) {
    wait_until_writing(collect.read);
    restore_file(file, how.input, how.shrink_input_to.value_or(0));
  }
  if (!how.appended_while_writing.empty()) {
    wait_until_writing(collect.read);
    append_to(file, how.appended_while_writing);
  }

  Outcome outcome;
  exchange(how, child, feed.write, collect.read, errors.read, outcome);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A program killed by signal 9 gives 137.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The program shares the descriptor's position: where it left it.
  if (from_file(how)) outcome.input_offset_after = lseek(in, 0, SEEK_CUR);
  // For a pipe, in holds the number of feed.read, which is already closed.
  if (!from_pipe(how)) close_fd(in);
  if (how.output_kind == Output::onto_input || how.output_kind == Output::appended_to_input) {
    outcome.input_file_after = file_contents(file);
  }
  if (!file.empty()) unlink(file.c_str());
  return outcome;
}

}  // namespace mirrorsort::testing
