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
//   streams                  whether the stores around the caches,
//                            kernel_vector.hpp's stream() and fence(),
//                            measured faster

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

// v2 at every lane, by its nibble form, from the lanes' nibbles. With
// rank_in_order the indices and the XORs are each one chain in order: in
// 32-bit code the compiler's tree of XORs, with the short calls' code
// beside the loop, took two more of the 8 registers and spilled them in
// every vector (112 instructions per 32 bytes against 105 in order).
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
    if constexpr (P::rank_in_order) r = in_order(r);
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
// rows 0..7 along x & 0x7F, complemented in the lanes of x >= 128. In
// 64-bit code the indices are kept an add chain in order, where the
// compiler would add a constant from memory to x & 0x7F for each: with the
// bit counts read from memory (popcnt_ones) the encode measured faster so,
// alone slower, and slower in 32-bit code. With xors_in_order (the bit
// counts by popcnt_ones) the XORs too are kept one chain in order there:
// the compiler's tree of partial results took the registers that the rows
// need, so that it reloaded five rows a vector from its own copies. With
// popcnt_ones' counts free of the compiler's register clearing, 3-4 percent
// faster in AVX2 and 1-2 in SSSE3; alone, slower; with the nibble counts,
// which hold registers of their own, no faster.
template <class P, bool xors_in_order, class R>
ZOLVA_VECTOR_TARGET inline typename P::vec folded_lookup(const R &t, typename P::vec x) {
  const typename P::vec sixteen = P::splat(16);
  typename P::vec a = P::and_(x, P::splat(0x7F));
  typename P::vec r = P::xor_(P::cmpgt(P::zero(), x), P::shuffle(t[0], a));
  for (int k = 1; k < 8; ++k) {
    a = P::add(a, sixteen);
    if constexpr (many_vector_registers) a = in_order(a);
    r = P::xor_(r, P::shuffle(t[k], a));
    if constexpr (many_vector_registers && xors_in_order) r = in_order(r);
  }
  return r;
}

// The 128-entry lookup of step, whose halves fold the other way, step[b] ==
// step[~b] ^ 0x80: rows 0..7 along ~b in the lanes of b >= 128, where bit
// 7 of the entry is then flipped.
template <class P, class R>
ZOLVA_VECTOR_TARGET inline typename P::vec folded_step(const R &t, typename P::vec x) {
  const typename P::vec sixteen = P::splat(16), high = P::cmpgt(P::zero(), x);
  typename P::vec a = P::xor_(x, high);
  typename P::vec r = P::shuffle(t[0], a);
  for (int k = 1; k < 8; ++k) {
    a = P::add(a, sixteen);
    if constexpr (P::step_in_order)
      if (k % 2 == 0) a = in_order(a);
    r = P::xor_(r, P::shuffle(t[k], a));
  }
  return P::xor_(r, P::and_(high, P::splat(0x80)));
}

// The bit counts by nibble shuffles into byte counters, at most 8 per
// vector: summed every 31.
template <class P> struct nibble_ones {
  using counter = typename P::vec;
  static constexpr std::size_t count_steps = 31;
  static constexpr bool reads_output = false;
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
  static constexpr bool reads_output = true;
  static counter no_ones() { return 0; }
  template <class T>
  ZOLVA_VECTOR_TARGET static counter add_ones(const T &, counter c, typename P::vec,
                                              const std::uint8_t *p) {
#if defined(__x86_64__)
    // Read from memory (see folded_lookup): the compiler, which knows what
    // the vector stored there, would otherwise take some words out of the
    // register, which costs the vector units an extraction each. Its
    // destination is cleared first, by the zero idiom, which the register
    // renamer does itself: on Intel cores from Sandy Bridge to Skylake
    // popcnt waits for the old value of the register it writes, so a
    // register chosen again would chain the counts one after another.
    // Measured no slower on Zen 5 (AVX2 and SSSE3 encode); a zero given as
    // a tied input instead took a register for it and spilled another.
    using word = std::uint64_t __attribute__((may_alias));
    for (std::size_t k = 0; k < P::width; k += 8) {
      std::uint64_t n;
      asm("xor %k0, %k0\n\tpopcnt %1, %0" : "=&r"(n) : "m"(*reinterpret_cast<const word *>(p + k)));
      c += n;
    }
#else
    for (std::size_t k = 0; k < P::width; k += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + k, 8);
      c += static_cast<unsigned>(__builtin_popcountll(w));
    }
#endif
    return c;
  }
  static std::uint64_t total(counter c) { return c; }
};

// --- Pieces shorter than a vector, in registers ------------------------------------
//
// The n bytes of a short piece as two loads of k bytes, from its first byte
// and to its last (overlapping), then a shuffle that puts byte t at lane t;
// stored back the same way. No byte outside the piece is read or written,
// and nothing goes through memory that a load would have to wait for.

// 0, 1, ..., 15 plus c in every lane.
template <class P> ZOLVA_VECTOR_TARGET inline __m128i lanes_plus(int c) {
  return _mm_add_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                      _mm_set1_epi8(static_cast<char>(c)));
}

// Two loads of k = 1, 2, 4 or 8 bytes in one word: byte t < k at lane t,
// byte n - k + j at lane k + j.
template <class T>
ZOLVA_VECTOR_TARGET inline std::uint64_t ends(const std::uint8_t *p, std::size_t n) {
  T a, b;
  std::memcpy(&a, p, sizeof a);
  std::memcpy(&b, p + n - sizeof a, sizeof b);
  return a | static_cast<std::uint64_t>(b) << (8 * sizeof a);
}

// The first n < 16 bytes at p in lanes 0..n-1; the other lanes undefined.
template <class P>
ZOLVA_VECTOR_TARGET inline __m128i load_first16(const std::uint8_t *p, std::size_t n) {
  __m128i x;
  int k;
  if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
    x = _mm_set_epi64x(static_cast<long long>(b), static_cast<long long>(a));
    k = 8;
  } else {
    k = n >= 4 ? 4 : n >= 2 ? 2 : 1;
#if ZOLVA_X86_32
    // In 32-bit code a 64-bit word is two registers, which the compiler
    // stored and loaded whole into the vector: a load that waits for both
    // stores. Each half goes in by itself.
    std::uint32_t a, b;
    if (k == 4) {
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
    } else {
      a = k == 2 ? static_cast<std::uint32_t>(ends<std::uint16_t>(p, n)) : p[0];
      b = 0;
    }
    x = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(a)),
                           _mm_cvtsi32_si128(static_cast<int>(b)));
#else
    const std::uint64_t w = k == 4   ? ends<std::uint32_t>(p, n)
                            : k == 2 ? ends<std::uint16_t>(p, n)
                                     : p[0];
    x = _mm_set_epi64x(0, static_cast<long long>(w));
#endif
  }
  // Lane t < k from lane t, lane t >= k from lane t + 2k - n.
  const __m128i late = _mm_cmpgt_epi8(lanes_plus<P>(0), _mm_set1_epi8(static_cast<char>(k - 1)));
  return _mm_shuffle_epi8(
      x, _mm_add_epi8(lanes_plus<P>(0),
                      _mm_and_si128(late, _mm_set1_epi8(static_cast<char>(2 * k - n)))));
}

// Lanes 0..n-1 of x (n < 16) to the n bytes at p.
template <class P>
ZOLVA_VECTOR_TARGET inline void store_first16(std::uint8_t *p, __m128i x, std::size_t n) {
  const int k = n >= 8 ? 8 : n >= 4 ? 4 : n >= 2 ? 2 : 1;
  // Lanes n - k.. at lane 0 on.
  const __m128i end = _mm_shuffle_epi8(x, lanes_plus<P>(static_cast<int>(n) - k));
  const std::uint64_t a = static_cast<std::uint64_t>(_mm_cvtsi128_si32(x)) & 0xFFFFFFFFu;
  const std::uint64_t b = static_cast<std::uint64_t>(_mm_cvtsi128_si32(end)) & 0xFFFFFFFFu;
  if (k == 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), x);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p + n - 8), end);
  } else if (k == 4) {
    const auto a4 = static_cast<std::uint32_t>(a), b4 = static_cast<std::uint32_t>(b);
    std::memcpy(p, &a4, 4);
    std::memcpy(p + n - 4, &b4, 4);
  } else if (k == 2) {
    const auto a2 = static_cast<std::uint16_t>(a), b2 = static_cast<std::uint16_t>(b);
    std::memcpy(p, &a2, 2);
    std::memcpy(p + n - 2, &b2, 2);
  } else {
    p[0] = static_cast<std::uint8_t>(a);
  }
}

// The same at 32 bytes: a piece of 16 or more as two 16-byte loads, the
// second shuffled down into the upper lane; stored as the first 16 bytes
// and the 16 that end the piece.
template <class P>
ZOLVA_VECTOR_TARGET inline typename P::vec load_first32(const std::uint8_t *p, std::size_t n) {
  if (n < 16) return _mm256_set_m128i(_mm_setzero_si128(), load_first16<P>(p, n));
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n - 16));
  return _mm256_set_m128i(_mm_shuffle_epi8(high, lanes_plus<P>(32 - static_cast<int>(n))), low);
}

template <class P>
ZOLVA_VECTOR_TARGET inline void store_first32(std::uint8_t *p, typename P::vec v, std::size_t n) {
  const __m128i low = _mm256_castsi256_si128(v);
  if (n < 16) return store_first16<P>(p, low, n);
  const __m128i high = _mm256_extracti128_si256(v, 1);
  // Bytes n - 16..15 from the low lane (indices past 15 pushed to bit 7,
  // which gives 0), 16..n-1 from the high one (indices below 0 have it).
  const int i = static_cast<int>(n) - 16;
  const __m128i end =
      _mm_or_si128(_mm_shuffle_epi8(low, _mm_adds_epu8(lanes_plus<P>(i), _mm_set1_epi8(0x70))),
                   _mm_shuffle_epi8(high, lanes_plus<P>(i - 16)));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(p), low);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(p + n - 16), end);
}

// The operations of kernel_vector.hpp. With `fold`, the lookups take
// 128 entries, for tables whose halves fold (decode's step included);
// with nibble_rank, the decode goes through v2's nibble form instead, for
// tables that have it. Ones counts the one bits.
template <class P, bool fold, bool nibble_rank, class Ones = nibble_ones<P>>
struct shuffle_ops : P {
  using vec = typename P::vec;
  using tables = shuffle_tables<P>;
  static bool usable(const codec_tables &t) {
    return (!fold || t.folds) && (!nibble_rank || t.x86.v2_nibbles);
  }

  ZOLVA_VECTOR_TARGET static vec code(const tables &t, vec d) {
    if constexpr (fold)
      return folded_lookup<P, Ones::reads_output>(t.enc(), d);
    else
      return lookup<P>(t.enc(), d);
  }
  ZOLVA_VECTOR_TARGET static vec step(const tables &t, vec x) {
    if constexpr (nibble_rank)
      return rank_offset<P>(rank<P>(t, low_nibbles<P>(x), high_nibbles<P>(x)));
    else if constexpr (fold)
      return folded_step<P>(t.step(), x);
    else
      return lookup<P>(t.step(), x);
  }

  // Short pieces in registers, counted by nibble shuffles (the bytes in
  // memory are fewer than a vector). Streaming takes a P that has it, and
  // for encode bit counts that do not read the output back.
  static constexpr bool masked = false, short_in_registers = true;
  ZOLVA_VECTOR_TARGET static vec load_short(const std::uint8_t *p, std::size_t n) {
    if constexpr (P::width == 16)
      return load_first16<P>(p, n);
    else
      return load_first32<P>(p, n);
  }
  ZOLVA_VECTOR_TARGET static void store_short(std::uint8_t *p, vec v, std::size_t n) {
    if constexpr (P::width == 16)
      store_first16<P>(p, v, n);
    else
      store_first32<P>(p, v, n);
  }
  ZOLVA_VECTOR_TARGET static vec last_lanes(vec v, std::size_t r) {
    return P::and_(v, P::load(lane_masks.bytes + 128 - P::width + r));
  }
  template <class T> ZOLVA_VECTOR_TARGET static std::uint64_t ones_of(const T &t, vec v) {
    return nibble_ones<P>::total(nibble_ones<P>::add_ones(t, P::zero(), v, nullptr));
  }
  static constexpr bool stream_encode = P::streams && !Ones::reads_output;
  static constexpr bool stream_decode = P::streams;
  ZOLVA_VECTOR_TARGET static vec first_lanes(vec v, std::size_t n) {
    return P::and_(v, P::load(lane_masks.bytes + 64 - n));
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
