// Every kernel this CPU runs against memcpy, in memory: encode and decode on
// a 4 KiB block in cache (the tool's block, coded over and over), on 64 KiB
// and 1 MiB calls, and on one call over 128 MiB (memory bound), through
// zolva::encoder and zolva::decoder with the kernel forced, as a library
// user gets it. On x86 a copy with stores around the caches (SSE2
// streaming stores, 64 bytes a step, then a fence) is the floor of a large
// call, beside memcpy.
//
//   kernel_bench [-r ROUNDS] [-m MIB] [-k KERNEL]... [-t BYTES]
//     -r  rounds (default 11): each round times every case once, in turn,
//         so that a slow spell of the machine hits them alike; medians
//     -m  size of the large buffer in MiB (default 128)
//     -k  only this kernel (again for more); default every one here
//     -t  calls of at least BYTES (buffers apart) stream their stores;
//         default the codec's threshold
//
// Prints ns per byte and the time over memcpy's (and the streaming copy's)
// on the same size. Pin it to one CPU for steady figures (taskset -c N).
#include <zolva/codec.hpp>

#include "kernel_select.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using clock_type = std::chrono::steady_clock;

struct bench_case {
  std::string kernel, pass;
  std::size_t size;
  std::function<void()> run;
  std::size_t bytes; // per run
  std::vector<double> seconds;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// A sink the compiler must assume reads the buffer.
void keep(const void *p) { asm volatile("" : : "r"(p) : "memory"); }

int usage() {
  std::fputs("usage: kernel_bench [-r ROUNDS] [-m MIB] [-k KERNEL]... [-t BYTES]\n", stderr);
  return 1;
}

#if defined(__SSE2__)
// A copy whose stores go around the caches: 64 bytes a step from the first
// aligned output byte, the ends by memcpy.
void stream_copy(const std::uint8_t *in, std::uint8_t *to, std::size_t n) {
  std::size_t i = (64 - reinterpret_cast<std::uintptr_t>(to) % 64) % 64;
  if (i > n) i = n;
  std::memcpy(to, in, i);
  for (; n - i >= 64; i += 64)
    for (std::size_t k = 0; k < 64; k += 16)
      _mm_stream_si128(reinterpret_cast<__m128i *>(to + i + k),
                       _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + k)));
  _mm_sfence();
  std::memcpy(to + i, in + i, n - i);
}
#endif

} // namespace

int main(int argc, char **argv) {
  int rounds = 11;
  std::size_t mib = 128;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 < argc && std::strcmp(argv[i], "-r") == 0)
      rounds = std::atoi(argv[++i]);
    else if (i + 1 < argc && std::strcmp(argv[i], "-m") == 0)
      mib = static_cast<std::size_t>(std::atol(argv[++i]));
    else if (i + 1 < argc && std::strcmp(argv[i], "-k") == 0)
      only.push_back(argv[++i]);
    else if (i + 1 < argc && std::strcmp(argv[i], "-t") == 0)
      zolva::detail::set_stream_threshold(std::strtoull(argv[++i], nullptr, 10));
    else
      return usage();
  }
  if (rounds < 1 || mib < 1) return usage();

  const std::size_t block = 4096, large = mib << 20;
  // Calls on the smaller sizes per run: 32 MiB each, long enough for the
  // clock.
  std::vector<std::uint8_t> plain(large), coded(large), out(large);
  std::mt19937_64 gen(42);
  for (std::size_t i = 0; i < large; i += 8) {
    const std::uint64_t w = gen();
    std::memcpy(&plain[i], &w, std::min<std::size_t>(8, large - i));
  }
  zolva::encoder().encode(plain.data(), coded.data(), large);

  std::vector<bench_case> cases;
  const auto add = [&](const std::string &kernel, const std::string &pass, std::size_t size,
                       std::function<void(const std::uint8_t *, std::uint8_t *, std::size_t)> f) {
    const std::uint8_t *in = pass == "decode" ? coded.data() : plain.data();
    std::uint8_t *to = out.data();
    const std::size_t times = size < large ? (std::size_t{32} << 20) / size : 1;
    cases.push_back({kernel,
                     pass,
                     size,
                     [=] {
                       for (std::size_t r = 0; r < times; ++r) {
                         f(in, to, size);
                         keep(to);
                       }
                     },
                     size * times,
                     {}});
  };
  std::vector<std::string> kernels;
  for (const char *const *k = zolva::available_kernels(); *k != nullptr; ++k)
    if (only.empty() || std::find(only.begin(), only.end(), *k) != only.end())
      kernels.push_back(*k);
  std::vector<std::size_t> sizes{block, std::size_t{64} << 10, std::size_t{1} << 20};
  while (sizes.back() >= large)
    sizes.pop_back();
  sizes.push_back(large);
  for (const std::size_t size : sizes) {
    add("memcpy", "copy", size,
        [](const std::uint8_t *in, std::uint8_t *to, std::size_t n) { std::memcpy(to, in, n); });
#if defined(__SSE2__)
    add("stream", "copy", size, stream_copy);
#endif
    for (const std::string &k : kernels) {
      add(k, "encode", size, [](const std::uint8_t *in, std::uint8_t *to, std::size_t n) {
        zolva::encoder e;
        e.encode(in, to, n);
        keep(&e);
      });
      add(k, "decode", size, [](const std::uint8_t *in, std::uint8_t *to, std::size_t n) {
        zolva::decoder d;
        d.decode(in, to, n);
        keep(&d);
      });
    }
  }

  // The kernel is forced outside the timed part; memcpy's cases leave it.
  const auto use_kernel = [](const bench_case &c) {
    if (c.pass != "copy") zolva::detail::select_kernel(c.kernel.c_str());
  };
  for (bench_case &c : cases) {
    use_kernel(c);
    c.run(); // warm-up: pages touched, caches and clocks settled
  }
  for (int r = 0; r < rounds; ++r)
    for (bench_case &c : cases) {
      use_kernel(c);
      const clock_type::time_point start = clock_type::now();
      c.run();
      c.seconds.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
    }
  zolva::detail::select_kernel("auto");

  std::printf(
      "kernels here: %s; dispatched: %s; %d rounds, medians\n",
      [&] {
        std::string s;
        for (const std::string &k : kernels)
          s += (s.empty() ? "" : " ") + k;
        return s;
      }()
          .c_str(),
      zolva::active_kernel(), rounds);
  std::printf("%-10s %-8s %-7s %10s %10s %10s\n", "size", "kernel", "pass", "ns/byte", "x memcpy",
              "x stream");
  double copy = 0, stream = 0;
  for (const bench_case &c : cases) {
    const double per_byte = median(c.seconds) / static_cast<double>(c.bytes) * 1e9;
    if (c.pass == "copy") (c.kernel == "memcpy" ? copy : stream) = per_byte;
    const std::string size = c.size < (std::size_t{1} << 20)
                                 ? std::to_string(c.size >> 10) + " KiB"
                                 : std::to_string(c.size >> 20) + " MiB";
    std::printf("%-10s %-8s %-7s %10.4f %10.2f %10.2f\n", size.c_str(), c.kernel.c_str(),
                c.pass.c_str(), per_byte, per_byte / copy, stream > 0 ? per_byte / stream : 0.0);
  }
  return 0;
}
