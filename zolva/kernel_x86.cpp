#include "kernel.hpp"

namespace zolva::detail {

void build_x86_tables(codec_tables &) {}

namespace {
bool never() { return false; }
} // namespace

// Placeholders until the vector kernels land: never chosen.
const kernel_ops ssse3_kernel = {"ssse3", never, nullptr, nullptr};
const kernel_ops avx2_kernel = {"avx2", never, nullptr, nullptr};

} // namespace zolva::detail
