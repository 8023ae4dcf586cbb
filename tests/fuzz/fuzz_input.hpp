// The fuzzer's bytes read as a script: each call takes the next byte, and
// an exhausted script gives zeros.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

struct script {
  const std::uint8_t *p;
  std::size_t n;

  bool empty() const { return n == 0; }
  std::uint8_t next() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  // A number in [0, bound).
  int below(int bound) { return bound <= 0 ? 0 : next() % bound; }
};

} // namespace fuzz

// Fails the run loudly, with or without the fuzzer's runtime.
#define FUZZ_CHECK(cond)                                                                           \
  do {                                                                                             \
    if (!(cond)) fuzz_check_failed(#cond, __FILE__, __LINE__);                                     \
  } while (0)

[[noreturn]] void fuzz_check_failed(const char *what, const char *file, int line);
