// Which kernel codes: the registry of this build's kernels, the self-test
// that holds each vector kernel against the per-byte definition before its
// first use, and the choice, once per process, of the fastest kernel that
// the CPU runs (its features, cpu.hpp) and that passes. The coders
// (codec.cpp) ask kernel_in_use() on every call; the tests and benchmarks
// force a kernel through select_kernel (kernel_select.hpp).
//
// Nothing here takes a lock or waits for another thread: the choice and
// the verdicts are plain atomics, and threads that arrive at once each work
// out the same answer.
#include <zolva/codec.hpp>

#include "compiler.hpp"
#include "kernel.hpp"
#include "kernel_select.hpp"
#include "rank_order.hpp"

#include <atomic>
#include <cstring>

namespace zolva::detail {

namespace {

// --- The self-test -----------------------------------------------------------
//
// Its input, in rows of W bytes (the kernel's width, rounded up to 16, 32
// or 64): the byte of lane l in row r differs from the one before it by
// (r + l) & 255, so over 256 rows every lane sees all 256 differences, and
// the lanes of one vector all differ. The codes of a row are then W
// consecutive entries of one table, and the input is made a row at a time
// by adding two vectors. Coded in pieces of whole rows, so that every
// vector boundary is crossed by the carry, within a call and between
// calls, and then a tail laid out as the first rows are, a whole vector
// and 37 bytes, for the bytes after the last whole vector: in place, and
// again with the buffers apart, where some kernels code the end of a call
// otherwise. What the counters and the last byte must be is worked out
// from the definition when the program is compiled. Then the tail's first
// bytes as calls shorter than a vector, of each size class that the
// kernels load and store otherwise (1, 2 to 3, 4 to 7, 8 to 15, 16 to 32,
// past 32 bytes), each checked by its codes and decoded back.
constexpr std::size_t test_piece = 1024;
template <std::size_t W> constexpr std::size_t test_tail = W + 37;
constexpr std::size_t test_shorts[] = {1, 3, 5, 13, 21, 37};
constexpr unsigned test_start = 0xA7, test_ones_in = 5, test_ones_out = 9;

// The code of each difference d, by the rank order and the delta code (not
// by the tables under test), at d and again at d + 256, so that a row's
// codes are the W entries from its row number on.
struct test_codes {
  std::uint8_t of[256 + 64];
};
constexpr test_codes make_test_codes() {
  test_codes c{};
  for (int d = 0; d < 256 + 64; ++d)
    c.of[d] = static_cast<std::uint8_t>(rank_order.v1[byte2n(0, d & 255)]);
  return c;
}
constexpr test_codes codes = make_test_codes();

constexpr unsigned test_diff(std::size_t row, std::size_t lane) { return (row + lane) & 255; }

struct test_result {
  unsigned last;
  std::uint64_t ones_in, ones_out;
};

// The per-byte definition over the whole input.
template <std::size_t W> constexpr test_result expected_result() {
  test_result r{test_start, test_ones_in, test_ones_out};
  const auto code = [&r](unsigned diff) {
    r.last = (r.last + diff) & 255;
    r.ones_in += popcount(r.last);
    r.ones_out += popcount(codes.of[diff]);
  };
  for (std::size_t row = 0; row < 256; ++row)
    for (std::size_t lane = 0; lane < W; ++lane)
      code(test_diff(row, lane));
  for (std::size_t i = 0; i < test_tail<W>; ++i)
    code(test_diff(i / W, i % W));
  return r;
}

// The input's rows a piece at a time: a row is the byte before it plus
// sums[l] = r * (l + 1) + l * (l + 1) / 2, the differences added up.
template <std::size_t W> struct test_input {
  std::uint8_t sums[W];
  std::uint8_t before = test_start;

  test_input() {
    for (std::size_t l = 0; l < W; ++l)
      sums[l] = static_cast<std::uint8_t>(l * (l + 1) / 2);
  }
  // The next row's byte before is worked out from the sums, not read back
  // from the row just stored: a byte load of a vector store waits for it.
  void rows(std::uint8_t *in, std::size_t count) {
    for (std::size_t r = 0; r < count; ++r, in += W) {
      const auto last = static_cast<std::uint8_t>(before + sums[W - 1]);
      for (std::size_t l = 0; l < W; ++l) {
        in[l] = static_cast<std::uint8_t>(before + sums[l]);
        sums[l] = static_cast<std::uint8_t>(sums[l] + l + 1);
      }
      before = last;
    }
  }
  void tail(std::uint8_t *in) {
    for (std::size_t i = 0; i < test_tail<W>; ++i)
      in[i] = before = static_cast<std::uint8_t>(before + test_diff(i / W, i % W));
  }
};

// One piece of the self-test: the n bytes of `in`, laid out as rows of w
// from row `row` on, coded into buf (from buf, in place, or from `in`,
// apart) and held against their codes and `last`, the last input byte;
// then decoded back after `decoded` (in buf, or into `back`). Once for every
// width, out of line.
ZOLVA_NOINLINE bool codes_piece(const kernel_ops &k, const std::uint8_t *in, std::uint8_t *buf,
                                std::uint8_t *back, std::size_t n, std::size_t w, std::size_t row,
                                bool apart, encode_state &state, unsigned decoded, unsigned last) {
  const codec_tables &t = default_tables();
  std::memcpy(buf, in, n);
  k.encode(t, apart ? in : buf, buf, n, state);
  if (state.prev != last) return false;
  // Differences gathered over the whole piece in one loop the compiler
  // makes vector code of, not a call per row.
  std::uint8_t wrong = 0;
  for (std::size_t at = 0; at < n; at += w, ++row) {
    const std::size_t m = n - at < w ? n - at : w;
    const std::uint8_t *const want = codes.of + (row & 255);
    for (std::size_t l = 0; l < m; ++l)
      wrong = static_cast<std::uint8_t>(wrong | (buf[at + l] ^ want[l]));
  }
  if (wrong != 0) return false;
  std::uint8_t *const out = apart ? back : buf;
  return k.decode(t, buf, out, n, decoded) == last && std::memcmp(out, in, n) == 0;
}

template <std::size_t W> bool run_self_test(const kernel_ops &k) {
  constexpr test_result want = expected_result<W>();
  constexpr std::size_t whole = 256 * W, rows_per_piece = test_piece / W;
  static_assert(whole % test_piece == 0 && test_piece % W == 0, "pieces of whole rows");
  test_input<W> input;
  std::uint8_t in[test_piece], buf[test_piece], back[test_tail<W>];
  encode_state state{test_start, test_ones_in, test_ones_out};
  unsigned decoded = test_start;
  for (std::size_t at = 0; at < whole; at += test_piece) {
    input.rows(in, rows_per_piece);
    // In place, the harder case: a kernel that reads an input byte after
    // storing over it fails here.
    if (!codes_piece(k, in, buf, back, test_piece, W, at / W, false, state, decoded, input.before))
      return false;
    decoded = input.before;
  }
  input.tail(in);
  const encode_state at_tail = state;
  encode_state apart = state;
  if (!codes_piece(k, in, buf, back, test_tail<W>, W, 0, false, state, decoded, input.before) ||
      !codes_piece(k, in, buf, back, test_tail<W>, W, 0, true, apart, decoded, input.before))
    return false;
  for (const std::size_t n : test_shorts) {
    encode_state alone = at_tail;
    if (n < W && !codes_piece(k, in, buf, back, n, W, 0, true, alone, decoded, in[n - 1]))
      return false;
  }
  return apart.ones_in == state.ones_in && apart.ones_out == state.ones_out &&
         state.prev == want.last && state.ones_in == want.ones_in &&
         state.ones_out == want.ones_out;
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

// --- The registry ------------------------------------------------------------

#define ZOLVA_KERNEL_ENTRY(name) &name##_kernel,
const kernel_ops *const all_kernels[] = {ZOLVA_KERNEL_LIST(ZOLVA_KERNEL_ENTRY) nullptr};
#undef ZOLVA_KERNEL_ENTRY
constexpr std::size_t kernel_count = sizeof all_kernels / sizeof all_kernels[0] - 1;

// --- The choice --------------------------------------------------------------

// Plain atomics, set on first use: a coder used from another file's static
// initialiser finds them, threads that start coding at once all take the
// same kernel, and the codec needs no guarded statics.
static_assert(std::atomic<const kernel_ops *>::is_always_lock_free);
std::atomic<const kernel_ops *> chosen{nullptr};

// The kernel taken at start-up ("auto"): the fastest that runs here and
// passes its self-test. Scalar always qualifies.
const kernel_ops &chosen_kernel() {
  const kernel_ops *k = chosen.load(std::memory_order_acquire);
  if (k == nullptr) {
    const kernel_ops *best = pick_kernel(all_kernels, nullptr);
    k = chosen.compare_exchange_strong(k, best, std::memory_order_acq_rel) ? best : k;
  }
  return *k;
}

// Every list available_kernels() can give, one per set of the build's
// kernels that run here (bit i for the i-th of the build), made when the
// program is compiled: callers that arrive at once each find the set and
// take the same list, with nothing to wait for.
constexpr const char *kernel_names[] = {
#define ZOLVA_KERNEL_NAME(name) #name,
    ZOLVA_KERNEL_LIST(ZOLVA_KERNEL_NAME)
#undef ZOLVA_KERNEL_NAME
};
static_assert(sizeof kernel_names / sizeof kernel_names[0] == kernel_count);
struct name_lists {
  const char *names[1u << kernel_count][kernel_count + 1];
};
constexpr name_lists make_name_lists() {
  name_lists lists{};
  for (unsigned set = 0; set < (1u << kernel_count); ++set) {
    std::size_t n = 0;
    for (std::size_t k = 0; k < kernel_count; ++k)
      if ((set >> k) & 1u) lists.names[set][n++] = kernel_names[k];
    lists.names[set][n] = nullptr;
  }
  return lists;
}
constexpr name_lists name_list = make_name_lists();
// The set, with a bit of its own for "found".
constexpr unsigned set_found = 1u << kernel_count;
std::atomic<unsigned> runnable{0};

} // namespace

ZOLVA_HIDDEN std::atomic<const kernel_ops *> kernel_chosen_for_use{nullptr};

const kernel_ops &first_kernel_in_use() {
  const kernel_ops *k = nullptr;
  const kernel_ops *first = &chosen_kernel();
  return kernel_chosen_for_use.compare_exchange_strong(k, first, std::memory_order_relaxed) ? *first
                                                                                            : *k;
}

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

const kernel_ops *find_kernel(const char *name) {
  for (std::size_t i = 0; i < kernel_count; ++i)
    if (std::strcmp(name, all_kernels[i]->name) == 0) return all_kernels[i];
  return nullptr;
}

bool select_kernel(const char *name) {
  const kernel_ops *k =
      std::strcmp(name, "auto") == 0 ? &chosen_kernel() : pick_kernel(all_kernels, name);
  if (k == nullptr) return false;
  kernel_chosen_for_use.store(k, std::memory_order_relaxed);
  return true;
}

} // namespace zolva::detail

namespace zolva {

bool force_kernel(const char *name) { return detail::select_kernel(name); }

const char *active_kernel() { return detail::kernel_in_use().label; }

const char *const *available_kernels() {
  using namespace detail;
  unsigned set = runnable.load(std::memory_order_relaxed);
  if (set == 0) {
    set = set_found;
    for (std::size_t k = 0; k < kernel_count; ++k)
      if (pick_kernel(all_kernels, all_kernels[k]->name) != nullptr) set |= 1u << k;
    runnable.store(set, std::memory_order_relaxed);
  }
  return name_list.names[set & (set_found - 1)];
}

} // namespace zolva
