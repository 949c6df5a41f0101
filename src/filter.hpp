#pragma once

#include <cstdio>

namespace mirrorsort {

// The whole filter, the one road the program, its tests and its fuzzer take:
// reads `in` to its end, sorts, arranges and writes the lines to `out`.
// Throws StreamError; memory runs out as operator new does.
void run_filter(std::FILE* in, std::FILE* out);

}  // namespace mirrorsort
