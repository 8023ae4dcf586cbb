/*
 * Prints the failed expression and its place to stderr, then aborts without unwinding.
 */
#include <quil/destroy.hpp>

#include <cstdio>
#include <cstdlib>

namespace quil {

void hard_assert(const char *expr, const char *file, int line) {
  std::fprintf(stderr, "\nHard assertion failed: %s, file %s, line %d\n", expr, file, line);
  std::abort();
}

} // namespace quil
