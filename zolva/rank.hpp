// The tool's rank tables v1 and v2, filled by build_tables from the rank
// order of rank_order.hpp, which also defines the delta code.
#pragma once

#include "rank_order.hpp"

#include <vector>

namespace zolva {

extern std::vector<int> v1;
extern std::vector<int> v2;

// Fills v1 and v2; building them again gives the same tables.
void build_tables();

} // namespace zolva
