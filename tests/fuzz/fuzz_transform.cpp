// Encode then decode arbitrary bytes, with every kernel this CPU runs (and
// every other form of each) cut into calls at points the bytes choose, in
// place and not, and with the tool's own passes on real files: the decoding
// gives the bytes back, and the encoding agrees with the reference coder
// written from the definition.
#include "fuzz_input.hpp"

#include "kernel.hpp"
#include "passes.hpp"
#include "rank.hpp"

#include <kernels.hpp>
#include <reference.hpp>
#include <support.hpp>
#include <zolva/codec.hpp>

#include <quil/file.hpp>
#include <quil/pool.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<unsigned char>;

// A directory of this process alone, removed at exit.
const test_support::scratch_dir &scratch() {
  static const test_support::scratch_dir dir("zolva-fuzz");
  return dir;
}

bytes slurp(const fs::path &path) {
  const std::optional<std::string> s = test_support::try_read_file(path);
  FUZZ_CHECK(s.has_value());
  return bytes(s->begin(), s->end());
}

using zolva::detail::kernel_ops;

// Cut points from a generator seeded by the bytes themselves, so that a
// corpus entry always replays the same calls.
std::vector<std::size_t> pieces(const bytes &input, unsigned salt) {
  std::uint32_t seed = salt;
  for (const unsigned char c : input)
    seed = seed * 31 + c;
  std::mt19937 gen(seed);
  std::vector<std::size_t> out;
  for (std::size_t left = input.size(); left != 0;) {
    const std::size_t n = std::min<std::size_t>(left, gen() % 4 == 0 ? gen() % 5000 : gen() % 80);
    out.push_back(n);
    left -= n;
  }
  return out;
}

void check_kernel(const kernel_ops &k, const bytes &input, const bytes &expected,
                  const test_support::reference_encoder &ref) {
  const zolva::detail::codec_tables &t = zolva::detail::default_tables();
  bytes code(input.size()), in_place = input;
  zolva::detail::encode_state state{0, 0, 0}, again{0, 0, 0};
  std::size_t at = 0;
  for (const std::size_t n : pieces(input, 1)) {
    k.encode(t, input.data() + at, code.data() + at, n, state);
    k.encode(t, in_place.data() + at, in_place.data() + at, n, again);
    at += n;
  }
  FUZZ_CHECK(code == expected);
  FUZZ_CHECK(in_place == expected);
  FUZZ_CHECK(state.prev == ref.prev && state.ones_in == ref.ones_in &&
             state.ones_out == ref.ones_out);
  FUZZ_CHECK(again.prev == ref.prev && again.ones_in == ref.ones_in &&
             again.ones_out == ref.ones_out);

  bytes back(input.size());
  unsigned prev = 0;
  at = 0;
  for (const std::size_t n : pieces(input, 2)) {
    prev = k.decode(t, code.data() + at, back.data() + at, n, prev);
    at += n;
  }
  FUZZ_CHECK(back == input);
  at = 0;
  prev = 0;
  for (const std::size_t n : pieces(input, 3)) {
    prev = k.decode(t, in_place.data() + at, in_place.data() + at, n, prev);
    at += n;
  }
  FUZZ_CHECK(in_place == input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const bytes input(data, data + size);
  test_support::reference_encoder ref;
  bytes expected(size);
  ref.encode(input.data(), expected.data(), size);
  static const std::vector<const kernel_ops *> kernels = test_support::kernels_here();
  for (const kernel_ops *k : kernels)
    check_kernel(*k, input, expected, ref);

  const fs::path in = scratch() / "in.bin";
  const fs::path encoded = scratch() / "in.bin.vlx";
  const fs::path decoded = scratch() / "in.bin.vlx.orig";
  FUZZ_CHECK(test_support::write_file(in, std::string(input.begin(), input.end())));
  {
    quil::block_pool pool(16384, 1024);
    quil::file out(pool);  // not open: the statistics line goes nowhere
    zolva::build_tables(); // as the driver does
    const std::string in_name = in.string(), encoded_name = encoded.string();
    zolva::encode(pool, out, in_name.c_str());
    const bytes code = slurp(encoded);
    FUZZ_CHECK(code.size() == input.size());
    FUZZ_CHECK(code == expected);
    zolva::decode(pool, out, encoded_name.c_str());
    FUZZ_CHECK(slurp(decoded) == input);
  }
  fs::remove(in);
  fs::remove(encoded);
  fs::remove(decoded);
  return 0;
}
