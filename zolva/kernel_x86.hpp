// Tables of the SSSE3 and AVX2 kernels, part of codec_tables on x86.
#pragma once

#include <cstdint>

namespace zolva::detail {

struct codec_tables;

struct x86_tables {
  // Placeholder until the vector kernels define their tables.
  alignas(32) std::uint8_t unused[32];
};

// Fills t.x86 from the rest of t (enc, step, v1, v2).
void build_x86_tables(codec_tables &t);

} // namespace zolva::detail
