// The kernels for the sweeps: the codec's own list, so that a test names
// no kernel.
#pragma once

#include "kernel.hpp"

#include <ostream>
#include <string>
#include <vector>

namespace zolva::detail {
// A kernel parameter shows as its name in test names and reports; a test
// that expected a kernel and got none reports "null" rather than crashing.
inline void PrintTo(const kernel_ops *k, std::ostream *os) {
  *os << (k == nullptr ? "null" : k->label);
}
} // namespace zolva::detail

namespace test_support {

// Every kernel of this build with the other forms of each, whether or not
// this CPU runs them: a test skips those it cannot run, and says so.
inline std::vector<const zolva::detail::kernel_ops *> built_kernels() {
  std::vector<const zolva::detail::kernel_ops *> kernels;
  const auto add = [&](const zolva::detail::kernel_ops &k) {
    kernels.push_back(&k);
    for (const zolva::detail::kernel_ops *const *f = k.forms; f != nullptr && *f != nullptr; ++f)
      kernels.push_back(*f);
  };
#define ZOLVA_TEST_KERNEL(name) add(zolva::detail::name##_kernel);
  ZOLVA_KERNEL_LIST(ZOLVA_TEST_KERNEL)
#undef ZOLVA_TEST_KERNEL
  return kernels;
}

// A kernel's label as a test name: "avx512 vpopcntdq" gives avx512_vpopcntdq.
inline std::string test_name(const zolva::detail::kernel_ops *k) {
  std::string name = k->label;
  for (char &c : name)
    if (c == ' ') c = '_';
  return name;
}

// Every kernel and form that this CPU runs, for the fuzzers.
inline std::vector<const zolva::detail::kernel_ops *> kernels_here() {
  std::vector<const zolva::detail::kernel_ops *> kernels;
  for (const zolva::detail::kernel_ops *k : built_kernels())
    if (k->runs_here()) kernels.push_back(k);
  return kernels;
}

} // namespace test_support
