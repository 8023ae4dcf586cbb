// The vector kernels' algorithm, written once over a small layer of
// operations that each instruction set supplies.
//
// A kernel's source defines ZOLVA_VECTOR_TARGET (its target attribute, such
// as ZOLVA_TARGET("avx2")) and one or more operation structs, then includes
// this file inside an anonymous namespace of zolva::detail:
//
//   #define ZOLVA_VECTOR_TARGET ZOLVA_TARGET("avx2")
//   namespace zolva::detail {
//   namespace {
//   struct avx2_ops { ... };
//   #include "kernel_vector.hpp"
//   }
//   const kernel_ops avx2_kernel{"avx2", "avx2", 32, cpu_avx2,
//                                vector_encode<avx2_ops>, vector_decode<avx2_ops>};
//   }
//
// (the SSSE3 and AVX2 kernels build theirs with kernel_shuffle.hpp), and
// the kernel's name goes into the list in kernel.hpp and its file into
// codec/CMakeLists.txt, which puts it into the registry and the tests. The
// operations are static member functions marked with the same target (or
// one it includes), so that they inline into the loops.
//
// Everything here then has internal linkage and that file's target: the
// same template compiled by two kernels' files is two functions, so the
// linker cannot merge them into one copy built for the wrong instruction
// set, as it may with inline functions of external linkage.
//
// An operation struct V has:
//   vec                      the vector type; `width` bytes (a constexpr)
//   tables                   what the lookups need, made once per call by
//                            `tables(const codec_tables &)`; kept in
//                            registers or read from memory as V prefers
//   usable(t)                whether this form of the operations codes the
//                            tables t exactly (a table fold that t has, say);
//                            vector_encode<V, W> takes W where it does not
//   load(p), store(p, v)     unaligned, width bytes
//   splat(b)                 b in every lane
//   previous(tab, ch, carry) the input one byte behind ch: carry's last lane,
//                            then ch's lanes 0..width-2. It may not read
//                            memory, which in place may hold outputs already
//   add(a, b), sub(a, b)     a + b, a - b in every lane, modulo 256
//   code(tab, d)             enc[d] in every lane (the 256-entry lookup)
//   step(tab, x)             step[x] in every lane (the 256-entry lookup)
//   prefix_sum(tab, s)       lane i the sum of lanes 0..i, modulo 256
//   last_splat(v)            v's last lane in every lane
//   first_byte(v), last_byte(v)   lane 0, lane width-1, as 0..255
//   counter, count_steps     the bit counts' accumulator; `no_ones()` is an
//                            empty one, add_ones(tab, c, v, p) adds the one
//                            bits of v, which are also the width bytes at p,
//                            total(c) sums it; it holds the counts of
//                            count_steps vectors before it must be summed
//   previous_loaded          whether the input one byte behind a vector is
//                            loaded from memory (before the store that may
//                            overwrite it) rather than made by previous()
//                            from the vector before
//   unroll                   vectors per loop step (1 unless more measure
//                            faster)
//
// The loops keep the kernels' contract (kernel.hpp): every input read
// before the store that may overwrite it, 64-bit counts, the tail a byte at
// a time.

template <class V>
ZOLVA_VECTOR_TARGET inline void
encode_vector(const typename V::tables &tab, const std::uint8_t *in, std::uint8_t *out,
              typename V::vec &carry, typename V::counter &ones_in, typename V::counter &ones_out) {
  const typename V::vec ch = V::load(in);
  const typename V::vec prev = V::previous(tab, ch, carry);
  const typename V::vec code = V::code(tab, V::sub(ch, prev));
  ones_in = V::add_ones(tab, ones_in, ch, in);
  V::store(out, code);
  ones_out = V::add_ones(tab, ones_out, code, out);
  carry = ch;
}

// The vector part of encode with the previous bytes from the vector before.
template <class V>
ZOLVA_VECTOR_TARGET std::size_t encode_carried(const typename V::tables &tab,
                                               const std::uint8_t *in, std::uint8_t *out,
                                               std::size_t n, encode_state &state) {
  constexpr std::size_t w = V::width, step_bytes = V::width * V::unroll;
  typename V::vec carry = V::splat(state.prev);
  std::size_t i = 0;
  while (n - i >= w) {
    typename V::counter ones_in = V::no_ones(), ones_out = V::no_ones();
    const std::size_t steps = (n - i) / w < V::count_steps ? (n - i) / w : V::count_steps;
    const std::size_t end = i + w * steps, unrolled = end - w * (steps % V::unroll);
    for (; i < unrolled; i += step_bytes)
      for (std::size_t u = 0; u < V::unroll; ++u)
        encode_vector<V>(tab, in + i + u * w, out + i + u * w, carry, ones_in, ones_out);
    for (; i < end; i += w)
      encode_vector<V>(tab, in + i, out + i, carry, ones_in, ones_out);
    state.ones_in += V::total(ones_in);
    state.ones_out += V::total(ones_out);
  }
  if (i != 0) state.prev = V::last_byte(carry);
  return i;
}

// One vector of encode_loaded at in[i]; with `next`, the next vector's
// input and previous bytes loaded into ch and prev before the store, which
// in place overwrites the byte they need.
template <class V, bool next>
ZOLVA_VECTOR_TARGET inline void
encode_loaded_vector(const typename V::tables &tab, const std::uint8_t *in, std::uint8_t *out,
                     typename V::vec &ch, typename V::vec &prev, typename V::counter &ones_in,
                     typename V::counter &ones_out) {
  const typename V::vec code = V::code(tab, V::sub(ch, prev));
  ones_in = V::add_ones(tab, ones_in, ch, in);
  if constexpr (next) {
    ch = V::load(in + V::width);
    prev = V::load(in + V::width - 1);
  }
  V::store(out, code);
  ones_out = V::add_ones(tab, ones_out, code, out);
}

// The vector part of encode with the previous bytes loaded from memory, one
// byte behind each vector.
template <class V>
ZOLVA_VECTOR_TARGET std::size_t encode_loaded(const typename V::tables &tab, const std::uint8_t *in,
                                              std::uint8_t *out, std::size_t n,
                                              encode_state &state) {
  constexpr std::size_t w = V::width;
  const std::size_t vectors = n / w;
  if (vectors == 0) return 0;
  typename V::vec ch = V::load(in), prev = V::previous(tab, ch, V::splat(state.prev));
  const std::size_t last = (vectors - 1) * w;
  std::size_t i = 0;
  while (i < last) {
    typename V::counter ones_in = V::no_ones(), ones_out = V::no_ones();
    const std::size_t end = (last - i) / w < V::count_steps ? last : i + w * V::count_steps;
    for (; i < end; i += w)
      encode_loaded_vector<V, true>(tab, in + i, out + i, ch, prev, ones_in, ones_out);
    state.ones_in += V::total(ones_in);
    state.ones_out += V::total(ones_out);
  }
  typename V::counter ones_in = V::no_ones(), ones_out = V::no_ones();
  encode_loaded_vector<V, false>(tab, in + last, out + last, ch, prev, ones_in, ones_out);
  state.ones_in += V::total(ones_in);
  state.ones_out += V::total(ones_out);
  state.prev = V::last_byte(ch);
  return vectors * w;
}

// The vector part of encode: returns where the bytes left over begin.
template <class V>
ZOLVA_VECTOR_TARGET std::size_t encode_vectors(const codec_tables &t, const std::uint8_t *in,
                                               std::uint8_t *out, std::size_t n,
                                               encode_state &state) {
  const typename V::tables tab(t);
  if constexpr (V::previous_loaded)
    return encode_loaded<V>(tab, in, out, n, state);
  else
    return encode_carried<V>(tab, in, out, n, state);
}

template <class V>
ZOLVA_VECTOR_TARGET inline void decode_vector(const typename V::tables &tab, const std::uint8_t *in,
                                              std::uint8_t *out, typename V::vec &carry) {
  const typename V::vec s = V::prefix_sum(tab, V::step(tab, V::load(in)));
  const typename V::vec o = V::add(s, carry);
  V::store(out, o);
  carry = V::last_splat(o);
}

// The vector part of decode: the steps of a vector, their running sums
// within it, plus the sum of everything before.
template <class V>
ZOLVA_VECTOR_TARGET std::size_t decode_vectors(const codec_tables &t, const std::uint8_t *in,
                                               std::uint8_t *out, std::size_t n, unsigned &prev) {
  constexpr std::size_t w = V::width, step_bytes = V::width * V::unroll;
  const typename V::tables tab(t);
  typename V::vec carry = V::splat(prev);
  const std::size_t end = n - n % w, unrolled = n - n % step_bytes;
  std::size_t i = 0;
  for (; i < unrolled; i += step_bytes)
    for (std::size_t u = 0; u < V::unroll; ++u)
      decode_vector<V>(tab, in + i + u * w, out + i + u * w, carry);
  for (; i < end; i += w)
    decode_vector<V>(tab, in + i, out + i, carry);
  if (i != 0) prev = V::first_byte(carry);
  return i;
}

// A kernel's entry points: the operations V where they code these tables
// exactly, else W (by default V itself).
template <class V, class W = V>
ZOLVA_VECTOR_TARGET ZOLVA_ALIGN_STACK void vector_encode(const codec_tables &t,
                                                         const std::uint8_t *in, std::uint8_t *out,
                                                         std::size_t n, encode_state &state) {
  state.prev &= 255;
  const std::size_t done = V::usable(t) ? encode_vectors<V>(t, in, out, n, state)
                                        : encode_vectors<W>(t, in, out, n, state);
  encode_bytes(t, in + done, out + done, n - done, state);
}

template <class V, class W = V>
ZOLVA_VECTOR_TARGET ZOLVA_ALIGN_STACK unsigned
vector_decode(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out, std::size_t n,
              unsigned prev) {
  prev &= 255;
  const std::size_t done = V::usable(t) ? decode_vectors<V>(t, in, out, n, prev)
                                        : decode_vectors<W>(t, in, out, n, prev);
  return decode_bytes(t, in + done, out + done, n - done, prev);
}
