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

} // namespace zolva
