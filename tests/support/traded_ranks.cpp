// Linked into a copy of the tool with the linker's --wrap of build_tables:
// the tables as the driver builds them, then ranks 0 and 255 traded in v1,
// so that `zolva c` must end at the first byte whose delta index is either.
#include "rank.hpp"

#include <utility>

extern "C" void __real__ZN5zolva12build_tablesEv();

extern "C" void __wrap__ZN5zolva12build_tablesEv() {
  __real__ZN5zolva12build_tablesEv();
  std::swap(zolva::v1[0], zolva::v1[255]);
}
