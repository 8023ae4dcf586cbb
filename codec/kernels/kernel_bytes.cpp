// What the vector kernels share outside their loops: when calls stream.
#include "kernel.hpp"
#include "kernel_select.hpp"

namespace zolva::detail {

// Calls whose input and output together fill the last-level cache (32 MiB
// on the CPU measured, of the kind C libraries' memcpy streams above): a
// cache would not keep such an output for its reader anyway. There
// streaming measured 16 to 31 percent faster (AVX-512, 16 MiB calls).
std::atomic<std::size_t> stream_threshold{std::size_t{16} << 20};

void set_stream_threshold(std::size_t n) { stream_threshold.store(n, std::memory_order_relaxed); }

} // namespace zolva::detail
