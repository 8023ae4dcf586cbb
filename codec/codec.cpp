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

// The self-test's input, in rows of W bytes (the kernel's width, rounded up
// to 16, 32 or 64): in row r, the byte of lane l differs from the one
// before by (r + 29 * l) & 255, so over 256 rows every lane sees all 256
// differences. Coded in pieces of whole rows, so that every vector boundary
// is crossed by the carry, within a call and between calls, and then a
// tail laid out as the first rows are, a whole vector and 37 bytes, for
// the bytes after the last whole vector: in place, and again with the
// buffers apart, where some kernels code the end of a call otherwise.
constexpr std::size_t test_piece = 1024;
template <std::size_t W> constexpr std::size_t test_tail = W + 37;
constexpr unsigned test_start = 0xA7;

// One byte of the input, its difference from the one before `diff`: into
// in, its code into want; gives its one bits.
inline unsigned make_byte(std::uint8_t &ch, std::uint8_t diff, const std::uint8_t *code_of,
                          std::uint8_t *in, std::uint8_t *want) {
  ch = static_cast<std::uint8_t>(ch + diff);
  *in = ch;
  *want = code_of[diff];
  return popcount_table[ch];
}

// `rows` whole rows of the input from row `row` on.
template <std::size_t W>
unsigned make_rows(std::uint8_t &ch, std::size_t row, std::size_t rows, const std::uint8_t *code_of,
                   std::uint8_t *in, std::uint8_t *want) {
  unsigned ones = 0;
  for (std::size_t r = 0; r < rows; ++r, ++row, in += W, want += W)
    for (std::size_t lane = 0; lane < W; ++lane)
      ones += make_byte(ch, static_cast<std::uint8_t>(row + 29 * lane), code_of, in + lane,
                        want + lane);
  return ones;
}

// One piece of the self-test: the n bytes of `in` coded into buf (from buf,
// in place, or from `in`, apart), against `want`, prev `ch` and ones_in,
// then decoded back (from buf, or from `want`) after `decoded`. Once for
// every width, out of line.
__attribute__((noinline)) bool codes_piece(const kernel_ops &k, const std::uint8_t *in,
                                           const std::uint8_t *want, std::uint8_t *buf,
                                           std::size_t n, bool apart, encode_state &state,
                                           unsigned decoded, unsigned ch, std::uint64_t ones_in) {
  const codec_tables &t = default_tables();
  std::memcpy(buf, in, n);
  k.encode(t, apart ? in : buf, buf, n, state);
  if (std::memcmp(buf, want, n) != 0 || state.prev != ch || state.ones_in != ones_in) return false;
  return k.decode(t, apart ? want : buf, buf, n, decoded) == ch && std::memcmp(buf, in, n) == 0;
}

template <std::size_t W> bool run_self_test(const kernel_ops &k) {
  // The code of each difference from the rank order and the delta code,
  // not from the tables under test.
  std::uint8_t code_of[256];
  for (int d = 0; d < 256; ++d)
    code_of[d] = static_cast<std::uint8_t>(rank_order.v1[byte2n(0, d)]);
  std::uint8_t in[test_piece], want[test_piece], buf[test_piece];
  encode_state state{test_start, 5, 9};
  // Every code is that of one difference; over the whole rows each
  // difference comes W times, and the codes are all 256 bytes, with 1024
  // one bits among them.
  std::uint64_t ones_in = 5, ones_out = 9 + 1024 * W;
  for (std::size_t i = 0; i < test_tail<W>; ++i)
    ones_out += popcount_table[code_of[(i / W + 29 * (i % W)) & 255]];
  std::uint8_t ch = test_start;
  unsigned decoded = test_start;
  constexpr std::size_t whole = 256 * W, rows_per_piece = test_piece / W;
  static_assert(whole % test_piece == 0 && test_piece % W == 0, "pieces of whole rows");
  for (std::size_t at = 0; at < whole + test_tail<W>; at += test_piece) {
    const std::size_t n = at < whole ? test_piece : test_tail<W>;
    if (at < whole) {
      ones_in += make_rows<W>(ch, at / W, rows_per_piece, code_of, in, want);
    } else {
      for (std::size_t i = 0; i < n; ++i)
        ones_in += make_byte(ch, static_cast<std::uint8_t>(i / W + 29 * (i % W)), code_of, in + i,
                             want + i);
    }
    // In place, the harder case: a kernel that reads an input byte after
    // storing over it fails here. The tail again with the buffers apart.
    const encode_state before = state;
    if (!codes_piece(k, in, want, buf, n, false, state, decoded, ch, ones_in)) return false;
    encode_state apart = before;
    if (at >= whole && (!codes_piece(k, in, want, buf, n, true, apart, decoded, ch, ones_in) ||
                        apart.ones_out != state.ones_out))
      return false;
    decoded = ch;
  }
  return state.ones_out == ones_out;
}

bool run_self_test(const kernel_ops &k) {
  if (k.width <= 16) return run_self_test<16>(k);
  if (k.width <= 32) return run_self_test<32>(k);
  return run_self_test<64>(k);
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
