// The C API of <zolva/codec.h>: the same coders as the C++ classes, so the
// tests here hold it against the reference and against the C++ coder on
// the same stream, and check the version it reports against project().
#include <zolva/codec.h>
#include <zolva/codec.hpp>

#include <bytes.hpp>
#include <reference.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

TEST(codec_c, worked_examples_and_counters) {
  for (const auto &e : test_support::worked_examples) {
    SCOPED_TRACE(testing::Message() << e.in.size() << " bytes from " << e.in.substr(0, 5));
    zolva_encoder enc;
    zolva_encoder_init(&enc);
    // The code is one byte for each input byte, so the input's size fits both buffers.
    std::string out(e.in.size(), '?'), back(e.in.size(), '?');
    zolva_encode(&enc, e.in.data(), out.data(), e.in.size());
    EXPECT_EQ(out, e.out);
    EXPECT_EQ(zolva_encoder_ones_in(&enc), e.ones_in);
    EXPECT_EQ(zolva_encoder_ones_out(&enc), e.ones_out);
    EXPECT_EQ(zolva_encoder_bytes(&enc), e.in.size());
    zolva_decoder dec;
    zolva_decoder_init(&dec);
    zolva_decode(&dec, out.data(), back.data(), out.size());
    EXPECT_EQ(back, e.in);
  }
}

// A stream in random pieces, into another buffer and in place, gives the
// reference's bytes and counts and the C++ coder's, call by call.
TEST(codec_c, a_stream_in_pieces_matches_the_reference_and_the_cpp_coder) {
  // The fixed seed makes the data and the cuts the same in every run.
  std::mt19937 gen(20);
  const bytes in = test_support::random_bytes(100000, gen);
  test_support::reference_encoder ref;
  bytes expected(in.size());
  // The reference codes everything in one call, so a match also shows that the cuts leave no
  // trace.
  ref.encode(in.data(), expected.data(), in.size());

  zolva_encoder enc;
  zolva_encoder_init(&enc);
  zolva_decoder dec;
  zolva_decoder_init(&dec);
  zolva::encoder cpp_enc;
  bytes out(in.size()), cpp_out(in.size()), in_place = in;
  zolva_encoder enc_in_place;
  zolva_encoder_init(&enc_in_place);
  bytes back(in.size());
  for (std::size_t at = 0; at < in.size();) {
    // Mostly pieces below 70 bytes, about one in eight drawn from up to 8999, and none past the
    // end. A piece can be 0 bytes long, which must change nothing.
    const std::size_t n =
        std::min<std::size_t>(gen() % 8 == 0 ? gen() % 9000 : gen() % 70, in.size() - at);
    zolva_encode(&enc, in.data() + at, out.data() + at, n);
    zolva_encode(&enc_in_place, in_place.data() + at, in_place.data() + at, n);
    cpp_enc.encode(in.data() + at, cpp_out.data() + at, n);
    // Decodes the reference's code, not `out`, so a fault in the encoder cannot hide or cause one
    // here.
    zolva_decode(&dec, expected.data() + at, back.data() + at, n);
    // Compared after each piece, so a failure stops at the first call where the counters part.
    ASSERT_EQ(zolva_encoder_ones_in(&enc), cpp_enc.ones_in());
    ASSERT_EQ(zolva_encoder_ones_out(&enc), cpp_enc.ones_out());
    ASSERT_EQ(zolva_encoder_bytes(&enc), cpp_enc.bytes());
    at += n;
  }
  EXPECT_EQ(out, expected);
  EXPECT_EQ(in_place, expected);
  EXPECT_EQ(cpp_out, expected);
  EXPECT_EQ(back, in);
  EXPECT_EQ(zolva_encoder_ones_in(&enc), ref.ones_in);
  EXPECT_EQ(zolva_encoder_ones_out(&enc), ref.ones_out);
  EXPECT_EQ(zolva_encoder_bytes(&enc), in.size());

  zolva_decoder dec_in_place;
  zolva_decoder_init(&dec_in_place);
  // One call undoes what was encoded in many: the decoder need not know where the encoder's calls
  // were cut.
  zolva_decode(&dec_in_place, in_place.data(), in_place.data(), in_place.size());
  EXPECT_EQ(in_place, in);
}

// init starts a stream afresh on a coder that has coded before.
TEST(codec_c, init_restarts_a_used_coder) {
  zolva_encoder enc;
  zolva_encoder_init(&enc);
  std::string out(5, '?');
  // Leaves a previous byte and counts behind; without the second init the byte count below would
  // be 8, not 5.
  zolva_encode(&enc, "xyz", out.data(), 3);
  zolva_encoder_init(&enc);
  zolva_encode(&enc, "Hello", out.data(), 5);
  // The length is given because the fourth byte is zero and would otherwise end the string.
  EXPECT_EQ(out, std::string("\xB1\x45\x0C\x00\x20", 5));
  EXPECT_EQ(zolva_encoder_bytes(&enc), 5u);
  // The set bits of "Hello": 2 + 4 + 4 + 4 + 6 = 20.
  EXPECT_EQ(zolva_encoder_ones_in(&enc), 20u);

  zolva_decoder dec;
  zolva_decoder_init(&dec);
  std::string back(5, '?');
  // The same for the decoder: two bytes of another stream move its state away from the start.
  zolva_decode(&dec, "\x01\x02", back.data(), 2);
  zolva_decoder_init(&dec);
  zolva_decode(&dec, out.data(), back.data(), 5);
  EXPECT_EQ(back, "Hello");
}

// A stream cut anywhere goes on from the previous byte: coders made with
// init_prev from it give the rest of the whole stream's code, and the
// getters give the byte to go on from, in C and in C++ alike.
TEST(codec_c, a_stream_resumes_from_its_previous_byte) {
  const std::string whole = "Hello, world", code = test_support::reference_encode(whole);
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE(testing::Message() << "cut after " << cut);
    zolva_encoder enc;
    zolva_encoder_init(&enc);
    zolva_decoder dec;
    zolva_decoder_init(&dec);
    EXPECT_EQ(zolva_encoder_prev(&enc), 0);
    EXPECT_EQ(zolva_decoder_prev(&dec), 0);
    std::string out(whole.size(), '?'), back(whole.size(), '?');
    zolva_encode(&enc, whole.data(), out.data(), cut);
    zolva_decode(&dec, code.data(), back.data(), cut);
    const unsigned char expected_prev = cut == 0 ? 0 : static_cast<unsigned char>(whole[cut - 1]);
    EXPECT_EQ(zolva_encoder_prev(&enc), expected_prev);
    EXPECT_EQ(zolva_decoder_prev(&dec), expected_prev);
    EXPECT_EQ(zolva_decoder_bytes(&dec), cut);

    zolva_encoder resumed_enc;
    zolva_encoder_init_prev(&resumed_enc, zolva_encoder_prev(&enc));
    zolva_decoder resumed_dec;
    zolva_decoder_init_prev(&resumed_dec, zolva_decoder_prev(&dec));
    EXPECT_EQ(zolva_encoder_bytes(&resumed_enc), 0u);
    EXPECT_EQ(zolva_encoder_ones_in(&resumed_enc), 0u);
    EXPECT_EQ(zolva_decoder_bytes(&resumed_dec), 0u);
    const std::size_t rest = whole.size() - cut;
    zolva_encode(&resumed_enc, whole.data() + cut, out.data() + cut, rest);
    zolva_decode(&resumed_dec, code.data() + cut, back.data() + cut, rest);
    EXPECT_EQ(out, code);
    EXPECT_EQ(back, whole);
    EXPECT_EQ(zolva_encoder_bytes(&resumed_enc), rest);
    EXPECT_EQ(zolva_decoder_bytes(&resumed_dec), rest);
    EXPECT_EQ(zolva_encoder_prev(&resumed_enc), 'd');
    EXPECT_EQ(zolva_decoder_prev(&resumed_dec), 'd');

    zolva::encoder cpp_enc(expected_prev);
    zolva::decoder cpp_dec(expected_prev);
    std::string cpp_out(rest, '?'), cpp_back(rest, '?');
    cpp_enc.encode(whole.data() + cut, cpp_out.data(), rest);
    cpp_dec.decode(code.data() + cut, cpp_back.data(), rest);
    EXPECT_EQ(cpp_out, code.substr(cut));
    EXPECT_EQ(cpp_back, whole.substr(cut));
    EXPECT_EQ(cpp_enc.prev(), 'd');
    EXPECT_EQ(cpp_dec.prev(), 'd');
    EXPECT_EQ(cpp_dec.bytes(), rest);
  }
  // The ends of the byte range: 0x00 after 0xFF is one step up, after 0x80
  // a difference of 128.
  const struct {
    unsigned char prev, code;
  } rows[] = {{0xFF, 0x02}, {0x80, 0xFF}, {0x00, 0x00}, {0x01, 0x01}};
  for (const auto &r : rows) {
    zolva_encoder enc;
    zolva_encoder_init_prev(&enc, r.prev);
    zolva_decoder dec;
    zolva_decoder_init_prev(&dec, r.prev);
    unsigned char out = 0xA5, back = 0xA5;
    const unsigned char zero = 0;
    zolva_encode(&enc, &zero, &out, 1);
    zolva_decode(&dec, &out, &back, 1);
    EXPECT_EQ(out, r.code) << "after " << int(r.prev);
    EXPECT_EQ(back, 0) << "after " << int(r.prev);
  }
}

// A copied struct is a fork of the stream: both go on alike, apart.
TEST(codec_c, a_copied_coder_forks_the_stream) {
  const std::string whole = "Hello, world", code = test_support::reference_encode(whole);
  zolva_encoder enc;
  zolva_encoder_init(&enc);
  std::string out(whole.size(), '?');
  zolva_encode(&enc, whole.data(), out.data(), 5);
  zolva_encoder fork = enc;
  std::string fork_out = out;
  zolva_encode(&fork, whole.data() + 5, fork_out.data() + 5, whole.size() - 5);
  zolva_encode(&enc, whole.data() + 5, out.data() + 5, whole.size() - 5);
  EXPECT_EQ(out, code);
  EXPECT_EQ(fork_out, code);
  EXPECT_EQ(zolva_encoder_ones_out(&fork), zolva_encoder_ones_out(&enc));
  EXPECT_EQ(zolva_encoder_bytes(&fork), whole.size());
}

// The README's example: one buffer in chunks on several threads, each
// chunk's encoder started from the byte before the chunk, gives the serial
// stream and, summed, its counters; the encoders made before any thread
// starts, the same holds in place.
TEST(codec_c, chunks_on_threads_give_the_serial_stream) {
  std::mt19937 gen(21);
  const bytes in = test_support::random_bytes(1 << 20, gen);
  test_support::reference_encoder ref;
  bytes expected(in.size());
  ref.encode(in.data(), expected.data(), in.size());
  for (const std::size_t parts : {1, 2, 3, 7, 16}) {
    for (const bool in_place : {false, true}) {
      SCOPED_TRACE(testing::Message() << parts << " parts" << (in_place ? ", in place" : ""));
      bytes src = in, out(in.size(), 0xA5);
      std::uint8_t *dst = in_place ? src.data() : out.data();
      std::vector<zolva_encoder> enc(parts);
      std::vector<std::thread> threads;
      const std::size_t n = in.size(), step = n / parts;
      for (std::size_t k = 0; k < parts; ++k)
        zolva_encoder_init_prev(&enc[k], k == 0 ? 0 : src[k * step - 1]);
      for (std::size_t k = 0; k < parts; ++k)
        threads.emplace_back([&, k] {
          const std::size_t from = k * step, to = k + 1 == parts ? n : from + step;
          zolva_encode(&enc[k], src.data() + from, dst + from, to - from);
        });
      std::uint64_t ones_in = 0, ones_out = 0, total = 0;
      for (std::size_t k = 0; k < parts; ++k) {
        threads[k].join();
        ones_in += zolva_encoder_ones_in(&enc[k]);
        ones_out += zolva_encoder_ones_out(&enc[k]);
        total += zolva_encoder_bytes(&enc[k]);
      }
      EXPECT_EQ(bytes(dst, dst + n), expected);
      EXPECT_EQ(ones_in, ref.ones_in);
      EXPECT_EQ(ones_out, ref.ones_out);
      EXPECT_EQ(total, n);
    }
  }
}

TEST(codec_c, kernel_name_is_the_active_kernel) {
  const std::string name = zolva_kernel_name();
  EXPECT_EQ(name, zolva::active_kernel());
  std::vector<std::string> available;
  for (const char *const *k = zolva::available_kernels(); *k != nullptr; ++k)
    available.push_back(*k);
  // The kernel's name, then its form where it has more than one.
  const std::string kernel = name.substr(0, name.find(' '));
  EXPECT_NE(std::find(available.begin(), available.end(), kernel), available.end()) << name;
}

TEST(codec_c, version_is_the_projects) {
  // Two decimal digits each for minor and patch, so 1.2.3 would be 10203; the order of versions
  // holds while both stay below 100.
  EXPECT_EQ(zolva_version_number(),
            ZOLVA_VERSION_MAJOR * 10000u + ZOLVA_VERSION_MINOR * 100u + ZOLVA_VERSION_PATCH);
  EXPECT_EQ(zolva_version_number(), static_cast<unsigned>(ZOLVA_VERSION_NUMBER));
  char text[32];
  // Built from the numeric macros, so the string cannot drift away from the number checked above.
  std::snprintf(text, sizeof text, "%d.%d.%d", ZOLVA_VERSION_MAJOR, ZOLVA_VERSION_MINOR,
                ZOLVA_VERSION_PATCH);
  EXPECT_STREQ(zolva_version_string(), text);
  EXPECT_STREQ(zolva_version_string(), ZOLVA_VERSION_STRING);
  EXPECT_STREQ(zolva_version_string(), ZOLVA_PROJECT_VERSION);
}

} // namespace
