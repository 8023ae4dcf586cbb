// The C API of <zolva/codec.h>: the same coders as the C++ classes, so the
// tests here hold it against the reference and against the C++ coder on
// the same stream, and check the version it reports against project().
#include <zolva/codec.h>
#include <zolva/codec.hpp>

#include <reference.hpp>
#include <support.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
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
