// The cost of the C API over the C++ classes: 4 KiB calls (or -s BYTES)
// through zolva::encoder and zolva::decoder of the static archive, and
// through zolva_encode and zolva_decode of the shared library, the way a C
// program reaches them. Rounds alternate between the two, each round times
// a batch of calls of one kind, and the medians over the rounds are
// printed with their ratio.
//
//   capi_bench [-s BYTES | -s FIRST-LAST] [-r ROUNDS] [-n CALLS_PER_ROUND] [-k KERNEL]
//
// A range of sizes (-s 1-127, short calls) prints one line per size. -k
// forces a kernel on the C++ side, the archive's copy of the codec; the
// shared library keeps the one it chose.
#include <zolva/codec.h>
#include <zolva/codec.hpp>

#include "kernel_select.hpp"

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

// Medians of ns per call of each kind, for calls of `size` bytes.
struct timings {
  double cpp_e, c_e, cpp_d, c_d;
};

timings time_size(std::size_t size, int rounds, long calls, std::mt19937 &gen) {
  // Exactly `size` bytes each, as a caller's buffers would be.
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
    std::exit(2);
  return {median(cpp_e), median(c_e), median(cpp_d), median(c_d)};
}

int usage() {
  std::fputs("usage: capi_bench [-s BYTES | -s FIRST-LAST] [-r ROUNDS] [-n CALLS_PER_ROUND] "
             "[-k KERNEL]\n",
             stderr);
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  std::size_t first = 4096, last = 4096;
  int rounds = 41;
  long calls = 20000;
  const char *kernel = nullptr;
  if (argc % 2 == 0) return usage();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "-s") == 0) {
      char *end = nullptr;
      first = last = std::strtoul(argv[i + 1], &end, 10);
      if (*end == '-') last = std::strtoul(end + 1, nullptr, 10);
    } else if (std::strcmp(argv[i], "-r") == 0) {
      rounds = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "-n") == 0) {
      calls = std::atol(argv[i + 1]);
    } else if (std::strcmp(argv[i], "-k") == 0) {
      kernel = argv[i + 1];
    } else {
      return usage();
    }
  }
  if (first == 0 || last < first || rounds < 1 || calls < 1) return usage();
  if (kernel != nullptr && !zolva::detail::select_kernel(kernel)) {
    std::fprintf(stderr, "capi_bench: no kernel %s here\n", kernel);
    return 1;
  }

  std::mt19937 gen(7);
  if (first == last) {
    const timings t = time_size(first, rounds, calls, gen);
    std::printf("%zu-byte calls, kernel %s, medians of %d rounds of %ld calls, ns per call\n",
                first, zolva::active_kernel(), rounds, calls);
    std::printf("encode: C++ %.1f  C (shared) %.1f  C/C++ %.4f\n", t.cpp_e, t.c_e, t.c_e / t.cpp_e);
    std::printf("decode: C++ %.1f  C (shared) %.1f  C/C++ %.4f\n", t.cpp_d, t.c_d, t.c_d / t.cpp_d);
    return 0;
  }
  std::printf("kernel %s (C++), %s (C, shared); medians of %d rounds of %ld calls, ns per call\n",
              zolva::active_kernel(), zolva_kernel_name(), rounds, calls);
  std::printf("%6s %10s %10s %10s %10s\n", "bytes", "enc C++", "enc C", "dec C++", "dec C");
  for (std::size_t size = first; size <= last; ++size) {
    const timings t = time_size(size, rounds, calls, gen);
    std::printf("%6zu %10.1f %10.1f %10.1f %10.1f\n", size, t.cpp_e, t.c_e, t.cpp_d, t.c_d);
  }
  return 0;
}
