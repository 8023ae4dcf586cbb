// A program of another project that uses the zolva codec: the worked
// examples, then a seeded stream coded in random pieces, into another buffer
// and in place, against a reference written here from the transform's
// definition, its counters, and the way back; with the kernel chosen for
// this CPU.
#include <zolva/codec.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

int ones(unsigned b) {
  int n = 0;
  for (; b != 0; b &= b - 1)
    ++n;
  return n;
}

// The transform by its definition. The circular difference d = (ch - prev)
// mod 256 has the delta index 0 for no change, 2k - 1 for k steps down, 2k
// for k steps up and 255 for 128; the output is the byte of that rank when
// all bytes are ordered by their one bits, ties in ascending order. The
// first byte is coded against 0.
class reference {
public:
  reference() {
    int rank = 0;
    for (int count = 0; count <= 8; ++count)
      for (unsigned b = 0; b < 256; ++b)
        if (ones(b) == count) by_rank_[rank++] = static_cast<std::uint8_t>(b);
  }

  bytes encode(const bytes &in) const {
    bytes out;
    unsigned prev = 0;
    for (std::uint8_t ch : in) {
      const unsigned d = (ch - prev) & 255;
      const unsigned index = d == 0 ? 0 : d == 128 ? 255 : d < 128 ? 2 * d : 2 * (256 - d) - 1;
      out.push_back(by_rank_[index]);
      prev = ch;
    }
    return out;
  }

private:
  std::uint8_t by_rank_[256];
};

int failures = 0;

void check(bool ok, const char *what, const char *kernel) {
  if (!ok) {
    std::fprintf(stderr, "%s kernel: %s\n", kernel, what);
    ++failures;
  }
}

// Piece sizes from 0 up to several thousand bytes, so that every kernel
// meets empty calls, short tails and long runs at any alignment. mt19937's
// output is the same everywhere; the distributions of <random> are not.
class pieces {
public:
  explicit pieces(std::uint32_t seed) : gen_(seed) {}
  std::size_t next(std::size_t left) {
    const std::uint32_t r = gen_();
    std::size_t n;
    switch (r % 8) {
    case 0:
      n = 0;
      break;
    case 1:
    case 2:
    case 3:
      n = 1 + (r >> 3) % 31;
      break;
    case 4:
    case 5:
    case 6:
      n = 32 + (r >> 3) % 992;
      break;
    default:
      n = 1024 + (r >> 3) % 8192;
      break;
    }
    return n < left ? n : left;
  }

private:
  std::mt19937 gen_;
};

// Runs of equal bytes, small steps, random bytes and every circular
// difference once, 128 among them.
bytes make_stream() {
  std::mt19937 gen(14);
  bytes s;
  while (s.size() < 200000) {
    const std::uint32_t r = gen();
    const std::size_t len = 1 + (r >> 8) % 3000;
    std::uint8_t b = s.empty() ? 0 : s.back();
    for (std::size_t i = 0; i < len; ++i) {
      switch (r % 3) {
      case 0:
        break;
      case 1:
        b = static_cast<std::uint8_t>(b + gen() % 5 - 2);
        break;
      default:
        b = static_cast<std::uint8_t>(gen());
        break;
      }
      s.push_back(b);
    }
  }
  for (unsigned d = 0; d < 256; ++d)
    s.push_back(static_cast<std::uint8_t>(s.back() + d));
  return s;
}

template <typename Coder, typename Call>
void in_pieces(Coder &coder, Call call, const std::uint8_t *in, std::uint8_t *out, std::size_t n,
               std::uint32_t seed) {
  pieces p(seed);
  for (std::size_t at = 0; at < n;) {
    const std::size_t len = p.next(n - at);
    call(coder, in + at, out + at, len);
    at += len;
  }
}

void encode_call(zolva::encoder &e, const std::uint8_t *in, std::uint8_t *out, std::size_t n) {
  e.encode(in, out, n);
}
void decode_call(zolva::decoder &d, const std::uint8_t *in, std::uint8_t *out, std::size_t n) {
  d.decode(in, out, n);
}

struct example {
  const char *in;
  bytes out;
};
const example examples[] = {{"ABC", {0x8D, 0x02, 0x02}}, {"Hello", {0xB1, 0x45, 0x0C, 0x00, 0x20}}};

bytes bytes_of(const char *text) { return bytes(text, text + std::strlen(text)); }

void check_examples(const char *kernel) {
  for (const example &ex : examples) {
    const bytes in = bytes_of(ex.in);
    bytes out(in.size());
    zolva::encoder e;
    e.encode(in.data(), out.data(), in.size());
    check(out == ex.out, ex.in, kernel);
    bytes back(in.size());
    zolva::decoder d;
    d.decode(out.data(), back.data(), out.size());
    check(back == in, ex.in, kernel);
  }
}

void check_stream(const bytes &in, const bytes &expected, const char *kernel) {
  std::uint64_t ones_in = 0, ones_out = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    ones_in += static_cast<std::uint64_t>(ones(in[i]));
    ones_out += static_cast<std::uint64_t>(ones(expected[i]));
  }

  bytes out(in.size());
  zolva::encoder e;
  in_pieces(e, encode_call, in.data(), out.data(), in.size(), 1);
  check(out == expected, "encode in pieces", kernel);
  check(e.ones_in() == ones_in && e.ones_out() == ones_out && e.bytes() == in.size(),
        "the encoder's counters", kernel);

  bytes buf = in;
  zolva::encoder e2;
  in_pieces(e2, encode_call, buf.data(), buf.data(), buf.size(), 2);
  check(buf == expected, "encode in place", kernel);

  bytes back(in.size());
  zolva::decoder d;
  in_pieces(d, decode_call, expected.data(), back.data(), back.size(), 3);
  check(back == in, "decode in pieces", kernel);

  zolva::decoder d2;
  in_pieces(d2, decode_call, buf.data(), buf.data(), buf.size(), 4);
  check(buf == in, "decode in place", kernel);
}

} // namespace

int main() {
  const reference ref;
  for (const example &ex : examples)
    check(ref.encode(bytes_of(ex.in)) == ex.out, ex.in, "the reference");
  const bytes in = make_stream();
  const bytes expected = ref.encode(in);
  // The kernel chosen for this CPU: choosing another one is for the
  // project's own tests, not for a program that uses the library.
  const char *kernel = zolva::active_kernel();
  check_examples(kernel);
  check_stream(in, expected, kernel);
  if (failures != 0) return 1;
  std::printf("codec consumer: ABC, Hello and %lu bytes in pieces\n",
              static_cast<unsigned long>(in.size()));
  return 0;
}
