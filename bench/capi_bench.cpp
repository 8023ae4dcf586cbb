// The cost of the C API over the C++ classes: 4 KiB calls (or -s BYTES)
// through zolva::encoder and zolva::decoder of the static archive, and
// through zolva_encode and zolva_decode of the shared library, the way a C
// program reaches them. Rounds alternate between the two, each round times
// a batch of calls of one kind, and the medians over the rounds are
// printed with their ratio.
//
//   capi_bench [-s BYTES] [-r ROUNDS] [-n CALLS_PER_ROUND]
#include <zolva/codec.h>
#include <zolva/codec.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 != 0 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Nanoseconds per call of `call` over `calls` calls.
template <typename Call> double time_calls(long calls, Call call) {
  const auto start = clock_type::now();
  for (long i = 0; i < calls; ++i)
    call();
  const std::chrono::duration<double, std::nano> took = clock_type::now() - start;
  return took.count() / static_cast<double>(calls);
}

} // namespace

int main(int argc, char **argv) {
  std::size_t size = 4096;
  int rounds = 41;
  long calls = 20000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "-s") == 0)
      size = std::strtoul(argv[i + 1], nullptr, 10);
    else if (std::strcmp(argv[i], "-r") == 0)
      rounds = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "-n") == 0)
      calls = std::atol(argv[i + 1]);
  }
  if (size == 0 || rounds < 1 || calls < 1 || argc % 2 == 0) {
    std::fputs("usage: capi_bench [-s BYTES] [-r ROUNDS] [-n CALLS_PER_ROUND]\n", stderr);
    return 1;
  }

  std::mt19937 gen(7);
  std::vector<std::uint8_t> in(size), out(size);
  for (std::uint8_t &b : in)
    b = static_cast<std::uint8_t>(gen());

  zolva::encoder cpp_enc;
  zolva::decoder cpp_dec;
  zolva_encoder c_enc;
  zolva_decoder c_dec;
  zolva_encoder_init(&c_enc);
  zolva_decoder_init(&c_dec);
  std::vector<double> cpp_e, c_e, cpp_d, c_d;
  for (int r = 0; r < rounds; ++r) {
    // Which goes first alternates, so that neither always meets a warm or
    // a cold machine.
    const bool cpp_first = r % 2 == 0;
    for (int k = 0; k < 2; ++k) {
      if ((k == 0) == cpp_first) {
        cpp_e.push_back(time_calls(calls, [&] { cpp_enc.encode(in.data(), out.data(), size); }));
        cpp_d.push_back(time_calls(calls, [&] { cpp_dec.decode(in.data(), out.data(), size); }));
      } else {
        c_e.push_back(
            time_calls(calls, [&] { zolva_encode(&c_enc, in.data(), out.data(), size); }));
        c_d.push_back(
            time_calls(calls, [&] { zolva_decode(&c_dec, in.data(), out.data(), size); }));
      }
    }
  }
  // The coders' results are read, so that no call can be left out.
  if (cpp_enc.bytes() != zolva_encoder_bytes(&c_enc) ||
      cpp_enc.ones_out() != zolva_encoder_ones_out(&c_enc))
    return 2;
  std::printf("%zu-byte calls, kernel %s, medians of %d rounds of %ld calls, ns per call\n", size,
              zolva::active_kernel(), rounds, calls);
  std::printf("encode: C++ %.1f  C (shared) %.1f  C/C++ %.4f\n", median(cpp_e), median(c_e),
              median(c_e) / median(cpp_e));
  std::printf("decode: C++ %.1f  C (shared) %.1f  C/C++ %.4f\n", median(cpp_d), median(c_d),
              median(c_d) / median(cpp_d));
  return 0;
}
