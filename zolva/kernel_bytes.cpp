// What the vector kernels share outside their loops.
#include "kernel.hpp"
#include "kernel_select.hpp"

namespace zolva::detail {

// Above a large share of the last-level cache, as C libraries' memcpy
// streams (3/4 of it in glibc): measured on a CPU with 32 MiB of it, where
// streaming gains from about 24 MiB on and loses below 16.
std::atomic<std::size_t> stream_threshold{std::size_t{24} << 20};

void set_stream_threshold(std::size_t n) { stream_threshold.store(n, std::memory_order_relaxed); }

} // namespace zolva::detail
