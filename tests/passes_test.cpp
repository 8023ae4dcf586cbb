// The passes called in-process: what they write to `out`, the exceptions
// they raise, the blocks they give back, and the final flush.
#include "passes.hpp"
#include "rank.hpp"

#include <zolva/codec.hpp>

#include <quil/buffered.hpp>
#include <quil/exception.hpp>
#include <quil/file.hpp>
#include <quil/pool.hpp>

#include <death.hpp>
#include <reference.hpp>
#include <support.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace quil;
using test_support::read_file;
using test_support::str;
using test_support::write_file;

namespace {

// The tables as the driver builds them before a pass.
class passes : public ::testing::Test {
protected:
  void SetUp() override { zolva::build_tables(); }

  using pass = void (*)(block_pool &, file &, const char_span &);

  // Runs one pass with `out` on a file of its own; returns what `out` got.
  std::string run(pass p, const fs::path &input) {
    const std::string name = input.string();
    {
      file out(pool, char_span((dir / "out").string().c_str()), write_only,
               create | quil::truncate);
      p(pool, out, char_span(name.c_str()));
    }
    return read_file(dir / "out");
  }

  // The FileErrorException that one pass raises; the handle is released
  // before the function returns, so the pool's balance can be checked.
  struct raised {
    std::string message, file_name, path;
    int code = 0;
  };
  raised run_failing(pass p, const fs::path &input) {
    raised r;
    try {
      run(p, input);
      ADD_FAILURE() << "nothing was raised";
    } catch (sh_ptr<Exception> ex) {
      auto *fe = dynamic_cast<FileErrorException *>(ex.get());
      if (fe == nullptr) {
        ADD_FAILURE() << "not a FileErrorException";
        return r;
      }
      r = {str(fe->message), str(fe->fileName), fe->pos.path, fe->errorCode};
    }
    return r;
  }

  block_pool pool{16384, 1024};
  const test_support::scratch_dir dir{"zolva_passes"};
};

TEST_F(passes, encode_writes_one_statistics_line_and_decode_none) {
  write_file(dir / "f", "ABC");
  const std::size_t before = pool.blocks_out();
  EXPECT_EQ(run(zolva::encode, dir / "f"), "0.2917\t0.2500\n");
  EXPECT_EQ(run(zolva::decode, dir / "f.vlx"), "");
  EXPECT_EQ(read_file(dir / "f.vlx.orig"), "ABC");
  EXPECT_EQ(pool.blocks_out(), before);
}

TEST_F(passes, failures_raise_file_errors_and_give_every_block_back) {
  write_file(dir / "f", "ABC");
  fs::create_hard_link(dir / "f", dir / "f.orig");
  fs::create_directory(dir / "g.vlx");
#ifdef _WIN32
  // No full device to link to there, and the runtime refuses to open a
  // directory at all (EACCES from the open).
  const int is_dir = 2;
  const char *is_dir_input = "Can't open file";
#else
  fs::create_symlink("/dev/full", dir / "h.vlx");
  write_file(dir / "h", std::string(5000, 'h'));
  const int is_dir = 31;
  const char *is_dir_input = "File error";
#endif
  struct failure {
    pass p;
    const char *input, *reported, *path;
    int code;
    const char *message;
  };
  const failure failures[] = {
      {zolva::encode, "missing", "missing", "quillib/src/file.cpp", 45, "Can't open file"},
      {zolva::decode, "f", "f.orig", "zolva/passes.cpp", 28, "Output file is the input file"},
      {zolva::encode, "g", "g.vlx", "quillib/src/file.cpp", is_dir, "Can't open file"},
#ifndef _WIN32
      {zolva::encode, "h", "h.vlx", "quillib/src/file.cpp", 52, "File error"},
#endif
      {zolva::encode, "g.vlx", "g.vlx", "quillib/src/file.cpp", is_dir, is_dir_input},
  };
  write_file(dir / "g", "");
  const std::size_t before = pool.blocks_out();
  for (const failure &f : failures) {
    SCOPED_TRACE(f.input);
    const raised r = run_failing(f.p, dir / f.input);
    EXPECT_EQ(r.message, f.message);
    EXPECT_EQ(r.code, f.code);
    EXPECT_EQ(r.file_name, (dir / f.reported).string());
    EXPECT_EQ(r.path, std::string(f.path));
    EXPECT_EQ(pool.blocks_out(), before);
  }
  EXPECT_EQ(read_file(dir / "f"), "ABC");
}

#ifdef _WIN32
TEST(passes_windows, full_device_row) {
  GTEST_SKIP() << "no /dev/full on Windows: the write failure on a full device runs on POSIX "
                  "hosts only";
}
#endif

#ifndef _WIN32
// An output name that leads into a directory the user may not search
// cannot be examined (EACCES): it is not known to be the input, and the
// open that follows refuses it with its own report. Root searches every
// directory, so a root run does this as nobody, in a child process that
// sends what it saw back through a pipe.
TEST_F(passes, an_output_the_same_file_check_may_not_examine_is_refused_by_the_open) {
  fs::create_directory(dir / "locked");
  fs::permissions(dir / "locked", fs::perms::none);
  write_file(dir / "f", "ABC");
  fs::create_symlink(dir / "locked" / "f.vlx", dir / "f.vlx");
  const std::string input = (dir / "f").string(), output = (dir / "f.vlx").string();

  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    close(channel[0]);
    std::string seen;
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      seen = std::string("skip\t") + std::strerror(errno);
    } else {
      int error = -1;
      const int fd = os_open(input.c_str(), read_only, 0, error);
      const bool same = os_same_file(fd, output.c_str(), error);
      seen = std::to_string(same) + "\t" + std::to_string(error);
      file out(pool, char_span("/dev/null"), write_only, 0);
      try {
        zolva::encode(pool, out, char_span(input.c_str()));
        seen += "\tnothing raised";
      } catch (sh_ptr<Exception> ex) {
        auto *fe = dynamic_cast<FileErrorException *>(ex.get());
        seen += fe == nullptr ? "\tnot a FileErrorException"
                              : "\t" + str(fe->message) + "\t" + std::to_string(fe->errorCode) +
                                    "\t" + str(fe->fileName) + "\t" + fe->pos.path;
      }
    }
    const ssize_t written = write(channel[1], seen.data(), seen.size());
    _exit(written == static_cast<ssize_t>(seen.size()) ? 0 : 1);
  }
  close(channel[1]);
  std::string seen;
  char chunk[512];
  for (ssize_t got; (got = read(channel[0], chunk, sizeof chunk)) > 0;)
    seen.append(chunk, static_cast<std::size_t>(got));
  close(channel[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  if (seen.rfind("skip\t", 0) == 0)
    GTEST_SKIP() << "root cannot become nobody here (" << seen.substr(5)
                 << "), and root searches every directory";
  // Not the same file, no error: the open's EACCES (2) from the file layer.
  EXPECT_EQ(seen, "0\t0\tCan't open file\t2\t" + output + "\tquillib/src/file.cpp");
  fs::permissions(dir / "locked", fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(dir / "locked" / "f.vlx"));
}
#endif

// 8 bits a byte overflow 32-bit counters from 2^28 bytes on; the sign of
// the quotients would show it. The input is a sparse file and the output
// goes to /dev/null, so nothing large is stored.
TEST_F(passes, statistics_hold_for_inputs_of_2_to_the_28_bytes_and_more) {
  { std::ofstream(dir / "big").put('\xFF'); }
  fs::resize_file(dir / "big", (std::uintmax_t{1} << 28) + 4096);
#ifndef _WIN32
  // No null device to link to on Windows: the output is stored there.
  fs::create_symlink("/dev/null", dir / "big.vlx");
#endif
  EXPECT_EQ(run(zolva::encode, dir / "big"), "0.0000\t0.0000\n");
}

// A sink that takes what a script says, write by write, then everything.
class scripted_sink : public writable {
public:
  explicit scripted_sink(std::vector<int> script) : script(std::move(script)) {}
  void destroy(block_pool &) override {}
  int write(const void *data, int size) override {
    const int n = next < script.size() ? std::min(script[next++], size) : size;
    if (n > 0) taken.append(static_cast<const char *>(data), static_cast<std::size_t>(n));
    return n;
  }
  std::vector<int> script;
  std::size_t next = 0;
  std::string taken;
};

TEST_F(passes, the_last_flush_goes_on_while_writes_make_progress) {
  std::string bytes(4096, '\0');
  std::mt19937 gen(7);
  for (char &c : bytes)
    c = static_cast<char>(gen());
  file output(pool, char_span((dir / "o").string().c_str()), write_only, create | quil::truncate);

  scripted_sink short_writes({1, 100, 3000});
  {
    buffered_writer writer(pool, short_writes, 4096);
    ASSERT_EQ(writer.write(bytes.data(), 4096), 4096);
    zolva::flush_all(pool, writer, output);
    EXPECT_EQ(writer.pending(), 0);
  }
  EXPECT_TRUE(short_writes.taken == bytes);

  // A write that takes nothing while the file holds no error code.
  scripted_sink stuck({1000, 0});
  const std::size_t before = pool.blocks_out();
  {
    buffered_writer writer(pool, stuck, 4096);
    ASSERT_EQ(writer.write(bytes.data(), 4096), 4096);
    try {
      zolva::flush_all(pool, writer, output);
      ADD_FAILURE() << "a flush that wrote nothing passed";
    } catch (sh_ptr<Exception> ex) {
      auto *fe = dynamic_cast<FileErrorException *>(ex.get());
      ASSERT_NE(fe, nullptr);
      EXPECT_EQ(str(fe->message), "File error");
      EXPECT_EQ(fe->errorCode, 52);
      EXPECT_EQ(str(fe->fileName), (dir / "o").string());
      EXPECT_EQ(std::string(fe->pos.path), "zolva/passes.cpp");
    }
  }
  EXPECT_EQ(pool.blocks_out(), before);

  // A failed write raises the file's own code.
  write_file(dir / "r", "");
  file read_only_file(pool, char_span((dir / "r").string().c_str()), read_only, 0);
  {
    buffered_writer writer(pool, read_only_file, 4096);
    writer.write("x", 1);
    try {
      zolva::flush_all(pool, writer, read_only_file);
      ADD_FAILURE() << "a failed flush passed";
    } catch (sh_ptr<Exception> ex) {
      auto *fe = dynamic_cast<FileErrorException *>(ex.get());
      ASSERT_NE(fe, nullptr);
      EXPECT_EQ(fe->errorCode, 8);
      EXPECT_EQ(std::string(fe->pos.path), "quillib/src/file.cpp");
    }
  }
}

// --- The checked per-byte loop ---------------------------------------------------

TEST_F(passes, only_the_rank_order_itself_counts_as_the_codecs_tables) {
  EXPECT_TRUE(zolva::tables_are_the_codecs());
  struct change {
    std::vector<int> *table;
    int a, b;
  };
  // Two bytes of one class; ranks 0 and 255; one entry of v2 alone.
  const change changes[] = {{&zolva::v1, 9, 10}, {&zolva::v1, 0, 255}, {&zolva::v2, 0x35, 0x36}};
  for (const change &c : changes) {
    std::swap((*c.table)[c.a], (*c.table)[c.b]);
    EXPECT_FALSE(zolva::tables_are_the_codecs()) << c.a << ", " << c.b;
    std::swap((*c.table)[c.a], (*c.table)[c.b]);
  }
  zolva::v2.pop_back();
  EXPECT_FALSE(zolva::tables_are_the_codecs());
}

// Tables that are inverse but not the rank order (two bytes of one class
// traded in both) reach the per-byte loop, which codes by them: the
// reference over the same order gives its bytes and figures.
TEST_F(passes, the_per_byte_loop_codes_with_the_drivers_tables) {
  test_support::reference_ranks order = test_support::reference_rank_order();
  std::swap(order.byte_of[9], order.byte_of[10]);
  std::swap(order.rank_of[0x03], order.rank_of[0x05]);
  std::swap(zolva::v1[9], zolva::v1[10]);
  std::swap(zolva::v2[0x03], zolva::v2[0x05]);
  std::string in(5000, '\0');
  std::mt19937 gen(3);
  for (char &c : in)
    c = static_cast<char>(gen() % 7);
  test_support::reference_encoder ref;
  ref.ranks = &order;
  std::string want(in.size(), '?');
  ref.encode(reinterpret_cast<const std::uint8_t *>(in.data()),
             reinterpret_cast<std::uint8_t *>(&want[0]), in.size());
  ASSERT_NE(want, test_support::reference_encode(in));
  write_file(dir / "f", in);
  char stats[64];
  std::snprintf(stats, sizeof stats, "%.4f\t%.4f\n",
                static_cast<double>(ref.ones_in) / (8.0 * 5000),
                static_cast<double>(ref.ones_out) / (8.0 * 5000));
  EXPECT_EQ(run(zolva::encode, dir / "f"), stats);
  EXPECT_TRUE(read_file(dir / "f.vlx") == want);

  // The loop's own figures, over calls of any size.
  zolva::checked_encoder enc(zolva::v1.data(), zolva::v2.data(), zolva::byte2n, zolva::n2byte);
  std::string out(in.size(), '?');
  enc.encode(in.data(), &out[0], 7);
  enc.encode(in.data() + 7, &out[7], in.size() - 7);
  EXPECT_TRUE(out == want);
  EXPECT_EQ(enc.ones_in(), ref.ones_in);
  EXPECT_EQ(enc.ones_out(), ref.ones_out);
  EXPECT_EQ(enc.bytes(), in.size());
}

// Ranks 0 and 255 traded consistently in both tables: the decode pass
// decodes by them too, so the two passes still invert each other, where
// the codec's own tables would not give the input back.
TEST_F(passes, both_passes_code_with_the_drivers_tables_and_round_trip) {
  std::swap(zolva::v1[0], zolva::v1[255]);
  std::swap(zolva::v2[0x00], zolva::v2[0xFF]);
  std::string in(10000, '\0');
  std::mt19937 gen(5);
  for (char &c : in)
    c = static_cast<char>(gen() % 3 == 0 ? gen() : 0x80);
  write_file(dir / "f", in);
  run(zolva::encode, dir / "f");
  const std::string coded = read_file(dir / "f.vlx");
  ASSERT_NE(coded, test_support::reference_encode(in));
  std::string by_codec(coded.size(), '?');
  zolva::decoder().decode(coded.data(), &by_codec[0], coded.size());
  ASSERT_NE(by_codec, in);

  EXPECT_EQ(run(zolva::decode, dir / "f.vlx"), "");
  EXPECT_TRUE(read_file(dir / "f.vlx.orig") == in);
}

using passes_death = passes;

// Index 0 (a repeated byte) and 255 (a difference of 128) trade codes in v1:
// v2 no longer gives the index back. Only the report's start is matched
// (an emulator adds its own note of the signal), and its line as any text:
// Windows builds of GoogleTest take no character classes.
TEST_F(passes_death, traded_ranks_end_the_encode_pass_with_the_design_report) {
  std::swap(zolva::v1[0], zolva::v1[255]);
  write_file(dir / "f", "abcc");
  EXPECT_EXIT(run(zolva::encode, dir / "f"), test_support::aborted,
              "^\nHard assertion failed: v2\\[ch3\\]==ch2, file zolva/passes\\.cpp, line .+\n");
}

// Tables the driver never built (or cut short) would be read out of bounds.
TEST_F(passes_death, tables_of_the_wrong_size_end_the_encode_pass) {
  zolva::v2.pop_back();
  write_file(dir / "f", "abc");
  EXPECT_EXIT(run(zolva::encode, dir / "f"), test_support::aborted,
              "^\nHard assertion failed: v1\\.size\\(\\) == 256 && v2\\.size\\(\\) == 256, "
              "file zolva/passes\\.cpp");
}

// A delta code whose inverse is broken for one step up: the first check.
int broken_n2byte(int prev, int n) { return n == 2 ? prev : zolva::n2byte(prev, n); }

TEST_F(passes_death, a_delta_code_that_does_not_invert_fails_the_first_check) {
  zolva::checked_encoder enc(zolva::v1.data(), zolva::v2.data(), zolva::byte2n, broken_n2byte);
  const std::uint8_t in[] = {10, 20, 21};
  std::uint8_t out[3];
  enc.encode(in, out, 2);
  EXPECT_EXIT(enc.encode(in + 2, out + 2, 1), test_support::aborted,
              "^\nHard assertion failed: n2byte\\(prev, ch2\\)==ch, file zolva/passes\\.cpp, "
              "line .+\n");
}

} // namespace
