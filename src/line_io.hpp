#pragma once

#include <cstdio>

#include "line_list.hpp"

namespace mirrorsort {

enum class Stream { input, output };

// A standard stream failed; `error` is the errno value it left, unless
// `reason` says what went wrong instead.
struct StreamError {
  Stream stream;
  int error;
  const char* reason = nullptr;
};

// Reads `in` from its current position to its end, and leaves it there.
// Every line feed ends a line; bytes after the last one form a final line.
// A large regular file is mapped rather than copied, unless it is also `out`,
// the output the lines will be written to. Throws StreamError.
LineList read_lines(std::FILE* in, std::FILE* out = nullptr);

// Writes each line followed by a line feed, and flushes. Throws StreamError,
// for the input too when a mapped input file shrank before all its lines
// were written.
void write_lines(const LineList& list, std::FILE* out);

// Closes `out`, where some failures (a full quota, a network file system)
// only show. Throws StreamError.
void close_output(std::FILE* out);

}  // namespace mirrorsort
