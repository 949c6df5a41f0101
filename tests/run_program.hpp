#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace mirrorsort::testing {

// huge_sparse_file: 5 GiB of NUL bytes that take no room on disk.
// read_write_file: a regular file open for reading and writing, as `0<>`
// opens it. nonblocking_pipe: a pipe whose end the program holds is set
// O_NONBLOCK.
enum class Input {
  pipe,
  nonblocking_pipe,
  file,
  read_write_file,
  huge_sparse_file,
  closed,
  directory
};
// read_only_file: a regular file opened for reading only; file: a fresh
// regular file, whose bytes are not collected; reader_resets: a TCP
// connection whose reader resets it after the first bytes; onto_input and
// appended_to_input: the input file itself, as `1<>` and `>>` open it,
// whose bytes are collected once the program has ended.
enum class Output {
  pipe,
  nonblocking_pipe,
  full_device,
  closed,
  read_only_file,
  file,
  reader_leaves_early,
  reader_resets,
  onto_input,
  appended_to_input
};

struct Invocation {
  std::string input = {};
  Input input_kind = Input::pipe;
  Output output_kind = Output::pipe;
  std::vector<std::string> args = {};
  // Limits for the program's process, in bytes; 0 leaves one alone.
  std::size_t address_space_limit = 0;
  std::size_t data_limit = 0;
  std::size_t file_size_limit = 0;
  // Where in an input file the program starts to read.
  off_t input_offset = 0;
  // Once the program has mapped its input file: stops it, truncates the file
  // to this size, and lets it go on.
  std::optional<off_t> shrink_input_to = {};
  // Once the program's output pipe is full, so that it waits in a write:
  // truncates the input file to this size, then reads the output.
  std::optional<off_t> shrink_input_while_writing = {};
  // Once the program's output pipe is full: writes back the bytes that
  // shrink_input_to took, so that the file is whole again when it ends.
  bool restore_input_while_writing = false;
  // Once the program's output pipe is full: appends these bytes to the input
  // file.
  std::string appended_while_writing = {};
  // Sends this signal from outside once the program has mapped its input,
  // before any shrink.
  int signal_once_mapped = 0;
  // A signal the program inherits as ignored, and one it inherits blocked,
  // as a parent may leave them across exec.
  int ignored_signal = 0;
  int blocked_signal = 0;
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
  off_t input_offset_after = -1;  // of an input file, once the program has ended
  std::string input_file_after;   // its bytes then, for output onto it
};

// Runs the built program once, feeding and collecting its streams: the
// native build, or the Windows build under Wine when MIRRORSORT_WINE_EXE
// names one.
Outcome run_mirrorsort(const Invocation& invocation);

bool testing_windows_build();

}  // namespace mirrorsort::testing
