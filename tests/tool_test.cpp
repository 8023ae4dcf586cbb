// End-to-end tests: the built zolva binary (ZOLVA_BIN) on real files in a
// temporary directory, with standard output, standard error and the exit
// code compared byte for byte. A build whose programs run under an
// emulator that does not follow them into the programs they start
// (qemu-user) defines ZOLVA_LAUNCHER, the emulator's command with its words
// separated by "|", and the tool is started through it.
//
// The runner uses only std::system with redirections, std::filesystem and
// std::ifstream, so that the same tests can run on Windows; what differs
// there (quoting, the exit status, a console that translates "\n") is kept
// in shell_quoted() and run().
#include "version.hpp"
#include <reference.hpp>

#include <gtest/gtest.h>
#include <support.hpp>

#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace fs = std::filesystem;

namespace {

// --- The expected texts --------------------------------------------------------

const std::string banner =
    "zolva " ZOLVA_VERSION " - reversible byte transform toward fewer one bits\n"
    "Writes NAME.vlx (c) or NAME.orig (d) beside NAME; NAME is never "
    "changed.\n";
const std::string usage = "zolva c file.ext\nzolva d file.ext.vlx\n";

std::string stats_line(double in, double out) {
  char line[64];
  std::snprintf(line, sizeof line, "%.4f\t%.4f\n", in, out);
  return line;
}

// The report line of a FileErrorException. Source lines change with every
// edit, so the line number is written as "N" here and in normalised().
std::string file_error(const char *where, int code, const char *code_text, const std::string &name,
                       const char *message) {
  return "quil::FileErrorException [" + std::string(where) +
         ":N], errorCode=" + std::to_string(code) + ":\"" + code_text + "\", fileName=\"" + name +
         "\", message: " + message + "\n";
}

const char at_file[] = "quillib/src/file.cpp";
const char at_passes[] = "zolva/passes.cpp";

using test_support::normalised;

// --- Files ---------------------------------------------------------------------

// Whole files as bytes, in short: nearly every test below reads or writes one.
const auto slurp = test_support::read_file;
const auto spit = test_support::write_file;

#ifdef _WIN32
// Standard output and error keep the text mode that the process starts
// with, so every "\n" the tool writes arrives as "\r\n". A bare "\n" would
// mean a stream was switched to binary.
std::string from_text_mode(const std::string &bytes) {
  std::string plain;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
      ++i;
    else if (bytes[i] == '\n')
      ADD_FAILURE() << "a line feed without carriage return at byte " << i;
    plain += bytes[i];
  }
  return plain;
}
#endif

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char &c : s)
    c = static_cast<char>(gen() & 255);
  return s;
}

// --- The transform's figures -------------------------------------------------

using test_support::reference_encode;

std::size_t one_bits(const std::string &bytes) {
  std::size_t n = 0;
  for (const char c : bytes)
    n += std::bitset<8>(static_cast<unsigned char>(c)).count();
  return n;
}

std::string reference_stats(const std::string &in) {
  const std::string out = reference_encode(in);
  const double bits = 8.0 * static_cast<double>(in.size());
  return stats_line(static_cast<double>(one_bits(in)) / bits,
                    static_cast<double>(one_bits(out)) / bits);
}

// --- The runner ----------------------------------------------------------------

std::string shell_quoted(const std::string &arg) {
#ifdef _WIN32
  return '"' + arg + '"';
#else
  std::string q = "'";
  for (const char c : arg)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
#endif
}

struct outcome {
  std::string out;
  std::string err;
  int code;
};

class tool : public ::testing::Test {
protected:
  void SetUp() override {
    const char *bin = std::getenv("ZOLVA_BIN");
    ASSERT_NE(bin, nullptr) << "ZOLVA_BIN is not set";
    zolva = command_of(bin);
    dir = root / "w";
    fs::create_directory(dir);
  }

  // The command that starts the program `bin`, quoted for the shell.
  static std::string command_of(const std::string &bin) {
    std::string prefix;
#ifdef ZOLVA_LAUNCHER
    std::stringstream words(ZOLVA_LAUNCHER);
    for (std::string word; std::getline(words, word, '|');)
      prefix += shell_quoted(word) + ' ';
#endif
    return prefix + shell_quoted(bin);
  }

  outcome run(const std::vector<std::string> &args) { return run_program(zolva, args); }

  outcome run_program(const std::string &program, const std::vector<std::string> &args) {
    const fs::path out = root / "stdout", err = root / "stderr";
    std::string command = program;
    for (const std::string &a : args)
      command += ' ' + shell_quoted(a);
    command += " >" + shell_quoted(out.string()) + " 2>" + shell_quoted(err.string());
#ifdef _WIN32
    // cmd.exe drops the outermost pair of quotes of a command line.
    command = '"' + command + '"';
#endif
    int code = std::system(command.c_str());
#ifndef _WIN32
    code = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
#endif
    // What the tool wrote, unchanged; a target whose console translates "\n"
    // undoes that here.
#ifdef _WIN32
    return {from_text_mode(slurp(out)), from_text_mode(slurp(err)), code};
#else
    return {slurp(out), slurp(err), code};
#endif
  }

  std::string at(const std::string &name) const { return (dir / name).string(); }

  // Encodes `in` as NAME, decodes NAME.vlx and checks everything that both
  // runs show; the encoded bytes are returned.
  std::string round_trip(const std::string &in, const std::string &stats) {
    spit(dir / "f", in);
    const outcome c = run({"c", at("f")});
    EXPECT_EQ(c.out, banner + stats);
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(c.code, 0);
    const outcome d = run({"d", at("f.vlx")});
    EXPECT_EQ(d.out, banner);
    EXPECT_EQ(d.err, "");
    EXPECT_EQ(d.code, 0);
    EXPECT_TRUE(slurp(dir / "f") == in) << "the input changed";
    EXPECT_TRUE(slurp(dir / "f.vlx.orig") == in) << "decoding did not restore the input";
    return slurp(dir / "f.vlx");
  }

  // The command that starts the tool, quoted for the shell.
  std::string zolva;
  const test_support::scratch_dir root{"zolva_tool"};
  fs::path dir;
};

// --- Successful runs -----------------------------------------------------------

TEST_F(tool, encodes_the_worked_examples) {
  struct example {
    std::string in, encoded, stats;
  };
  const example examples[] = {
      {"ABC", "\x8D\x02\x02", "0.2917\t0.2500\n"},
      {"Hello", std::string("\xB1\x45\x0C\x00\x20", 5), "0.5000\t0.2500\n"},
      {"\x80", "\xFF", "0.1250\t1.0000\n"},
      {std::string(1, '\0'), std::string(1, '\0'), "0.0000\t0.0000\n"},
      {std::string(5, '\x80'), "\xFF" + std::string(4, '\0'), "0.1250\t0.2000\n"},
  };
  for (const example &e : examples) {
    SCOPED_TRACE(e.in);
    EXPECT_EQ(round_trip(e.in, e.stats), e.encoded);
  }
}

TEST_F(tool, empty_input_gives_empty_outputs_and_nan_statistics) {
  // Computed at run time, as the tool computes it: the C library's NaN text.
  volatile double zero = 0.0;
  char nan[32];
  std::snprintf(nan, sizeof nan, "%.4f", zero / zero);
  // Stale outputs from an earlier run are cut to the new length.
  spit(dir / "f.vlx", "stale encoded output");
  spit(dir / "f.vlx.orig", "stale decoded output");
  EXPECT_EQ(round_trip("", std::string(nan) + "\t" + nan + "\n"), "");
}

TEST_F(tool, decoding_restores_every_input) {
  std::string pairs;
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b)
      pairs += {static_cast<char>(a), static_cast<char>(b)};
  std::vector<std::string> inputs = {pairs};
  for (const std::size_t n : {1, 4095, 4096, 4097, 3 * 1024 * 1024 + 17})
    inputs.push_back(random_bytes(n, static_cast<unsigned>(n)));
  for (const std::string &in : inputs) {
    SCOPED_TRACE(in.size());
    // Longer than the new output, so that truncation shows.
    spit(dir / "f.vlx", std::string(in.size() + 5000, 'x'));
    EXPECT_TRUE(round_trip(in, reference_stats(in)) == reference_encode(in));
  }
}

TEST_F(tool, output_names_only_append_the_suffix) {
  spit(dir / "x.vlx", "ABC");
  EXPECT_EQ(run({"d", at("x.vlx")}).code, 0);
  EXPECT_TRUE(fs::exists(dir / "x.vlx.orig"));
  EXPECT_FALSE(fs::exists(dir / "x.orig"));
  EXPECT_FALSE(fs::exists(dir / "x"));

  // decode takes any name.
  spit(dir / "plain", "ABC");
  EXPECT_EQ(run({"d", at("plain")}).code, 0);
  EXPECT_TRUE(fs::exists(dir / "plain.orig"));

  EXPECT_EQ(run({"c", at("x.vlx")}).code, 0);
  EXPECT_EQ(slurp(dir / "x.vlx.vlx"), reference_encode("ABC"));
}

// --- Usage errors --------------------------------------------------------------

TEST_F(tool, wrong_command_lines_get_the_usage_message) {
  spit(dir / "f", "ABC");
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"c"},
      {at("f")},
      {"c", at("f"), at("f")},
      {"x", at("f")},
      {"cc", at("f")},
      {"-c", at("f")},
      {"C", at("f")},
      {"D", at("f")},
      {"", at("f")},
      {"c ", at("f")},
      {"dd", at("f")},
  };
  for (const auto &args : lines) {
    SCOPED_TRACE(args.empty() ? "(none)" : "'" + args[0] + "' of " + std::to_string(args.size()));
    const outcome r = run(args);
    EXPECT_EQ(r.out, banner);
    EXPECT_EQ(r.err, usage);
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(fs::exists(dir / "f.vlx"));
    EXPECT_FALSE(fs::exists(dir / "f.orig"));
  }
}

// --- Failures ------------------------------------------------------------------

TEST_F(tool, failures_are_reported_with_the_file_and_its_error) {
  const std::string input = std::string(10000, 'a') + "bc";
  const std::string long_name(300, 'n');
  const std::string nearly_long(252, 'n'); // its output name has 256 characters
  const auto touch = [&](const char *name) { spit(dir / name, input); };
#ifdef _WIN32
  // The Windows runtime cannot open a directory at all (EACCES from the
  // open), and a path through a file or an over-long name comes back as
  // missing (ENOENT).
  const int is_dir = 2, not_dir = 45, too_long = 45;
  const char *is_dir_text = "Permission denied", *not_dir_text = "No such file or directory",
             *too_long_text = not_dir_text, *is_dir_input = "Can't open file";
#else
  const int is_dir = 31, not_dir = 57, too_long = 37;
  const char *is_dir_text = "Is a directory", *not_dir_text = "Not a directory",
             *too_long_text = "Filename too long", *is_dir_input = "File error";
#endif
  struct failure {
    const char *label;
    std::function<void()> setup;
    std::string command, name, reported;
    const char *where;
    int code;
    const char *code_text, *message;
  };
  const failure failures[] = {
      {"missing input", [] {}, "c", "f", "f", at_file, 45, "No such file or directory",
       "Can't open file"},
      {"missing input, decode", [] {}, "d", "f.vlx", "f.vlx", at_file, 45,
       "No such file or directory", "Can't open file"},
      {"input is a directory", [&] { fs::create_directory(dir / "f"); }, "c", "f", "f", at_file,
       is_dir, is_dir_text, is_dir_input},
      {"input is a directory, decode", [&] { fs::create_directory(dir / "f"); }, "d", "f", "f",
       at_file, is_dir, is_dir_text, is_dir_input},
      {"output is a directory",
       [&] {
         touch("f");
         fs::create_directory(dir / "f.vlx");
       },
       "c", "f", "f.vlx", at_file, is_dir, is_dir_text, "Can't open file"},
#ifndef _WIN32
      // Windows has no full device, and symbolic links there need a
      // privilege (Wine has none).
      {"output on a full device, at the last flush",
       [&] {
         spit(dir / "f", "ABC");
         fs::create_symlink("/dev/full", dir / "f.vlx");
       },
       "c", "f", "f.vlx", at_file, 52, "No space left on device", "File error"},
      {"output on a full device, in the loop",
       [&] {
         touch("f");
         fs::create_symlink("/dev/full", dir / "f.vlx");
       },
       "c", "f", "f.vlx", at_file, 52, "No space left on device", "File error"},
      {"output on a full device, decode",
       [&] {
         touch("f");
         fs::create_symlink("/dev/full", dir / "f.orig");
       },
       "d", "f", "f.orig", at_file, 52, "No space left on device", "File error"},
#endif
      {"path through a regular file", [&] { touch("f"); }, "c", "f/g", "f/g", at_file, not_dir,
       not_dir_text, "Can't open file"},
      {"over-long input name", [] {}, "c", long_name, long_name, at_file, too_long, too_long_text,
       "Can't open file"},
      {"over-long output name", [&] { touch(nearly_long.c_str()); }, "c", nearly_long,
       nearly_long + ".vlx", at_file, too_long, too_long_text, "Can't open file"},
#ifndef _WIN32
      {"output a symbolic link to the input",
       [&] {
         touch("f");
         fs::create_symlink("f", dir / "f.vlx");
       },
       "c", "f", "f.vlx", at_passes, 28, "Invalid argument", "Output file is the input file"},
#endif
      {"output a hard link to the input",
       [&] {
         touch("f");
         fs::create_hard_link(dir / "f", dir / "f.vlx");
       },
       "c", "f", "f.vlx", at_passes, 28, "Invalid argument", "Output file is the input file"},
      {"output a hard link to the input, decode",
       [&] {
         touch("f");
         fs::create_hard_link(dir / "f", dir / "f.orig");
       },
       "d", "f", "f.orig", at_passes, 28, "Invalid argument", "Output file is the input file"},
  };
  for (const failure &f : failures) {
    SCOPED_TRACE(f.label);
    fs::remove_all(dir);
    fs::create_directory(dir);
    f.setup();
    const bool has_input = fs::is_regular_file(dir / "f");
    const std::string before = has_input ? slurp(dir / "f") : "";
    const outcome r = run({f.command, at(f.name)});
    EXPECT_EQ(r.out, banner);
    EXPECT_EQ(normalised(r.err),
              file_error(f.where, f.code, f.code_text, at(f.reported), f.message));
    EXPECT_EQ(r.code, 2);
    if (has_input) {
      EXPECT_TRUE(slurp(dir / "f") == before) << "the input changed";
    }
  }
}

#ifdef ZOLVA_TRADED_BIN
// The tool whose v1 has ranks 0 and 255 traded (a repeated byte and a
// difference of 128 swap codes) ends at the first byte of either, with the
// design's report and no other output; what it wrote is the whole blocks
// before that byte, coded right.
TEST_F(tool, traded_ranks_end_the_encode_at_the_first_such_byte) {
  const std::string traded = command_of(ZOLVA_TRADED_BIN);
  // No byte repeats its predecessor or differs from it by 128, but at `at`.
  std::string base = random_bytes(9000, 4);
  for (std::size_t i = 0; i < base.size(); ++i) {
    const unsigned prev = i == 0 ? 0 : static_cast<unsigned char>(base[i - 1]);
    while (((static_cast<unsigned char>(base[i]) - prev) & 127) == 0)
      base[i] = static_cast<char>(base[i] + 1);
  }
  struct row {
    std::size_t at;
    int step; // 0: the byte repeats, 128: it differs by 128
  };
  for (const row r : {row{0, 0}, row{4095, 128}, row{4096, 0}, row{8500, 128}}) {
    SCOPED_TRACE(testing::Message() << "at " << r.at << ", step " << r.step);
    std::string in = base;
    const unsigned prev = r.at == 0 ? 0 : static_cast<unsigned char>(in[r.at - 1]);
    in[r.at] = static_cast<char>(prev + static_cast<unsigned>(r.step));
    // The byte after must not make a second such pair.
    while (r.at + 1 < in.size() &&
           ((static_cast<unsigned char>(in[r.at + 1]) - static_cast<unsigned char>(in[r.at])) &
            127) == 0)
      in[r.at + 1] = static_cast<char>(in[r.at + 1] + 1);
    spit(dir / "f", in);
    const outcome c = run_program(traded, {"c", at("f")});
    // Ended by SIGABRT: the status says so, or the shell that ran the
    // tool exits with 128 + 6 and adds its own note after the report.
    EXPECT_TRUE(c.code == -1 || c.code == 134) << c.code;
    EXPECT_EQ(c.out, banner);
    EXPECT_TRUE(std::regex_search(
        c.err, std::regex("^\nHard assertion failed: v2\\[ch3\\]==ch2, file zolva/passes\\.cpp, "
                          "line [0-9]+\n")))
        << c.err;
    const std::size_t written = r.at / 4096 * 4096;
    EXPECT_TRUE(slurp(dir / "f.vlx") == reference_encode(in).substr(0, written));
  }
}
#endif

TEST_F(tool, a_missing_input_creates_and_truncates_nothing) {
  spit(dir / "g.vlx", "kept");
  for (const char *command : {"c", "d"})
    for (const char *name : {"f", "g"}) {
      SCOPED_TRACE(std::string(command) + " " + name);
      EXPECT_EQ(run({command, at(name)}).code, 2);
    }
  EXPECT_FALSE(fs::exists(dir / "f.vlx"));
  EXPECT_FALSE(fs::exists(dir / "f.orig"));
  EXPECT_FALSE(fs::exists(dir / "g.orig"));
  EXPECT_EQ(slurp(dir / "g.vlx"), "kept");

  const outcome r = run({"c", ""});
  EXPECT_EQ(r.out, banner);
  EXPECT_EQ(normalised(r.err),
            file_error(at_file, 45, "No such file or directory", "", "Can't open file"));
  EXPECT_EQ(r.code, 2);
}

#ifdef _WIN32
// Rows of the failure table above that this target cannot run: said, not
// left out silently.
TEST(tool_windows, rows_needing_a_full_device_or_symbolic_links) {
  GTEST_SKIP() << "no /dev/full on Windows, and Wine cannot make symbolic links: "
                  "those failure rows run on POSIX hosts only";
}

// The runtime's start-up code expands an unquoted pattern into the names of
// the files that match it, and passes one without a match on as typed.
TEST_F(tool, an_unquoted_pattern_is_expanded_before_main) {
  spit(dir / "data.bin", "ABC");
  spit(dir / "data.txt", "xyz");
  const fs::path out = root / "stdout", err = root / "stderr";
  const auto zolva_c = [&](const char *pattern) {
    const std::string command = "cd /d " + shell_quoted(dir.string()) + " && " + zolva + " c " +
                                pattern + " >" + shell_quoted(out.string()) + " 2>" +
                                shell_quoted(err.string());
    return std::system(command.c_str());
  };

  EXPECT_EQ(zolva_c("*.bin"), 0);
  EXPECT_EQ(from_text_mode(slurp(out)), banner + reference_stats("ABC"));
  EXPECT_EQ(slurp(dir / "data.bin.vlx"), reference_encode("ABC"));
  EXPECT_FALSE(fs::exists(dir / "data.txt.vlx"));

  EXPECT_EQ(zolva_c("*.none"), 2);
  EXPECT_NE(from_text_mode(slurp(err)).find("fileName=\"*.none\""), std::string::npos)
      << slurp(err);
}
#endif

} // namespace
