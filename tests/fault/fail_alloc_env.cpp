// Global allocation for zolva_failalloc: the tool itself, with operator new
// told by the environment to fail.
//
//   ZOLVA_FAIL_ALLOC_AT    N: the N-th call of operator new throws bad_alloc
//   ZOLVA_FAIL_ALLOC_MODE  "once" (default): only that call fails;
//                          "from": that call and every later one fail
//   ZOLVA_FAIL_ALLOC_MARK  file created when a failure is injected, holding
//                          the number of calls made until then
//
// Without ZOLVA_FAIL_ALLOC_AT it behaves as the standard allocation.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

bool configured = false;
unsigned long fail_at = 0; // 0: never
bool fail_after = false;
const char *mark = nullptr;
unsigned long calls = 0;
bool marked = false;

void configure() {
  configured = true;
  if (const char *n = std::getenv("ZOLVA_FAIL_ALLOC_AT")) fail_at = std::strtoul(n, nullptr, 10);
  const char *m = std::getenv("ZOLVA_FAIL_ALLOC_MODE");
  fail_after = m && std::strcmp(m, "from") == 0;
  mark = std::getenv("ZOLVA_FAIL_ALLOC_MARK");
}

// No allocation here: the mark is written with the descriptor calls.
void note_failure() {
  if (marked || !mark) return;
  marked = true;
  const int fd = ::open(mark, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd == -1) return;
  char line[32];
  const int n = std::snprintf(line, sizeof line, "%lu\n", calls);
  if (n > 0) (void)!::write(fd, line, static_cast<std::size_t>(n));
  ::close(fd);
}

void *allocate(std::size_t size) {
  if (!configured) configure();
  ++calls;
  if (fail_at != 0 && (calls == fail_at || (fail_after && calls > fail_at))) {
    note_failure();
    throw std::bad_alloc();
  }
  if (void *p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

} // namespace

// After allocate(), which every form below calls.
#include "../support/replace_new.hpp"
