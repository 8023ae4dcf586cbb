// Encode then decode arbitrary bytes with the tool's own passes, on real
// files: the decoding gives the bytes back, and the encoding has their
// length and agrees with a slow coder written from the definitions.
#include "fuzz_input.hpp"

#include "passes.hpp"
#include "rank.hpp"

#include <quil/file.hpp>
#include <quil/pool.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<unsigned char>;

// Bytes ordered by their one bits, ties by value; then the circular
// difference to the previous input byte as 0, -1, +1, -2, +2, ..., +127, -128.
bytes reference_encode(const bytes &in) {
  std::vector<int> by_rank;
  for (int ones = 0; ones <= 8; ++ones)
    for (int b = 0; b < 256; ++b) {
      int count = 0;
      for (int bit = 0; bit < 8; ++bit)
        count += (b >> bit) & 1;
      if (count == ones) by_rank.push_back(b);
    }
  bytes out;
  int prev = 0;
  for (const unsigned char ch : in) {
    const int up = (ch - prev + 256) % 256; // steps up from prev
    int index;
    if (up == 0)
      index = 0;
    else if (up <= 127)
      index = 2 * up;
    else
      index = 2 * (256 - up) - 1;
    out.push_back(static_cast<unsigned char>(by_rank[static_cast<std::size_t>(index)]));
    prev = ch;
  }
  return out;
}

// A directory of this process alone, removed at exit.
struct scratch_dir {
  fs::path path;
  scratch_dir() {
    std::random_device random;
    do
      path = fs::temp_directory_path() / ("zolva-fuzz-" + std::to_string(random()));
    while (!fs::create_directory(path));
  }
  ~scratch_dir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

const fs::path &scratch() {
  static const scratch_dir dir;
  return dir.path;
}

bytes slurp(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  FUZZ_CHECK(in.good());
  return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct tables_built {
  tables_built() { zolva::build_tables(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static tables_built once;
  const bytes input(data, data + size);
  const fs::path in = scratch() / "in.bin";
  const fs::path encoded = scratch() / "in.bin.vlx";
  const fs::path decoded = scratch() / "in.bin.vlx.orig";
  {
    std::ofstream f(in, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(input.data()), static_cast<std::streamsize>(size));
    FUZZ_CHECK(f.good());
  }
  {
    quil::block_pool pool(16384, 1024);
    quil::file out(pool); // not open: the statistics line goes nowhere
    const std::string in_name = in.string(), encoded_name = encoded.string();
    zolva::encode(pool, out, in_name.c_str());
    const bytes code = slurp(encoded);
    FUZZ_CHECK(code.size() == input.size());
    FUZZ_CHECK(code == reference_encode(input));
    zolva::decode(pool, out, encoded_name.c_str());
    FUZZ_CHECK(slurp(decoded) == input);
  }
  fs::remove(in);
  fs::remove(encoded);
  fs::remove(decoded);
  return 0;
}
