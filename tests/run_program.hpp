#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace mirrorsort::testing {

enum class Input { pipe, file, closed, directory };
enum class Output { pipe, full_device, closed, reader_leaves_early };

struct Invocation {
  std::string input = {};
  Input input_kind = Input::pipe;
  Output output_kind = Output::pipe;
  std::vector<std::string> args = {};
  std::size_t address_space_limit = 0;  // bytes; 0 leaves it alone
};

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// Runs the built program once, feeding and collecting its streams.
Outcome run_mirrorsort(const Invocation& invocation);

}  // namespace mirrorsort::testing
