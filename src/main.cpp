#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "filter.hpp"
#include "line_io.hpp"

namespace {

constexpr int exit_ok = 0;
constexpr int exit_stream_error = 2;
constexpr int exit_out_of_memory = 3;  // the status the Windows runtime gives

// Only a reader that went away is not a failure: the rest of the output is
// simply not wanted. Any other lost output, a closed one included, is.
bool reader_gone(int error) {
#ifdef _WIN32
  // The Windows runtime reports a write to a pipe whose reader has gone as EINVAL.
  if (error == EINVAL) return true;
#endif
  return error == EPIPE || error == ECONNRESET;
}

int report_stream_error(const mirrorsort::StreamError& e) {
  const bool writing = e.stream == mirrorsort::Stream::output;
  if (writing && reader_gone(e.error)) return exit_ok;
  std::fprintf(stderr, "mirrorsort: %s: %s\n", writing ? "write error" : "read error",
               e.reason != nullptr ? e.reason : std::strerror(e.error));
  return exit_stream_error;
}

// Reports without needing memory, as throwing would (a process that ran out
// at startup may not have room for the exception). Ending here is sound:
// nothing is written to standard output while an allocation can still fail.
[[noreturn]] void report_out_of_memory() {
  static constexpr char message[] = "mirrorsort: out of memory\n";
  // The last word before _exit: a failure to write it has nobody to go to.
  [[maybe_unused]] const auto written = write(STDERR_FILENO, message, sizeof message - 1);
  _exit(exit_out_of_memory);
}

}  // namespace

int main() {
#ifdef SIGPIPE
  // A broken pipe must surface as EPIPE from the write, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
  // Past a file-size limit, likewise: EFBIG is reported as a write error.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  std::set_new_handler(report_out_of_memory);
  // write_lines gathers its own large blocks; a second buffer would only copy.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  try {
    mirrorsort::run_filter(stdin, stdout);
    mirrorsort::close_output(stdout);
  } catch (const mirrorsort::StreamError& e) {
    return report_stream_error(e);
  } catch (const std::bad_alloc&) {
    // A size past what the address space can hold fails without the handler.
    report_out_of_memory();
  } catch (const std::length_error&) {
    // A list longer than the address space can index is the same shortage.
    report_out_of_memory();
  }
  return exit_ok;
}
