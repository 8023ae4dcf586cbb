// The x86 kernels' rows of any tables, for the tests' build of the kernels
// alone (ZOLVA_TEST_FORMS): the tests hand the kernels tables other than
// the codec's, whose rows are made here for each call. The library's
// kernels have the rows of the codec's tables alone (kernel_x86.cpp).
#include "kernel_x86.hpp"

#if ZOLVA_X86 && defined(ZOLVA_TEST_FORMS)

namespace zolva::detail {

const x86_tables &x86_rows(const codec_tables &t) {
  if (&t == &default_codec_tables) return default_x86_rows;
  // The calls of a thread one at a time: the rows of the last one's tables.
  thread_local x86_tables made;
  made = make_x86_tables(t);
  return made;
}

} // namespace zolva::detail

#endif
