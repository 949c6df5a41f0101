#pragma once

#include <cstdio>

#include "line_list.hpp"

namespace mirrorsort {

enum class Stream { input, output };

// A standard stream failed; `error` is the errno value it left.
struct StreamError {
  Stream stream;
  int error;
};

// Reads `in` from its current position to its end, and leaves it there.
// Every line feed ends a line; bytes after the last one form a final line.
// A large regular file is mapped rather than copied. Throws StreamError.
LineList read_lines(std::FILE* in);

// Writes each line followed by a line feed, and flushes. Throws StreamError.
void write_lines(const LineList& list, std::FILE* out);

// Closes `out`, where some failures (a full quota, a network file system)
// only show. Throws StreamError.
void close_output(std::FILE* out);

}  // namespace mirrorsort
