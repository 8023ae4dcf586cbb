// Without libFuzzer: feeds every file named on the command line, and every
// file in every directory named there, to the target once.
#include <support.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace fs = std::filesystem;

int main(int argc, char **argv) {
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    if (fs::is_directory(argv[i])) {
      // Subdirectories are not entered.
      for (const auto &entry : fs::directory_iterator(argv[i]))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    } else {
      // Taken without a check; a missing file is caught when it is read below.
      inputs.emplace_back(argv[i]);
    }
  }
  // Directory order is unspecified, so sorting makes runs over the same paths repeat the same
  // order.
  std::sort(inputs.begin(), inputs.end());
  // An empty corpus counts as a failure, so a wrong directory cannot pass unnoticed.
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs to replay\n");
    return 1;
  }
  for (const auto &path : inputs) {
    const std::optional<std::string> bytes = test_support::try_read_file(path);
    if (!bytes) {
      std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
      return 1;
    }
    // A failed FUZZ_CHECK aborts the process, so the closing count is printed only if no input
    // failed one.
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes->data()), bytes->size());
  }
  std::printf("replayed %zu inputs\n", inputs.size());
  return 0;
}
