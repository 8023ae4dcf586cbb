// Byte streams for the codec's tests. The codec needs the C library alone,
// so its tests take nothing from quil: this and reference.hpp are all the
// support they link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace test_support {

// n bytes drawn from gen, a byte a draw.
std::vector<std::uint8_t> random_bytes(std::size_t n, std::mt19937 &gen);

// Every pair of byte values exactly once as neighbours: (a, a), (a, a+1),
// ..., (a, 255) for a = 0, 1, ..., 255, with the first byte again at the
// end; 65537 bytes.
std::vector<std::uint8_t> every_pair();

} // namespace test_support
