#include <zolva/codec.hpp>

#include "kernel.hpp"
#include "kernel_select.hpp"
#include "overlap.hpp"
#include "rank.hpp"

#include <quil/destroy.hpp>

#include <atomic>
#include <cstring>

namespace zolva {

namespace detail {

codec_tables make_codec_tables(const int *v1, const int *v2) {
  codec_tables t{};
  for (int i = 0; i < 256; ++i) {
    t.index[i] = static_cast<std::uint8_t>(byte2n(0, i));
    t.offset[i] = static_cast<std::uint8_t>(n2offset(i) & 255);
    t.v1[i] = static_cast<std::uint8_t>(v1[i]);
    t.v2[i] = static_cast<std::uint8_t>(v2[i]);
  }
  for (int i = 0; i < 256; ++i) {
    t.enc[i] = t.v1[t.index[i]];
    t.step[i] = t.offset[t.v2[i]];
    t.step_word[i] = t.step[i];
  }
  for (int i = 0; i < 511; ++i)
    t.enc_back[i] = t.enc[(255 - i) & 255];
  t.folds = true;
  for (int i = 0; i < 256; ++i)
    if (t.enc[i ^ 0x80] != (t.enc[i] ^ 0xFF) || t.step[i ^ 0xFF] != (t.step[i] ^ 0x80))
      t.folds = false;
#if ZOLVA_X86
  build_x86_tables(t.x86, t.enc, t.step, t.v2);
#endif
  return t;
}

const codec_tables &default_tables() {
  // The rank order written out here rather than taken from build_tables(),
  // so that the codec needs nothing set up first.
  static const codec_tables tables = [] {
    int v1[256], v2[256], r = 0;
    for (int ones = 0; ones <= 8; ++ones)
      for (int b = 0; b < 256; ++b)
        if (popcount(static_cast<std::uint32_t>(b)) == ones) {
          v1[r] = b;
          v2[b] = r++;
        }
    return make_codec_tables(v1, v2);
  }();
  return tables;
}

// The encode loop's checks as they read per byte.
#define ZOLVA_CHECK(cond, text) ((cond) ? (void)0 : ::quil::hard_assert(text, __FILE__, __LINE__))

void check_failed(const codec_tables &t, unsigned prev, const std::uint8_t *in, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned ch = in[i];
    const unsigned ch2 = t.index[(ch - prev) & 255];
    ZOLVA_CHECK(((prev + t.offset[ch2]) & 255) == ch, "n2byte(prev, ch2)==ch");
    const unsigned ch3 = t.v1[ch2];
    ZOLVA_CHECK(t.v2[ch3] == ch2, "v2[ch3]==ch2");
    prev = ch;
  }
  // Every byte passes on its own: the kernel itself computed a wrong code.
  ::quil::hard_assert("encode kernel agrees with the per-byte code", __FILE__, __LINE__);
}

void encode_bytes(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out, std::size_t n,
                  encode_state &state) {
  unsigned prev = state.prev;
  std::uint64_t ones_in = 0, ones_out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned ch = in[i], d = (ch - prev) & 255, code = t.enc[d];
    if (t.step[code] != d) check_failed(t, prev, in + i, n - i);
    ones_in += static_cast<unsigned>(popcount(ch));
    ones_out += static_cast<unsigned>(popcount(code));
    out[i] = static_cast<std::uint8_t>(code);
    prev = ch;
  }
  state.prev = prev;
  state.ones_in += ones_in;
  state.ones_out += ones_out;
}

unsigned decode_bytes(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out,
                      std::size_t n, unsigned prev) {
  for (std::size_t i = 0; i < n; ++i) {
    prev = (prev + t.step[in[i]]) & 255;
    out[i] = static_cast<std::uint8_t>(prev);
  }
  return prev;
}

} // namespace detail

namespace {

using detail::kernel_ops;

#define ZOLVA_KERNEL_ENTRY(name) &detail::name##_kernel,
const kernel_ops *const all_kernels[] = {ZOLVA_KERNEL_LIST(ZOLVA_KERNEL_ENTRY)};
#undef ZOLVA_KERNEL_ENTRY

// The last kernel this CPU runs: they are listed slowest first.
const kernel_ops *best_kernel() {
  const kernel_ops *best = all_kernels[0];
  for (const kernel_ops *k : all_kernels)
    if (k->runs_here()) best = k;
  return best;
}

// Chosen once, on first use rather than by a static initialiser, so that a
// coder used from another file's static initialiser finds it made.
const kernel_ops *chosen_kernel() {
  static const kernel_ops *const chosen = best_kernel();
  return chosen;
}

// The kernel in use: the chosen one until select_kernel changes it. Atomic so
// that a test or benchmark may force a kernel while other threads code;
// each call reads it once, relaxed, as it needs only some valid kernel.
// The tool's single thread then pays a plain load and takes no lock.
static_assert(std::atomic<const kernel_ops *>::is_always_lock_free);
std::atomic<const kernel_ops *> &in_use() {
  static std::atomic<const kernel_ops *> kernel{chosen_kernel()};
  return kernel;
}

const kernel_ops &active() { return *in_use().load(std::memory_order_relaxed); }

} // namespace

const kernel_ops *detail::find_kernel(const char *name) {
  for (const kernel_ops *k : all_kernels)
    if (std::strcmp(name, k->name) == 0) return k;
  return nullptr;
}

void encoder::encode(const void *in, void *out, std::size_t n) {
  const auto *from = static_cast<const std::uint8_t *>(in);
  auto *to = static_cast<std::uint8_t *>(out);
  const kernel_ops &k = active();
  const detail::codec_tables &t = detail::default_tables();
  detail::encode_state state{prev_, ones_in_, ones_out_};
  if (detail::overlap_apart(in, out, n))
    detail::encode_overlapping([&](const std::uint8_t *a, std::uint8_t *b, std::size_t m,
                                   detail::encode_state &s) { k.encode(t, a, b, m, s); },
                               from, to, n, state);
  else
    k.encode(t, from, to, n, state);
  prev_ = state.prev;
  ones_in_ = state.ones_in;
  ones_out_ = state.ones_out;
  bytes_ += n;
}

void decoder::decode(const void *in, void *out, std::size_t n) {
  const auto *from = static_cast<const std::uint8_t *>(in);
  auto *to = static_cast<std::uint8_t *>(out);
  const kernel_ops &k = active();
  const detail::codec_tables &t = detail::default_tables();
  if (detail::overlap_apart(in, out, n))
    prev_ = detail::decode_overlapping([&](const std::uint8_t *a, std::uint8_t *b, std::size_t m,
                                           unsigned p) { return k.decode(t, a, b, m, p); },
                                       from, to, n, prev_);
  else
    prev_ = k.decode(t, from, to, n, prev_);
  bytes_ += n;
}

bool detail::select_kernel(const char *name) {
  const kernel_ops *k =
      std::strcmp(name, "auto") == 0 ? chosen_kernel() : detail::find_kernel(name);
  if (k == nullptr || !k->runs_here()) return false;
  in_use().store(k, std::memory_order_relaxed);
  return true;
}

bool force_kernel(const char *name) { return detail::select_kernel(name); }

const char *active_kernel() { return active().name; }

const char *const *available_kernels() {
  static const char *names[sizeof all_kernels / sizeof all_kernels[0] + 1] = {};
  static const bool filled = [] {
    std::size_t i = 0;
    for (const kernel_ops *k : all_kernels)
      if (k->runs_here()) names[i++] = k->name;
    return true;
  }();
  (void)filled;
  return names;
}

} // namespace zolva
