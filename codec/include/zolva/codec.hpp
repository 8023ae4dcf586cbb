// The zolva transform on memory buffers.
//
// Each byte is coded against the one before it: the circular difference
// d = (ch - prev) & 255 becomes a delta index (0 for the same byte, 1 one
// step down, 2 one step up, ..., 255 for a difference of exactly 128), and
// the output byte is the byte of that rank in the order of all 256 values by
// their one bits (ties in ascending order). The first byte of a stream is
// coded against 0. Decoding inverts it against the previous decoded byte.
//
// An encoder or decoder carries the previous byte (and the encoder its
// counters) from one call to the next, so any split of a stream into calls
// gives the same bytes as one call:
//
//   zolva::encoder enc;
//   enc.encode(block1, out1, n1);     // the first byte against 0
//   enc.encode(block2, out2, n2);     // the first byte against block1's last
//   double share = double(enc.ones_out()) / double(8 * enc.bytes());
//
// A coder made with a previous byte goes on from it: encoder(p) codes its
// first byte against p, as the stream's own coder would after a byte p, so a
// stream can be checkpointed (prev() and the counters) and resumed, or cut
// into chunks that threads code at once, each against the byte before its
// chunk. A copy of a coder is a fork of its stream.
//
// `in` and `out` may be the same buffer (in place) or overlap in any other
// way: the result and the counters are those of the input as it was, as
// memmove copies (the coder then works in pieces, from the end where `out`
// lies above `in`). Neither class allocates, throws or needs anything set up
// first.
// One object is used by one thread at a time; distinct objects are
// independent, and may be used by different threads at once. <zolva/codec.h>
// offers these very coders to C.
//
// The header needs C++11 or later.
#pragma once

#include <cstddef>
#include <cstdint>

// [[deprecated]] is C++14; GCC and Clang spell it for C++11 too.
#if __cplusplus >= 201402L
#define ZOLVA_DEPRECATED(why) [[deprecated(why)]]
#elif defined(__GNUC__)
#define ZOLVA_DEPRECATED(why) __attribute__((deprecated(why)))
#else
#define ZOLVA_DEPRECATED(why)
#endif

namespace zolva {

class encoder {
public:
  encoder() = default;
  // The first byte coded against `prev` rather than 0; the counters at 0.
  explicit encoder(unsigned char prev) : prev_(prev) {}

  // Encodes n bytes of `in` into `out` and counts their one bits. That every
  // code decodes back is proven when the library is compiled, for all 256
  // delta indices; no call can fail.
  void encode(const void *in, void *out, std::size_t n);

  // One bits of every byte encoded so far, of the inputs and of the outputs,
  // and the number of those bytes.
  std::uint64_t ones_in() const { return ones_in_; }
  std::uint64_t ones_out() const { return ones_out_; }
  std::uint64_t bytes() const { return bytes_; }
  // The byte the next one is coded against: the last input byte so far.
  unsigned char prev() const { return static_cast<unsigned char>(prev_); }

private:
  unsigned prev_ = 0;
  std::uint64_t ones_in_ = 0, ones_out_ = 0, bytes_ = 0;
};

class decoder {
public:
  decoder() = default;
  // The first byte decoded against `prev` rather than 0.
  explicit decoder(unsigned char prev) : prev_(prev) {}

  // Decodes n bytes of `in` into `out`.
  void decode(const void *in, void *out, std::size_t n);

  // The number of bytes decoded so far.
  std::uint64_t bytes() const { return bytes_; }
  // The byte the next one is decoded against: the last decoded byte so far.
  unsigned char prev() const { return static_cast<unsigned char>(prev_); }

private:
  unsigned prev_ = 0;
  std::uint64_t bytes_ = 0;
};

// The kernel is chosen once, from what the CPU reports: the fastest of those
// this build has for its instruction set and this CPU runs
// (available_kernels()), the portable "scalar" one in every build. Before
// its first use in a process, each vector kernel codes a fixed input and is
// held against the definition; one that fails is never used, and counts as
// not run here. Both functions are thread-safe.
//
// The kernel in use: its name, then its form where it has more than one
// ("avx512 vpopcntdq", "scalar popcnt"); zolva_kernel_name() gives it to C.
const char *active_kernel();
// The kernels this build has and this CPU can run, "scalar" first, ended
// by a null pointer. One name per instruction set: a kernel picks its own
// form (the AVX-512 one its bit count: VPOPCNTDQ, BITALG or neither).
const char *const *available_kernels();

// Deprecated, to be removed in version 2: choosing a kernel changes every
// coder of the process, in every thread, which only tests and benchmarks
// want; they reach it in the build tree, not through the installed headers.
// Makes every later call use the named kernel, or "auto" the one chosen at
// start-up; false, with nothing changed, for a name this build does not
// have or this CPU cannot run.
ZOLVA_DEPRECATED("a process-wide setting for tests and benchmarks; removed in zolva 2")
bool force_kernel(const char *name);

} // namespace zolva
