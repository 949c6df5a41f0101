#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace mirrorsort::testing {

// huge_sparse_file: 5 GiB of NUL bytes that take no room on disk.
enum class Input { pipe, file, huge_sparse_file, closed, directory };
enum class Output { pipe, full_device, closed, reader_leaves_early };

struct Invocation {
  std::string input = {};
  Input input_kind = Input::pipe;
  Output output_kind = Output::pipe;
  std::vector<std::string> args = {};
  std::size_t address_space_limit = 0;  // bytes; 0 leaves it alone
  // Feeding a pipe: at most this many bytes a write (0: as many as fit),
  // with a pause after each.
  std::size_t feed_chunk = 0;
  std::chrono::milliseconds feed_pause{0};
  // Stops the program with SIGSTOP halfway through its input, then goes on.
  bool stop_while_reading = false;
};

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// Runs the built program once, feeding and collecting its streams: the
// native build, or the Windows build under Wine when MIRRORSORT_WINE_EXE
// names one.
Outcome run_mirrorsort(const Invocation& invocation);

bool testing_windows_build();

}  // namespace mirrorsort::testing
