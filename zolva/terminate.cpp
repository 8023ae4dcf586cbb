// The tool's terminate handler, in place of libstdc++'s verbose one where the
// C++ runtime is linked in: that one names the exception's type through the
// demangler, a fifth of the tool's code, whose pages every run would map.
// main catches everything, so only a fault (an exception out of a noexcept
// function or a destructor during unwinding) comes here.
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  std::fputs("zolva: terminate called\n", stderr);
  std::abort();
}

} // namespace __gnu_cxx
