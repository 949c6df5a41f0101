#include "run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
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
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  return {ends[0], ends[1]};
}

std::string temporary_input(const std::string& bytes, off_t sparse_size) {
  char path[] = "/tmp/mirrorsort-input-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  if (ftruncate(fd, sparse_size) != 0) throw std::runtime_error("ftruncate failed");
  for (std::size_t done = 0; done < bytes.size();) {
    const auto put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) throw std::runtime_error("writing the input file failed");
    done += static_cast<std::size_t>(put);
  }
  close(fd);
  return path;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void become_program(const Invocation& how, int in, int out, int err, char** argv) {
  if (in >= 0)
    dup2(in, STDIN_FILENO);
  else
    close(STDIN_FILENO);
  if (out >= 0)
    dup2(out, STDOUT_FILENO);
  else
    close(STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  if (how.address_space_limit != 0) {
    const rlimit limit{how.address_space_limit, how.address_space_limit};
    setrlimit(RLIMIT_AS, &limit);
  }
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  execv(argv[0], argv);
  _exit(127);
}

int input_fd(const Invocation& how, const std::string& file, const Pipe& feed) {
  switch (how.input_kind) {
    case Input::pipe:
      return feed.read;
    case Input::file:
    case Input::huge_sparse_file:
      return open(file.c_str(), O_RDONLY | O_CLOEXEC);
    case Input::directory:
      return open("/", O_RDONLY | O_CLOEXEC);
    case Input::closed:
      return -1;
  }
  return -1;
}

int output_fd(const Invocation& how, const Pipe& collect) {
  switch (how.output_kind) {
    case Output::full_device:
      return open("/dev/full", O_WRONLY | O_CLOEXEC);
    case Output::closed:
      return -1;
    case Output::pipe:
    case Output::reader_leaves_early:
      return collect.write;
  }
  return -1;
}

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Feeds stdin and drains stdout and stderr together, so that no side can
// block the other whatever the sizes.
void pause_halfway(const Invocation& how, pid_t child, std::size_t before, std::size_t after) {
  const std::size_t half = how.input.size() / 2;
  if (!how.stop_while_reading || before > half || after <= half) return;
  kill(child, SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(child, SIGCONT);
}

void exchange(const Invocation& how, pid_t child, int feed, int collect, int errors,
              Outcome& outcome) {
  std::size_t fed = 0;
  if (feed >= 0) fcntl(feed, F_SETFL, O_NONBLOCK);
  while (feed >= 0 || collect >= 0 || errors >= 0) {
    pollfd fds[3] = {{feed, POLLOUT, 0}, {collect, POLLIN, 0}, {errors, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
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
      if (got <= 0 || (k == 1 && how.output_kind == Output::reader_leaves_early)) close_fd(fd);
    }
  }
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
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> words = program_command();
  words.insert(words.end(), how.args.begin(), how.args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const std::string file = how.input_kind == Input::file ? temporary_input(how.input, 0)
                           : how.input_kind == Input::huge_sparse_file
                               ? temporary_input("", off_t{5} << 30)
                               : "";
  Pipe feed = how.input_kind == Input::pipe ? make_pipe() : Pipe{};
  Pipe collect = make_pipe();
  Pipe errors = make_pipe();
  int in = input_fd(how, file, feed);
  int out = output_fd(how, collect);

  const pid_t child = fork();
  if (child == 0) become_program(how, in, out, errors.write, argv.data());
  if (how.input_kind != Input::pipe) close_fd(in);
  if (how.output_kind == Output::full_device) close_fd(out);
  close_fd(feed.read);
  close_fd(collect.write);
  close_fd(errors.write);
  if (!file.empty()) unlink(file.c_str());
  if (child < 0) throw std::runtime_error("fork failed");

  Outcome outcome;
  exchange(how, child, feed.write, collect.read, errors.read, outcome);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

}  // namespace mirrorsort::testing
