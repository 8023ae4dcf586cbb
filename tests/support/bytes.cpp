/*
 * Builds test byte streams, either drawn from the caller's generator or walked deterministically
 * through all byte pairs.
 */
#include "bytes.hpp"

namespace test_support {

std::vector<std::uint8_t> random_bytes(std::size_t n, std::mt19937 &gen) {
  std::vector<std::uint8_t> b(n);
  for (std::uint8_t &c : b)
    c = static_cast<std::uint8_t>(gen());
  return b;
}

std::vector<std::uint8_t> every_pair() {
  std::vector<std::uint8_t> s;
  for (int a = 0; a < 256; ++a) {
    s.push_back(static_cast<std::uint8_t>(a));
    for (int b = a + 1; b < 256; ++b) {
      s.push_back(static_cast<std::uint8_t>(a));
      s.push_back(static_cast<std::uint8_t>(b));
    }
  }
  // The walk stops at 255, so repeating the leading 0 supplies the one pair still absent, (255,
  // 0).
  s.push_back(s[0]);
  return s;
}

} // namespace test_support
