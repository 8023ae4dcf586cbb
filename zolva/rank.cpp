#include "rank.hpp"

#include <utility>

namespace zolva {

std::vector<int> v1;
std::vector<int> v2;

void build_tables() {
  std::vector<std::pair<int, int>> pairs;
  pairs.reserve(256);
  for (int b = 0; b < 256; ++b)
    pairs.emplace_back(b, popcount(static_cast<std::uint32_t>(b)));
  // A counting sort: stable, with the one-bit count as its only key, so
  // bytes of one class stay in ascending order. std::stable_sort gives the
  // same order with a heap buffer, two more page faults and a tenth of the
  // instructions of a whole run on a small file.
  int rank_of_class[10] = {};
  for (const auto &p : pairs)
    ++rank_of_class[p.second + 1];
  for (int c = 1; c < 10; ++c)
    rank_of_class[c] += rank_of_class[c - 1];
  v1.resize(256);
  v2.resize(256);
  for (const auto &p : pairs) {
    const int r = rank_of_class[p.second]++;
    v1[r] = p.first;
    v2[p.first] = r;
  }
}

} // namespace zolva
