#include "rank.hpp"

namespace zolva {

std::vector<int> v1;
std::vector<int> v2;

void build_tables() {
  // The design's steps: a temporary sequence of the pairs, sorted stably by
  // the count, then each rank's byte into v1 and each byte's rank into v2.
  // The sequence lives on the stack: from the heap it cost a run a page.
  detail::byte_ones pairs[256];
  detail::make_rank_pairs(pairs);
  detail::sort_rank_pairs(pairs);
  v1.resize(256);
  v2.resize(256);
  for (int r = 0; r < 256; ++r) {
    v1[r] = pairs[r].byte;
    v2[pairs[r].byte] = r;
  }
}

} // namespace zolva
