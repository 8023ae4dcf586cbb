// The SSSE3 and AVX2 kernels' operations, written once over the byte
// shuffle: the 256-entry lookups along two chains, the folded 128-entry
// one, v2's nibble form and the bit counts (see kernel_x86.hpp for the
// rows).
//
// Included like kernel_vector.hpp, before it, inside the kernel's anonymous
// namespace under its ZOLVA_VECTOR_TARGET. shuffle_ops<P, fold,
// nibble_rank, Ones> is then kernel_vector.hpp's operation struct, built
// from a struct P of what differs with the width: kernel_vector.hpp's
// loads and stores, previous(), prefix_sum(), last_splat(), first_byte(),
// last_byte(), previous_loaded and unroll, the nibble counter's total(),
// plus
//   row(p)                   the 16-byte row at p, in every 128-bit lane
//   hold_rows                whether the loops load every row once, before
//                            they start, or each where it is used
//   rank_in_order            whether the rank's chain is kept in order too
//   shuffle(t, i)            t's byte at each lane's index within its
//                            128-bit lane, 0 where the index has bit 7
//   xor_, and_, or_, add, sub, adds_epu8, avg_epu8, sign, cmpgt
//                            one instruction each, bytewise
//   srli16<n>, slli16<n>     16-bit shifts
//   splat(b), zero()
//   check(a, b)              what any() is true of when a lane of a and b
//                            differ

// The rows of one table, read from the codec's tables where each is used.
template <class P, int n, bool held = false> struct rows {
  ZOLVA_VECTOR_TARGET explicit rows(const std::uint8_t (*p)[16]) : p(p) {}
  ZOLVA_VECTOR_TARGET typename P::vec operator[](int k) const { return P::row(p[k]); }
  const std::uint8_t (*p)[16];
};

// The rows of one table loaded once, before a loop: where they do not all
// fit in registers, the compiler reloads them from its own copies.
template <class P, int n> struct rows<P, n, true> {
  ZOLVA_VECTOR_TARGET explicit rows(const std::uint8_t (*p)[16]) {
    for (int k = 0; k < n; ++k)
      r[k] = P::row(p[k]);
  }
  ZOLVA_VECTOR_TARGET typename P::vec operator[](int k) const { return r[k]; }
  typename P::vec r[n];
};

// What the lookups read: each row loaded from the codec's tables where it
// is used.
template <class P, bool held = P::hold_rows> struct shuffle_tables {
  explicit shuffle_tables(const codec_tables &t) : x(t.x86) {}
  ZOLVA_VECTOR_TARGET rows<P, 16> enc() const { return rows<P, 16>(x.enc_rows); }
  ZOLVA_VECTOR_TARGET rows<P, 16> step() const { return rows<P, 16>(x.step_rows); }
  ZOLVA_VECTOR_TARGET rows<P, 1> rank_start() const { return rows<P, 1>(&x.rank_start); }
  ZOLVA_VECTOR_TARGET rows<P, 5> rank_rows() const { return rows<P, 5>(x.rank_rows); }
  ZOLVA_VECTOR_TARGET rows<P, 1> rank_low() const { return rows<P, 1>(&x.rank_low); }
  ZOLVA_VECTOR_TARGET rows<P, 1> nibble_ones() const { return rows<P, 1>(&x.nibble_ones); }
  const x86_tables &x;
};

// What the lookups read where P::hold_rows: every row loaded up front.
template <class P> struct shuffle_tables<P, true> {
  ZOLVA_VECTOR_TARGET explicit shuffle_tables(const codec_tables &t)
      : enc_(t.x86.enc_rows), step_(t.x86.step_rows), rank_start_(&t.x86.rank_start),
        rank_rows_(t.x86.rank_rows), rank_low_(&t.x86.rank_low), nibble_ones_(&t.x86.nibble_ones) {}
  const rows<P, 16, true> &enc() const { return enc_; }
  const rows<P, 16, true> &step() const { return step_; }
  const rows<P, 1, true> &rank_start() const { return rank_start_; }
  const rows<P, 5, true> &rank_rows() const { return rank_rows_; }
  const rows<P, 1, true> &rank_low() const { return rank_low_; }
  const rows<P, 1, true> &nibble_ones() const { return nibble_ones_; }
  rows<P, 16, true> enc_, step_;
  rows<P, 1, true> rank_start_;
  rows<P, 5, true> rank_rows_;
  rows<P, 1, true> rank_low_, nibble_ones_;
};

template <class P> ZOLVA_VECTOR_TARGET inline typename P::vec low_nibbles(typename P::vec v) {
  return P::and_(v, P::splat(15));
}
template <class P> ZOLVA_VECTOR_TARGET inline typename P::vec high_nibbles(typename P::vec v) {
  return P::and_(P::template srli16<4>(v), P::splat(15));
}

// An empty statement that the compiler must assume changes v. Between the
// steps of a chain it keeps them in their written order with one running
// value, where the compiler would regroup them into a tree whose partial
// results do not fit in the registers.
template <class vec> ZOLVA_VECTOR_TARGET inline vec in_order(vec v) {
  asm("" : "+x"(v));
  return v;
}

// The 256-entry table of `t` at every lane of x (see kernel_x86.hpp).
template <class P, class R>
ZOLVA_VECTOR_TARGET inline typename P::vec lookup(const R &t, typename P::vec x) {
  const typename P::vec sixteen = P::splat(16);
  typename P::vec a = x, b = P::xor_(x, P::splat(0x80));
  typename P::vec r = P::xor_(P::shuffle(t[0], a), P::shuffle(t[8], b));
  for (int k = 1; k < 8; ++k) {
    a = P::adds_epu8(a, sixteen);
    b = P::adds_epu8(b, sixteen);
    r = P::xor_(r, P::shuffle(t[k], a));
    r = in_order(P::xor_(r, P::shuffle(t[8 + k], b)));
  }
  return r;
}

// v2 at every lane, by its nibble form, from the lanes' nibbles.
template <class P>
ZOLVA_VECTOR_TARGET inline typename P::vec rank(const shuffle_tables<P> &t, typename P::vec lo,
                                                typename P::vec hi) {
  const typename P::vec sixteen = P::splat(16);
  typename P::vec a = P::add(hi, P::shuffle(t.rank_start()[0], lo));
  typename P::vec r = P::shuffle(t.rank_rows()[0], a);
  for (int k = 1; k < 5; ++k) {
    a = P::add(a, sixteen);
    if constexpr (P::rank_in_order) a = in_order(a);
    r = P::xor_(r, P::shuffle(t.rank_rows()[k], a));
  }
  return P::add(r, P::shuffle(t.rank_low()[0], lo));
}

// n2offset(r) & 255 at every lane: (r + 1) / 2, negated for odd r. A 16-bit
// shift by 7 takes each byte's own bit 0 to its bit 7, the sign; 1 keeps the
// even lanes positive.
template <class P> ZOLVA_VECTOR_TARGET inline typename P::vec rank_offset(typename P::vec r) {
  const typename P::vec sign = P::or_(P::template slli16<7>(r), P::splat(1));
  return P::sign(P::avg_epu8(r, P::zero()), sign);
}

// The 128-entry lookup of a table whose halves fold, t[x] == ~t[x ^ 0x80]:
// rows 0..7 along x & 0x7F, complemented in the lanes of x >= 128.
template <class P, class R>
ZOLVA_VECTOR_TARGET inline typename P::vec folded_lookup(const R &t, typename P::vec x) {
  const typename P::vec sixteen = P::splat(16);
  typename P::vec a = P::and_(x, P::splat(0x7F));
  typename P::vec r = P::xor_(P::cmpgt(P::zero(), x), P::shuffle(t[0], a));
  for (int k = 1; k < 8; ++k) {
    a = P::add(a, sixteen);
    r = P::xor_(r, P::shuffle(t[k], a));
  }
  return r;
}

// The bit counts by nibble shuffles into byte counters, at most 8 per
// vector: summed every 31.
template <class P> struct nibble_ones {
  using counter = typename P::vec;
  static constexpr std::size_t count_steps = 31;
  ZOLVA_VECTOR_TARGET static counter no_ones() { return P::zero(); }
  template <class T>
  ZOLVA_VECTOR_TARGET static counter add_ones(const T &t, counter c, typename P::vec v,
                                              const std::uint8_t *) {
    const typename P::vec nibble_ones = t.nibble_ones()[0];
    c = P::add(c, P::shuffle(nibble_ones, low_nibbles<P>(v)));
    return P::add(c, P::shuffle(nibble_ones, high_nibbles<P>(v)));
  }
  ZOLVA_VECTOR_TARGET static std::uint64_t total(counter c) { return P::total(c); }
};

// The bit counts by the scalar population count over the bytes in memory,
// which leaves the vector units to the lookups; for a target with popcnt.
template <class P> struct popcnt_ones {
  using counter = std::uint64_t;
  static constexpr std::size_t count_steps = ~std::size_t{0};
  static counter no_ones() { return 0; }
  template <class T>
  ZOLVA_VECTOR_TARGET static counter add_ones(const T &, counter c, typename P::vec,
                                              const std::uint8_t *p) {
    for (std::size_t k = 0; k < P::width; k += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + k, 8);
      c += static_cast<unsigned>(__builtin_popcountll(w));
    }
    return c;
  }
  static std::uint64_t total(counter c) { return c; }
};

// The operations of kernel_vector.hpp. With `fold`, the encode looks up
// 128 entries, for tables whose halves fold; with nibble_rank, the decode
// goes through v2's nibble form, for tables that have it. Ones counts the
// one bits.
template <class P, bool fold, bool nibble_rank, class Ones = nibble_ones<P>>
struct shuffle_ops : P {
  using vec = typename P::vec;
  using tables = shuffle_tables<P>;
  static bool usable(const codec_tables &t) {
    return (!fold || t.folds) && (!nibble_rank || t.x86.v2_nibbles);
  }

  ZOLVA_VECTOR_TARGET static vec code(const tables &t, vec d) {
    if constexpr (fold)
      return folded_lookup<P>(t.enc(), d);
    else
      return lookup<P>(t.enc(), d);
  }
  ZOLVA_VECTOR_TARGET static vec step(const tables &t, vec x) {
    return nibble_rank ? rank_offset<P>(rank<P>(t, low_nibbles<P>(x), high_nibbles<P>(x)))
                       : lookup<P>(t.step(), x);
  }

  using counter = typename Ones::counter;
  static constexpr std::size_t count_steps = Ones::count_steps;
  ZOLVA_VECTOR_TARGET static counter no_ones() { return Ones::no_ones(); }
  ZOLVA_VECTOR_TARGET static counter add_ones(const tables &t, counter c, vec v,
                                              const std::uint8_t *p) {
    return Ones::add_ones(t, c, v, p);
  }
  ZOLVA_VECTOR_TARGET static std::uint64_t total(counter c) { return Ones::total(c); }
};
