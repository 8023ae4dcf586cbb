/*
 * File helpers that open in binary mode both ways, so line endings stay untranslated, and string
 * helpers for comparing results.
 */
#include "support.hpp"

#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <system_error>

namespace fs = std::filesystem;

namespace test_support {

scratch_dir::scratch_dir(const std::string &prefix) {
  std::random_device random;
  // create_directory returns false when the directory already exists, so a taken name draws
  // another number; other errors throw.
  do
    path_ = fs::temp_directory_path() / (prefix + "_" + std::to_string(random()));
  while (!fs::create_directory(path_));
}

scratch_dir::~scratch_dir() {
  // Filesystem errors land here instead of throwing, as an exception leaving a destructor would
  // end the program.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::optional<std::string> try_read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_file(const fs::path &path) { return try_read_file(path).value_or(""); }

bool write_file(const fs::path &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a failure on the last bytes still shows in fail().
  out.close();
  return !out.fail();
}

std::string normalised(const std::string &report) {
  // The bracket must follow the digits: "a.cpp:12]" changes, "a.cpp:12," does not.
  static const std::regex position(R"(\.cpp:[0-9]+\])");
  return std::regex_replace(report, position, ".cpp:N]");
}

std::string str(const quil::char_span &s) {
  return s.size() > 0 ? std::string(s.begin, s.end) : std::string();
}

std::string str(const quil::sh_ptr<quil::text_buf> &text) { return str(quil::char_span(*text)); }

} // namespace test_support
