#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "arrange.hpp"
#include "line_io.hpp"

namespace {

constexpr int exit_ok = 0;
constexpr int exit_stream_error = 2;
constexpr int exit_out_of_memory = 3;  // the status the Windows runtime gives

// A reader that went away or an output closed on purpose is not a failure:
// the rest of the output is simply not wanted.
bool output_gone(int error) {
#ifdef _WIN32
  // The Windows runtime reports a write to a pipe whose reader has gone as EINVAL.
  if (error == EINVAL) return true;
#endif
  return error == EPIPE || error == EBADF;
}

int report_stream_error(const mirrorsort::StreamError& e) {
  const bool writing = e.stream == mirrorsort::Stream::output;
  if (writing && output_gone(e.error)) return exit_ok;
  std::fprintf(stderr, "mirrorsort: %s: %s\n", writing ? "write error" : "read error",
               std::strerror(e.error));
  return exit_stream_error;
}

int report_out_of_memory() {
  std::fputs("mirrorsort: out of memory\n", stderr);
  return exit_out_of_memory;
}

void run() {
  mirrorsort::LineList lines = mirrorsort::read_lines(stdin);
  mirrorsort::sort_lines(lines);
  const mirrorsort::LineList arranged = mirrorsort::arrange_lines(lines);
  mirrorsort::write_lines(arranged, stdout);
}

}  // namespace

int main() {
#ifdef SIGPIPE
  // A broken pipe must surface as EPIPE from the write, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  // write_lines gathers its own large blocks; a second buffer would only copy.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  try {
    run();
  } catch (const mirrorsort::StreamError& e) {
    return report_stream_error(e);
  } catch (const std::bad_alloc&) {
    return report_out_of_memory();
  } catch (const std::length_error&) {
    // A list longer than the address space can index is the same shortage.
    return report_out_of_memory();
  }
  return exit_ok;
}
