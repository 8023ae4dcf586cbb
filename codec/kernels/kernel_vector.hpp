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
//   first_lanes(v, n)        v in lanes 0..n-1, 0 in the others (n < width)
//   masked                   whether the kernel has load_first(p, n) and
//                            store_first(p, v, n), which touch only the n
//                            bytes at p (n < width), and counts the one bits
//                            of the vector it is given (p may then be null);
//                            else the bytes of a short piece go through a
//                            vector on the stack, or where
//                            short_in_registers, by load_short(p, n) and
//                            store_short(p, v, n), counted by ones_of(tab, v);
//                            with `masked`, last_lanes(v, r),
//                            store_last(p, v, r) (the last r lanes only) and
//                            put_lane(v, i, b) code the end of a call of a
//                            vector or more as the vector that ends it;
//                            without it, where short_in_registers (or
//                            `windows` says so), that vector is coded again
//                            whole when the buffers are apart, its last r
//                            lanes counted by ones_of(tab, last_lanes(v, r))
//   stream(p, v), fence()    a store around the caches, p aligned to width,
//                            and what orders such stores before later ones;
//                            needed only where stream_encode or
//                            stream_decode says that streaming measured
//                            faster (with stream_encode, add_ones may not
//                            read p)
// and, where decode measured faster with them (each optional):
//   decode_ahead             true: decode looks up the next vector's steps
//                            before it sums this one's
//   running_sum(tab, s, carry)   lane i the carry's lane 0 plus lanes 0..i
//                            of s, with the carry made ready for the next
//                            vector (its lane 0 this one's last sum, the
//                            rest the kernel's own); where absent,
//                            prefix_sum plus the carry, whose last lane
//                            last_splat then spreads
//   block, decode_block(tab, in, out, carry)   decode of `block` bytes (a
//                            multiple of width) at a time, as many as the
//                            call has, before the vectors; carry as above
//
// The loops keep the kernels' contract (kernel.hpp): every input read
// before the store that may overwrite it, 64-bit counts, and no byte read
// or written outside the buffers, the bytes after the last whole vector
// included.

// A whole vector's store: through the caches, or around them in a call
// that streams.
template <class V, bool stream>
ZOLVA_VECTOR_TARGET inline void put(std::uint8_t *p, typename V::vec v) {
  if constexpr (stream)
    V::stream(p, v);
  else
    V::store(p, v);
}

template <class V, bool stream>
ZOLVA_VECTOR_TARGET inline void
encode_vector(const typename V::tables &tab, const std::uint8_t *in, std::uint8_t *out,
              typename V::vec &carry, typename V::counter &ones_in, typename V::counter &ones_out) {
  const typename V::vec ch = V::load(in);
  const typename V::vec prev = V::previous(tab, ch, carry);
  const typename V::vec code = V::code(tab, V::sub(ch, prev));
  ones_in = V::add_ones(tab, ones_in, ch, in);
  put<V, stream>(out, code);
  ones_out = V::add_ones(tab, ones_out, code, out);
  carry = ch;
}

// The vector part of encode with the previous bytes from the vector before.
template <class V, bool stream>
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
        encode_vector<V, stream>(tab, in + i + u * w, out + i + u * w, carry, ones_in, ones_out);
    for (; i < end; i += w)
      encode_vector<V, stream>(tab, in + i, out + i, carry, ones_in, ones_out);
    state.ones_in += V::total(ones_in);
    state.ones_out += V::total(ones_out);
  }
  if (i != 0) state.prev = V::last_byte(carry);
  return i;
}

// One vector of encode_loaded at in[i]; with `next`, the next vector's
// input and previous bytes loaded into ch and prev before the store, which
// in place overwrites the byte they need.
template <class V, bool next, bool stream>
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
  put<V, stream>(out, code);
  ones_out = V::add_ones(tab, ones_out, code, out);
}

// The vector part of encode with the previous bytes loaded from memory, one
// byte behind each vector.
template <class V, bool stream>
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
      encode_loaded_vector<V, true, stream>(tab, in + i, out + i, ch, prev, ones_in, ones_out);
    state.ones_in += V::total(ones_in);
    state.ones_out += V::total(ones_out);
  }
  typename V::counter ones_in = V::no_ones(), ones_out = V::no_ones();
  encode_loaded_vector<V, false, stream>(tab, in + last, out + last, ch, prev, ones_in, ones_out);
  state.ones_in += V::total(ones_in);
  state.ones_out += V::total(ones_out);
  state.prev = V::last_byte(ch);
  return vectors * w;
}

// The vector part of encode: returns where the bytes left over begin.
template <class V, bool stream>
ZOLVA_VECTOR_TARGET std::size_t encode_vectors(const typename V::tables &tab,
                                               const std::uint8_t *in, std::uint8_t *out,
                                               std::size_t n, encode_state &state) {
  if constexpr (V::previous_loaded)
    return encode_loaded<V, stream>(tab, in, out, n, state);
  else
    return encode_carried<V, stream>(tab, in, out, n, state);
}

// What a kernel's operations have of the optional ones, found by overload:
// the first form where the member exists.
template <class V> constexpr auto decodes_ahead(int) -> decltype(V::decode_ahead) {
  return V::decode_ahead;
}
template <class V> constexpr bool decodes_ahead(long) { return false; }
template <class V> constexpr auto sums_with_carry(int) -> decltype(&V::running_sum, true) {
  return true;
}
template <class V> constexpr bool sums_with_carry(long) { return false; }
template <class V> constexpr auto decode_block_of(int) -> decltype(V::block, std::size_t{}) {
  return V::block;
}
template <class V> constexpr std::size_t decode_block_of(long) { return 0; }
template <class V> constexpr auto codes_windows(int) -> decltype(V::windows) { return V::windows; }
template <class V> constexpr bool codes_windows(long) { return V::short_in_registers; }

// One vector's sums, from its steps s: the carry plus lanes 0..i in lane i,
// put at out, and the carry on to the next vector.
template <class V, bool stream>
ZOLVA_VECTOR_TARGET inline void put_sums(const typename V::tables &tab, std::uint8_t *out,
                                         typename V::vec s, typename V::vec &carry) {
  if constexpr (sums_with_carry<V>(0)) {
    put<V, stream>(out, V::running_sum(tab, s, carry));
  } else {
    const typename V::vec o = V::add(V::prefix_sum(tab, s), carry);
    put<V, stream>(out, o);
    carry = V::last_splat(o);
  }
}

template <class V, bool stream>
ZOLVA_VECTOR_TARGET inline void decode_vector(const typename V::tables &tab, const std::uint8_t *in,
                                              std::uint8_t *out, typename V::vec &carry) {
  put_sums<V, stream>(tab, out, V::step(tab, V::load(in)), carry);
}

// One vector whose steps s were looked up before; those of the next are
// looked up first (its input read before this store, which in place may
// be its neighbour's).
template <class V, bool stream>
ZOLVA_VECTOR_TARGET inline void decode_ahead_vector(const typename V::tables &tab,
                                                    const std::uint8_t *in, std::uint8_t *out,
                                                    typename V::vec &s, typename V::vec &carry) {
  const typename V::vec next = V::step(tab, V::load(in + V::width));
  put_sums<V, stream>(tab, out, s, carry);
  s = next;
}

// The vector part of decode: the steps of a vector, their running sums
// within it, plus the sum of everything before.
template <class V, bool stream>
ZOLVA_VECTOR_TARGET std::size_t decode_vectors(const typename V::tables &tab,
                                               const std::uint8_t *in, std::uint8_t *out,
                                               std::size_t n, unsigned &prev) {
  constexpr std::size_t w = V::width, step_bytes = V::width * V::unroll;
  typename V::vec carry = V::splat(prev);
  std::size_t i = 0;
  if constexpr (decode_block_of<V>(0) != 0) {
    static_assert(!stream, "blocks are stored through the caches");
    for (constexpr std::size_t b = decode_block_of<V>(0); n - i >= b; i += b)
      V::decode_block(tab, in + i, out + i, carry);
  }
  const std::size_t end = n - n % w;
  if constexpr (decodes_ahead<V>(0)) {
    if (end != i) {
      typename V::vec s = V::step(tab, V::load(in + i));
      const std::size_t last = end - w, unrolled = last - (last - i) % step_bytes;
      for (; i < unrolled; i += step_bytes)
        for (std::size_t u = 0; u < V::unroll; ++u)
          decode_ahead_vector<V, stream>(tab, in + i + u * w, out + i + u * w, s, carry);
      for (; i < last; i += w)
        decode_ahead_vector<V, stream>(tab, in + i, out + i, s, carry);
      put_sums<V, stream>(tab, out + last, s, carry);
      i = end;
    }
  } else {
    const std::size_t unrolled = end - (end - i) % step_bytes;
    for (; i < unrolled; i += step_bytes)
      for (std::size_t u = 0; u < V::unroll; ++u)
        decode_vector<V, stream>(tab, in + i + u * w, out + i + u * w, carry);
    for (; i < end; i += w)
      decode_vector<V, stream>(tab, in + i, out + i, carry);
  }
  if (i != 0) prev = V::first_byte(carry);
  return i;
}

// --- Fewer bytes than a vector ----------------------------------------------------

// Inlined where the tables are in registers: out of line, a call spills
// them to memory and loads them again (a third of a short call's time).
#ifndef ZOLVA_SHORT_INLINE
#define ZOLVA_SHORT_INLINE ZOLVA_ALWAYS_INLINE
#endif

// Two moves of k bytes, from the first byte and to the last one, both read
// before either is written: n bytes (k <= n <= 2k) without touching any
// other.
template <std::size_t k>
ZOLVA_VECTOR_TARGET inline void copy_ends(std::uint8_t *to, const std::uint8_t *from,
                                          std::size_t n) {
  std::uint8_t head[k], end[k];
  std::memcpy(head, from, k);
  std::memcpy(end, from + n - k, k);
  std::memcpy(to, head, k);
  std::memcpy(to + n - k, end, k);
}

// n bytes, 0 < n < w, in at most two moves of the largest size that fits.
template <std::size_t w>
ZOLVA_VECTOR_TARGET inline void copy_short(std::uint8_t *to, const std::uint8_t *from,
                                           std::size_t n) {
  if constexpr (w > 32)
    if (n >= 32) return copy_ends<32>(to, from, n);
  if constexpr (w > 16)
    if (n >= 16) return copy_ends<16>(to, from, n);
  if (n >= 8)
    copy_ends<8>(to, from, n);
  else if (n >= 4)
    copy_ends<4>(to, from, n);
  else if (n >= 2)
    copy_ends<2>(to, from, n);
  else
    *to = *from;
}

// The code of the first n lanes of ch after prev, 0 in the others.
template <class V>
ZOLVA_VECTOR_TARGET inline typename V::vec
code_first(const typename V::tables &tab, typename V::vec ch, unsigned prev, std::size_t n) {
  return V::first_lanes(V::code(tab, V::sub(ch, V::previous(tab, ch, V::splat(prev)))), n);
}

// Encodes 0 < n < width bytes as one vector: with the kernel's masked loads
// and stores, else through a vector on the stack whose lanes past n hold
// 0, which has no one bits. The lanes past n of the code are cleared before
// they are counted.
template <class V>
ZOLVA_VECTOR_TARGET ZOLVA_SHORT_INLINE void encode_short(const typename V::tables &tab,
                                                         const std::uint8_t *in, std::uint8_t *out,
                                                         std::size_t n, encode_state &state) {
  using vec = typename V::vec;
  typename V::counter ones_in = V::no_ones(), ones_out = V::no_ones();
  const unsigned last = in[n - 1];
  if constexpr (V::masked) {
    const vec ch = V::load_first(in, n), code = code_first<V>(tab, ch, state.prev, n);
    ones_in = V::add_ones(tab, ones_in, ch, nullptr);
    V::store_first(out, code, n);
    ones_out = V::add_ones(tab, ones_out, code, nullptr);
  } else if constexpr (V::short_in_registers) {
    const vec ch = V::first_lanes(V::load_short(in, n), n);
    const vec code = code_first<V>(tab, ch, state.prev, n);
    state.ones_in += V::ones_of(tab, ch);
    V::store_short(out, code, n);
    state.ones_out += V::ones_of(tab, code);
  } else {
    std::uint8_t lanes[V::width] = {};
    copy_short<V::width>(lanes, in, n);
    const vec ch = V::load(lanes), code = code_first<V>(tab, ch, state.prev, n);
    ones_in = V::add_ones(tab, ones_in, ch, lanes);
    V::store(lanes, code);
    ones_out = V::add_ones(tab, ones_out, code, lanes);
    copy_short<V::width>(out, lanes, n);
  }
  state.prev = last;
  state.ones_in += V::total(ones_in);
  state.ones_out += V::total(ones_out);
}

// The running sums of the steps of the first n lanes of x, 0 past them:
// the last lane is the sum of all n steps.
template <class V>
ZOLVA_VECTOR_TARGET inline typename V::vec steps_first(const typename V::tables &tab,
                                                       typename V::vec x, std::size_t n) {
  return V::prefix_sum(tab, V::first_lanes(V::step(tab, x), n));
}

// Decodes 0 < n < width bytes as one vector, as encode_short encodes them.
// The last decoded byte is prev plus the sum of the steps, which keeps
// prev's path through the call (from call to call, all that a caller's
// decoder waits for) to one scalar add.
template <class V>
ZOLVA_VECTOR_TARGET ZOLVA_SHORT_INLINE unsigned
decode_short(const typename V::tables &tab, const std::uint8_t *in, std::uint8_t *out,
             std::size_t n, unsigned prev) {
  typename V::vec s;
  if constexpr (V::masked) {
    s = steps_first<V>(tab, V::load_first(in, n), n);
    V::store_first(out, V::add(s, V::splat(prev)), n);
  } else if constexpr (V::short_in_registers) {
    s = steps_first<V>(tab, V::load_short(in, n), n);
    V::store_short(out, V::add(s, V::splat(prev)), n);
  } else {
    std::uint8_t lanes[V::width] = {};
    copy_short<V::width>(lanes, in, n);
    s = steps_first<V>(tab, V::load(lanes), n);
    V::store(lanes, V::add(s, V::splat(prev)));
    copy_short<V::width>(out, lanes, n);
  }
  return (prev + V::last_byte(s)) & 255;
}

// The last 0 < r < width bytes of a call of a vector or more, as the last
// lanes of the vector that ends the call, at in and out: a window inside
// the buffers, whose other lanes are neither counted nor stored. In place
// those lanes hold outputs already; the byte before the first of the r is
// state.prev.
template <class V>
ZOLVA_VECTOR_TARGET ZOLVA_SHORT_INLINE void encode_last(const typename V::tables &tab,
                                                        const std::uint8_t *in, std::uint8_t *out,
                                                        std::size_t r, encode_state &state) {
  using vec = typename V::vec;
  const unsigned last = in[V::width - 1];
  const vec ch = V::load(in);
  const vec prev = V::put_lane(V::previous(tab, ch, ch), V::width - r, state.prev);
  const vec code = V::code(tab, V::sub(ch, prev));
  typename V::counter ones_in = V::no_ones(), ones_out = V::no_ones();
  ones_in = V::add_ones(tab, ones_in, V::last_lanes(ch, r), nullptr);
  V::store_last(out, code, r);
  ones_out = V::add_ones(tab, ones_out, V::last_lanes(code, r), nullptr);
  state.prev = last;
  state.ones_in += V::total(ones_in);
  state.ones_out += V::total(ones_out);
}

template <class V>
ZOLVA_VECTOR_TARGET ZOLVA_SHORT_INLINE unsigned
decode_last(const typename V::tables &tab, const std::uint8_t *in, std::uint8_t *out, std::size_t r,
            unsigned prev) {
  const typename V::vec s = V::prefix_sum(tab, V::last_lanes(V::step(tab, V::load(in)), r));
  V::store_last(out, V::add(s, V::splat(prev)), r);
  return (prev + V::last_byte(s)) & 255;
}

// The same for kernels without masked stores, for buffers apart: the whole
// vector that ends the call coded again from the input, which is intact,
// so that the lanes before the last r store what they hold already; only
// the last r are counted. The byte before the window, in the input for
// encode and in the output (decoded by this call) for decode, starts it.
template <class V>
ZOLVA_VECTOR_TARGET ZOLVA_SHORT_INLINE void encode_window(const typename V::tables &tab,
                                                          const std::uint8_t *in, std::uint8_t *out,
                                                          std::size_t r, encode_state &state) {
  using vec = typename V::vec;
  const vec ch = V::load(in);
  const vec code = V::code(tab, V::sub(ch, V::load(in - 1)));
  state.ones_in += V::ones_of(tab, V::last_lanes(ch, r));
  V::store(out, code);
  state.ones_out += V::ones_of(tab, V::last_lanes(code, r));
  state.prev = V::last_byte(ch);
}

template <class V>
ZOLVA_VECTOR_TARGET ZOLVA_SHORT_INLINE unsigned
decode_window(const typename V::tables &tab, const std::uint8_t *in, std::uint8_t *out) {
  const typename V::vec o =
      V::add(V::prefix_sum(tab, V::step(tab, V::load(in))), V::splat(out[-1]));
  V::store(out, o);
  return V::last_byte(o);
}

// What a call leaves after its whole vectors, `done` bytes.
template <class V>
ZOLVA_VECTOR_TARGET ZOLVA_SHORT_INLINE void
encode_rest(const typename V::tables &tab, const std::uint8_t *in, std::uint8_t *out, std::size_t n,
            std::size_t done, encode_state &state) {
  if (done == n) return;
  if constexpr (V::masked) {
    if (done >= V::width)
      return encode_last<V>(tab, in + n - V::width, out + n - V::width, n - done, state);
  } else if constexpr (codes_windows<V>(0)) {
    if (done >= V::width && in != out)
      return encode_window<V>(tab, in + n - V::width, out + n - V::width, n - done, state);
  }
  encode_short<V>(tab, in + done, out + done, n - done, state);
}

template <class V>
ZOLVA_VECTOR_TARGET ZOLVA_SHORT_INLINE unsigned
decode_rest(const typename V::tables &tab, const std::uint8_t *in, std::uint8_t *out, std::size_t n,
            std::size_t done, unsigned prev) {
  if (done == n) return prev;
  if constexpr (V::masked) {
    if (done >= V::width)
      return decode_last<V>(tab, in + n - V::width, out + n - V::width, n - done, prev);
  } else if constexpr (codes_windows<V>(0)) {
    if (done >= V::width && in != out)
      return decode_window<V>(tab, in + n - V::width, out + n - V::width);
  }
  return decode_short<V>(tab, in + done, out + done, n - done, prev);
}

// --- Whole calls ----------------------------------------------------------------

// A call with the operations V, one vector at a time and then the bytes
// left over.
template <class V>
ZOLVA_VECTOR_TARGET inline void encode_call(const codec_tables &t, const std::uint8_t *in,
                                            std::uint8_t *out, std::size_t n, encode_state &state) {
  const typename V::tables tab(t);
  const std::size_t done = encode_vectors<V, false>(tab, in, out, n, state);
  encode_rest<V>(tab, in, out, n, done, state);
}

template <class V>
ZOLVA_VECTOR_TARGET inline unsigned decode_call(const codec_tables &t, const std::uint8_t *in,
                                                std::uint8_t *out, std::size_t n, unsigned prev) {
  const typename V::tables tab(t);
  const std::size_t done = decode_vectors<V, false>(tab, in, out, n, prev);
  return decode_rest<V>(tab, in, out, n, done, prev);
}

// A call that streams: up to the first output byte aligned to a vector
// and the bytes after the last whole vector as calls of their own, the
// whole vectors between stored around the caches, then fenced, so that
// those stores are ordered before anything the caller does next. Only
// long calls stream, so the ends need not be quick.
template <class V>
ZOLVA_VECTOR_TARGET void encode_streaming(const codec_tables &t, const std::uint8_t *in,
                                          std::uint8_t *out, std::size_t n, encode_state &state) {
  std::size_t done = (V::width - reinterpret_cast<std::uintptr_t>(out) % V::width) % V::width;
  if (done > n) done = n;
  encode_call<V>(t, in, out, done, state);
  done += encode_vectors<V, true>(typename V::tables(t), in + done, out + done, n - done, state);
  V::fence();
  encode_call<V>(t, in + done, out + done, n - done, state);
}

template <class V>
ZOLVA_VECTOR_TARGET unsigned decode_streaming(const codec_tables &t, const std::uint8_t *in,
                                              std::uint8_t *out, std::size_t n, unsigned prev) {
  std::size_t done = (V::width - reinterpret_cast<std::uintptr_t>(out) % V::width) % V::width;
  if (done > n) done = n;
  prev = decode_call<V>(t, in, out, done, prev);
  done += decode_vectors<V, true>(typename V::tables(t), in + done, out + done, n - done, prev);
  V::fence();
  return decode_call<V>(t, in + done, out + done, n - done, prev);
}

// Whether a call streams, in operations that measured faster so: its
// buffers apart (not in place, whose input the call has just brought into
// the cache) and its length at least stream_threshold.
inline bool streams(const std::uint8_t *in, const std::uint8_t *out, std::size_t n) {
  return in != out && n >= stream_threshold.load(std::memory_order_relaxed);
}

// A kernel's entry points: the operations V where they code these tables
// exactly, else W (by default V itself) in the tests' build.
template <class V, class W = V>
ZOLVA_VECTOR_TARGET ZOLVA_ALIGN_STACK void vector_encode(const codec_tables &t,
                                                         const std::uint8_t *in, std::uint8_t *out,
                                                         std::size_t n, encode_state &state) {
  state.prev &= 255;
  const bool v = V::usable(t);
  // Tables that V does not code exactly are never the codec's (its proofs
  // say so), only the tests': W codes them in the tests' build of the
  // kernels, the scalar kernel in the library's.
  if (!v) {
#if defined(ZOLVA_TEST_FORMS)
    return encode_call<W>(t, in, out, n, state);
#else
    return scalar_kernel.encode(t, in, out, n, state);
#endif
  }
  if constexpr (V::stream_encode)
    if (streams(in, out, n)) return encode_streaming<V>(t, in, out, n, state);
  encode_call<V>(t, in, out, n, state);
}

template <class V, class W = V>
ZOLVA_VECTOR_TARGET ZOLVA_ALIGN_STACK unsigned
vector_decode(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out, std::size_t n,
              unsigned prev) {
  prev &= 255;
  if (!V::usable(t)) {
#if defined(ZOLVA_TEST_FORMS)
    return decode_call<W>(t, in, out, n, prev);
#else
    return scalar_kernel.decode(t, in, out, n, prev);
#endif
  }
  if constexpr (V::stream_decode)
    if (streams(in, out, n)) return decode_streaming<V>(t, in, out, n, prev);
  return decode_call<V>(t, in, out, n, prev);
}
