// The tool's passes with one kernel forced, for counting the instructions
// and timing each kernel on its own (bench/instructions.sh,
// bench/throughput.sh):
//
//   zolva_bench KERNEL c|d FILE   encode FILE to FILE.vlx, or decode it to
//                                 FILE.orig, as zolva c or zolva d would;
//                                 KERNEL "auto" is the one zolva takes
//   zolva_bench -l                the kernels this CPU runs, one a line,
//                                 then "auto" and the one zolva takes
//
// Nothing but the pass runs: no banner, and a failure is reported as zolva
// reports it, with exit code 2.
#include "kernel_select.hpp"
#include "passes.hpp"
#include "rank.hpp"

#include <zolva/codec.hpp>

#include <quil/exception.hpp>
#include <quil/file.hpp>
#include <quil/pool.hpp>
#include <quil/text.hpp>

#include <cstdio>
#include <cstring>

using namespace quil;

namespace {

int usage() {
  std::fputs("usage: zolva_bench KERNEL c|d FILE\n       zolva_bench -l\n", stderr);
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "-l") == 0) {
    for (const char *const *name = zolva::available_kernels(); *name != nullptr; ++name)
      std::printf("%s\n", *name);
    std::printf("auto %s\n", zolva::active_kernel());
    return 0;
  }
  if (argc != 4) return usage();
  const bool encode = std::strcmp(argv[2], "c") == 0;
  if (!encode && std::strcmp(argv[2], "d") != 0) return usage();
  if (!zolva::detail::select_kernel(argv[1])) {
    std::fprintf(stderr, "zolva_bench: no kernel \"%s\" here\n", argv[1]);
    return 1;
  }

  block_pool pool(16384, 1024);
  file out(pool, 1);
  zolva::build_tables(); // as the driver does
  try {
    if (encode)
      zolva::encode(pool, out, char_span(argv[3]));
    else
      zolva::decode(pool, out, char_span(argv[3]));
  } catch (sh_ptr<Exception> ex) {
    const sh_ptr<text_buf> report = chain_to_text(ex);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(report->size()), report->data());
    return 2;
  }
  return 0;
}
