// For death tests of hard assertions.
#pragma once

#include <gtest/gtest.h>

#include <csignal>

namespace test_support {

// abort ends a process with SIGABRT on POSIX and with exit code 3 on Windows.
inline bool aborted(int status) {
#ifdef _WIN32
  return testing::ExitedWithCode(3)(status);
#else
  return testing::KilledBySignal(SIGABRT)(status);
#endif
}

} // namespace test_support
