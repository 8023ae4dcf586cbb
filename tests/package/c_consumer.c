/* A C program of another project that uses the zolva codec through its C
 * API: the worked examples, then a seeded random stream coded in random
 * pieces, into another buffer and in place, against a reference written
 * here from the transform's definition, with the counters and the way back,
 * and the version against the header's. Plain C99. */
#include <zolva/codec.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define STREAM 300000

static int failures = 0;

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "c consumer: %s\n", what);
    ++failures;
  }
}

static int ones(unsigned b) {
  int n = 0;
  for (; b != 0; b &= b - 1)
    ++n;
  return n;
}

/* The transform by its definition: the circular difference d of a byte
 * against the one before (the first against 0) has the delta index 0 for
 * no change, 2k - 1 for k steps down, 2k for k steps up, 255 for 128; the
 * output is the byte of that rank when all bytes are ordered by their one
 * bits, ties in ascending order. */
static unsigned char by_rank[256];

static void make_ranks(void) {
  int rank = 0, count;
  unsigned b;
  for (count = 0; count <= 8; ++count)
    for (b = 0; b < 256; ++b)
      if (ones(b) == count) by_rank[rank++] = (unsigned char)b;
}

static void reference_encode(const unsigned char *in, unsigned char *out, size_t n) {
  unsigned prev = 0, d, index;
  size_t i;
  for (i = 0; i < n; ++i) {
    d = (in[i] - prev) & 255u;
    index = d == 0 ? 0 : d == 128 ? 255 : d < 128 ? 2 * d : 2 * (256 - d) - 1;
    out[i] = by_rank[index];
    prev = in[i];
  }
}

/* A small fixed generator, so that every platform codes the same stream. */
static uint32_t state = 20;
static uint32_t next(void) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

static size_t piece(size_t left) {
  const uint32_t r = next();
  const size_t n = r % 4 == 0   ? 0
                   : r % 4 == 1 ? r >> 8 & 31
                   : r % 4 == 2 ? r >> 8 & 1023
                                : r >> 8 & 8191;
  return n < left ? n : left;
}

static void examples(void) {
  static const struct {
    const char *in;
    unsigned char out[5];
    uint64_t ones_in, ones_out;
  } table[] = {{"ABC", {0x8D, 0x02, 0x02}, 7, 6},
               {"Hello", {0xB1, 0x45, 0x0C, 0x00, 0x20}, 20, 10}};
  size_t i;
  for (i = 0; i < sizeof table / sizeof table[0]; ++i) {
    const size_t n = strlen(table[i].in);
    unsigned char out[5], back[5];
    zolva_encoder enc;
    zolva_decoder dec;
    zolva_encoder_init(&enc);
    zolva_encode(&enc, table[i].in, out, n);
    check(memcmp(out, table[i].out, n) == 0, table[i].in);
    check(zolva_encoder_ones_in(&enc) == table[i].ones_in &&
              zolva_encoder_ones_out(&enc) == table[i].ones_out && zolva_encoder_bytes(&enc) == n,
          "the example's counters");
    zolva_decoder_init(&dec);
    zolva_decode(&dec, out, back, n);
    check(memcmp(back, table[i].in, n) == 0, "an example decoded");
  }
}

static void stream(void) {
  unsigned char *in = malloc(STREAM), *expected = malloc(STREAM), *out = malloc(STREAM);
  unsigned char *buf = malloc(STREAM);
  uint64_t ones_in = 0, ones_out = 0;
  zolva_encoder enc, enc_in_place;
  zolva_decoder dec, dec_in_place;
  size_t i, at, n;
  if (in == NULL || expected == NULL || out == NULL || buf == NULL) {
    check(0, "out of memory");
    return;
  }
  for (i = 0; i < STREAM; ++i)
    in[i] = (unsigned char)(next() >> 24);
  reference_encode(in, expected, STREAM);
  for (i = 0; i < STREAM; ++i) {
    ones_in += (uint64_t)ones(in[i]);
    ones_out += (uint64_t)ones(expected[i]);
  }

  memcpy(buf, in, STREAM);
  zolva_encoder_init(&enc);
  zolva_encoder_init(&enc_in_place);
  for (at = 0; at < STREAM; at += n) {
    n = piece(STREAM - at);
    zolva_encode(&enc, in + at, out + at, n);
    zolva_encode(&enc_in_place, buf + at, buf + at, n);
  }
  check(memcmp(out, expected, STREAM) == 0, "encode in pieces");
  check(memcmp(buf, expected, STREAM) == 0, "encode in place");
  check(zolva_encoder_ones_in(&enc) == ones_in && zolva_encoder_ones_out(&enc) == ones_out &&
            zolva_encoder_bytes(&enc) == STREAM,
        "the encoder's counters");

  zolva_decoder_init(&dec);
  zolva_decoder_init(&dec_in_place);
  for (at = 0; at < STREAM; at += n) {
    n = piece(STREAM - at);
    zolva_decode(&dec, expected + at, out + at, n);
    zolva_decode(&dec_in_place, buf + at, buf + at, n);
  }
  check(memcmp(out, in, STREAM) == 0, "decode in pieces");
  check(memcmp(buf, in, STREAM) == 0, "decode in place");
  free(in);
  free(expected);
  free(out);
  free(buf);
}

int main(void) {
  char version[32];
  make_ranks();
  examples();
  stream();
  check(zolva_version_number() ==
            ZOLVA_VERSION_MAJOR * 10000u + ZOLVA_VERSION_MINOR * 100u + ZOLVA_VERSION_PATCH,
        "zolva_version_number() is the header's");
  sprintf(version, "%d.%d.%d", ZOLVA_VERSION_MAJOR, ZOLVA_VERSION_MINOR, ZOLVA_VERSION_PATCH);
  check(strcmp(zolva_version_string(), version) == 0, "zolva_version_string() is the header's");
  if (failures != 0) return 1;
  printf("c consumer: ABC, Hello and %d bytes in pieces, version %s\n", STREAM,
         zolva_version_string());
  return 0;
}
