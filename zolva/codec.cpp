#include <zolva/codec.hpp>

#include "kernel.hpp"
#include "kernel_select.hpp"
#include "overlap.hpp"
#include "rank_order.hpp"

#include <atomic>
#include <cstring>

namespace zolva {

namespace detail {

namespace {

// The self-test's input: byte i differs from the one before by
// ((i >> 6) + 29 * (i & 63)) & 255, so every lane position of a 64-byte
// vector (i & 63) sees all 256 differences. Coded in pieces of whole
// vectors, so that every vector boundary is crossed by the carry, within
// a call and between calls, and then a short tail.
constexpr std::size_t test_piece = 1024, test_vectors_bytes = 256 * 64, test_tail = 37;
constexpr unsigned test_start = 0xA7;

bool run_self_test(const kernel_ops &k) {
  const codec_tables &t = default_tables();
  const auto &v1 = rank_order.v1;
  std::uint8_t in[test_piece], want[test_piece], buf[test_piece];
  encode_state state{test_start, 5, 9};
  std::uint64_t ones_in = 5, ones_out = 9;
  unsigned prev = test_start, decoded = test_start;
  for (std::size_t at = 0; at < test_vectors_bytes + test_tail; at += test_piece) {
    const std::size_t n = at < test_vectors_bytes ? test_piece : test_tail;
    for (std::size_t j = 0; j < n; ++j) {
      const std::size_t i = at + j;
      const unsigned ch = (prev + (i >> 6) + 29 * (i & 63)) & 255;
      const unsigned code =
          static_cast<unsigned>(v1[byte2n(static_cast<int>(prev), static_cast<int>(ch))]);
      in[j] = static_cast<std::uint8_t>(ch);
      want[j] = static_cast<std::uint8_t>(code);
      ones_in += static_cast<unsigned>(popcount(ch));
      ones_out += static_cast<unsigned>(popcount(code));
      prev = ch;
    }
    // In place, the harder case: a kernel that reads an input byte after
    // storing over it fails here.
    std::memcpy(buf, in, n);
    k.encode(t, buf, buf, n, state);
    if (std::memcmp(buf, want, n) != 0 || state.prev != prev || state.ones_in != ones_in ||
        state.ones_out != ones_out)
      return false;
    decoded = k.decode(t, buf, buf, n, decoded);
    if (std::memcmp(buf, in, n) != 0 || decoded != prev) return false;
  }
  return true;
}

bool needs_no_test(const kernel_ops &k) { return std::strcmp(k.name, "scalar") == 0; }

bool usable(const kernel_ops &k) { return k.runs_here() && self_test(k); }

// The form of k that dispatch takes, or null.
const kernel_ops *usable_form(const kernel_ops &k) {
  if (usable(k)) return &k;
  for (const kernel_ops *const *f = k.forms; f != nullptr && *f != nullptr; ++f)
    if (!(*f)->for_tests && usable(**f)) return *f;
  return nullptr;
}

} // namespace

bool self_test(const kernel_ops &k) {
  if (needs_no_test(k)) return true;
  const unsigned char verdict = k.verdict.load(std::memory_order_acquire);
  if (verdict != 0) return verdict == 1;
  const bool passed = run_self_test(k);
  k.verdict.store(passed ? 1 : 2, std::memory_order_release);
  return passed;
}

const kernel_ops *pick_kernel(const kernel_ops *const *kernels, const char *name) {
  std::size_t n = 0;
  while (kernels[n] != nullptr)
    ++n;
  // The fastest first, so that only the kernel taken is tested.
  while (n-- > 0) {
    const kernel_ops &k = *kernels[n];
    if (name != nullptr && std::strcmp(name, k.name) != 0) continue;
    if (const kernel_ops *f = usable_form(k)) return f;
    if (name != nullptr) return nullptr;
  }
  return nullptr;
}

} // namespace detail

namespace {

using detail::kernel_ops;

#define ZOLVA_KERNEL_ENTRY(name) &detail::name##_kernel,
const kernel_ops *const all_kernels[] = {ZOLVA_KERNEL_LIST(ZOLVA_KERNEL_ENTRY) nullptr};
#undef ZOLVA_KERNEL_ENTRY
constexpr std::size_t kernel_count = sizeof all_kernels / sizeof all_kernels[0] - 1;

// Plain atomics, set on first use: a coder used from another file's static
// initialiser finds them, threads that start coding at once all take the
// same kernel, and the codec needs no guarded statics. Each call reads the
// kernel in use once, relaxed, as it needs only some valid kernel; the
// tool's single thread then pays a plain load and takes no lock.
static_assert(std::atomic<const kernel_ops *>::is_always_lock_free);
std::atomic<const kernel_ops *> chosen{nullptr}, in_use{nullptr};

// The kernel taken at start-up ("auto"): the fastest that runs here and
// passes its self-test. Scalar always qualifies.
const kernel_ops &chosen_kernel() {
  const kernel_ops *k = chosen.load(std::memory_order_acquire);
  if (k == nullptr) {
    const kernel_ops *best = detail::pick_kernel(all_kernels, nullptr);
    k = chosen.compare_exchange_strong(k, best, std::memory_order_acq_rel) ? best : k;
  }
  return *k;
}

const kernel_ops &active() {
  const kernel_ops *k = in_use.load(std::memory_order_relaxed);
  if (k != nullptr) return *k;
  const kernel_ops *first = &chosen_kernel();
  return in_use.compare_exchange_strong(k, first, std::memory_order_relaxed) ? *first : *k;
}

} // namespace

const kernel_ops *detail::find_kernel(const char *name) {
  for (std::size_t i = 0; i < kernel_count; ++i)
    if (std::strcmp(name, all_kernels[i]->name) == 0) return all_kernels[i];
  return nullptr;
}

namespace {

// Overlapping buffers, out of line: the common call keeps its short path
// and its small frame.
#if defined(__GNUC__)
#define ZOLVA_NOINLINE __attribute__((noinline))
#else
#define ZOLVA_NOINLINE
#endif

ZOLVA_NOINLINE void encode_apart_pieces(const kernel_ops &k, const std::uint8_t *in,
                                        std::uint8_t *out, std::size_t n,
                                        detail::encode_state &state) {
  const detail::codec_tables &t = detail::default_tables();
  detail::encode_overlapping([&](const std::uint8_t *a, std::uint8_t *b, std::size_t m,
                                 detail::encode_state &s) { k.encode(t, a, b, m, s); },
                             in, out, n, state);
}

ZOLVA_NOINLINE unsigned decode_apart_pieces(const kernel_ops &k, const std::uint8_t *in,
                                            std::uint8_t *out, std::size_t n, unsigned prev) {
  const detail::codec_tables &t = detail::default_tables();
  return detail::decode_overlapping([&](const std::uint8_t *a, std::uint8_t *b, std::size_t m,
                                        unsigned p) { return k.decode(t, a, b, m, p); },
                                    in, out, n, prev);
}

} // namespace

void encoder::encode(const void *in, void *out, std::size_t n) {
  const auto *from = static_cast<const std::uint8_t *>(in);
  auto *to = static_cast<std::uint8_t *>(out);
  const kernel_ops &k = active();
  detail::encode_state state{prev_, ones_in_, ones_out_};
  if (detail::overlap_apart(in, out, n))
    encode_apart_pieces(k, from, to, n, state);
  else
    k.encode(detail::default_tables(), from, to, n, state);
  prev_ = state.prev;
  ones_in_ = state.ones_in;
  ones_out_ = state.ones_out;
  bytes_ += n;
}

void decoder::decode(const void *in, void *out, std::size_t n) {
  const auto *from = static_cast<const std::uint8_t *>(in);
  auto *to = static_cast<std::uint8_t *>(out);
  const kernel_ops &k = active();
  prev_ = detail::overlap_apart(in, out, n)
              ? decode_apart_pieces(k, from, to, n, prev_)
              : k.decode(detail::default_tables(), from, to, n, prev_);
  bytes_ += n;
}

bool detail::select_kernel(const char *name) {
  const kernel_ops *k =
      std::strcmp(name, "auto") == 0 ? &chosen_kernel() : detail::pick_kernel(all_kernels, name);
  if (k == nullptr) return false;
  in_use.store(k, std::memory_order_relaxed);
  return true;
}

bool force_kernel(const char *name) { return detail::select_kernel(name); }

const char *active_kernel() { return active().label; }

const char *const *available_kernels() {
  // Filled by the first caller; others wait for it (briefly: a self-test
  // of each kernel at most).
  static const char *names[kernel_count + 1];
  static std::atomic<int> state{0}; // 0 empty, 1 being filled, 2 filled
  int expected = 0;
  if (state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < kernel_count; ++k)
      if (detail::pick_kernel(all_kernels, all_kernels[k]->name) != nullptr)
        names[i++] = all_kernels[k]->name;
    state.store(2, std::memory_order_release);
  } else {
    while (state.load(std::memory_order_acquire) != 2) {
    }
  }
  return names;
}

} // namespace zolva
