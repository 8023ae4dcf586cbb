// What many tests need alike: a scratch directory, whole files read and
// written as bytes, reports with their line numbers taken out, the bytes
// of a text as a std::string for comparisons, and (from bytes.hpp) byte
// streams for the codec's tests.
#pragma once

#include "bytes.hpp"

#include <quil/destroy.hpp>
#include <quil/text.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace test_support {

// A new directory under the system's temporary directory, named after
// `prefix` and a random number, removed with everything in it when the
// object goes.
class scratch_dir {
public:
  explicit scratch_dir(const std::string &prefix);
  ~scratch_dir();
  scratch_dir(const scratch_dir &) = delete;
  scratch_dir &operator=(const scratch_dir &) = delete;

  const std::filesystem::path &path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path &leaf) const { return path_ / leaf; }

private:
  std::filesystem::path path_;
};

// The bytes of a file; "" when it cannot be read.
std::string read_file(const std::filesystem::path &path);
// The same for a caller that must tell an unreadable file from an empty
// one: nothing when the file cannot be opened.
std::optional<std::string> try_read_file(const std::filesystem::path &path);
// The file holds exactly these bytes afterwards, created if need be; false
// when it could not be written whole.
bool write_file(const std::filesystem::path &path, const std::string &bytes);

// Source lines move with every edit, the rest of a report is exact: each
// position "[some/file.cpp:123]" becomes "[some/file.cpp:N]", as the fault
// scripts' normalize does.
std::string normalised(const std::string &report);

std::string str(const quil::char_span &s);
std::string str(const quil::sh_ptr<quil::text_buf> &text);

} // namespace test_support
