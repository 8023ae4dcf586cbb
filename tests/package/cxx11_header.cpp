// <zolva/codec.hpp> as a C++11 program sees it: compiled with -std=c++11
// -Wpedantic and warnings as errors by each compiler at hand. Built, not
// run. With ZOLVA_CALL_DEPRECATED the deprecated force_kernel is called too,
// which must be refused: the attribute still works there.
#include <zolva/codec.hpp>

std::uint64_t cxx11_header_use(const unsigned char *in, unsigned char *out, std::size_t n) {
  zolva::encoder enc(7);
  enc.encode(in, out, n);
  zolva::decoder dec(enc.prev());
  dec.decode(out, out, n);
#ifdef ZOLVA_CALL_DEPRECATED
  zolva::force_kernel("auto");
#endif
  return enc.ones_in() + enc.ones_out() + enc.bytes() + dec.bytes() + dec.prev() +
         static_cast<unsigned char>(zolva::active_kernel()[0]) +
         static_cast<unsigned char>(zolva::available_kernels()[0][0]);
}
