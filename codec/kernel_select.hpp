// Choosing the kernel, for the tests, the benchmarks and the Python module's
// private _force_kernel: in the build tree only, never installed, since it
// changes what every coder of the process runs.
//
// Thread-safe: forcing a kernel while other threads code is no data race,
// and every call codes exactly, with the kernel it read as it began.
#pragma once

#include <cstddef>

namespace zolva::detail {

// Makes every later call of every encoder and decoder use the named kernel,
// or "auto" the one chosen at start-up. False, with nothing changed, for a
// name this build does not have or this CPU cannot run.
bool select_kernel(const char *name);

// Makes calls of at least n bytes whose buffers are apart store their
// output around the caches, in the kernels that do (a large share of the
// last-level cache by default).
void set_stream_threshold(std::size_t n);

} // namespace zolva::detail
