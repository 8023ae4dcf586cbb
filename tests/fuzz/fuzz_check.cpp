/*
 * Prints the failed condition and its place, then aborts the process.
 */
#include "fuzz_input.hpp"

#include <cstdio>
#include <cstdlib>

void fuzz_check_failed(const char *what, const char *file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}
