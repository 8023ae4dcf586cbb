#include "rank.hpp"

#include <algorithm>
#include <utility>

namespace zolva {

std::vector<int> v1;
std::vector<int> v2;

void build_tables() {
  std::vector<std::pair<int, int>> pairs;
  pairs.reserve(256);
  for (int b = 0; b < 256; ++b)
    pairs.emplace_back(b, popcount(static_cast<std::uint32_t>(b)));
  // Stable, so bytes of one class stay in ascending order.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto &a, const auto &b) { return a.second < b.second; });
  v1.resize(256);
  v2.resize(256);
  for (int r = 0; r < 256; ++r) {
    v1[r] = pairs[r].first;
    v2[pairs[r].first] = r;
  }
}

delta_tables make_delta_tables() {
  delta_tables t{};
  for (int i = 0; i < 256; ++i) {
    t.index[i] = static_cast<std::uint8_t>(byte2n(0, i));
    t.offset[i] = static_cast<std::uint8_t>(n2offset(i));
  }
  return t;
}

encode_tables make_encode_tables() {
  encode_tables t{};
  t.delta = make_delta_tables();
  for (int i = 0; i < 256; ++i) {
    t.v1[i] = v1.at(i);
    t.v2[i] = v2.at(i);
  }
  return t;
}

std::array<int, 256> decode_steps() {
  std::array<int, 256> steps{};
  for (int b = 0; b < 256; ++b)
    steps[b] = n2offset(v2.at(b));
  return steps;
}

} // namespace zolva
