/* <zolva/codec.h> as a C89 program sees it: every function called once,
 * compiled with -std=c89 -pedantic and warnings as errors. Built, not run:
 * the C programs beside it run the coders. */
#include <zolva/codec.h>

unsigned long c89_header_use(const unsigned char *in, unsigned char *out, size_t n) {
  zolva_encoder enc;
  zolva_decoder dec;
  unsigned long sum;
  zolva_encoder_init(&enc);
  zolva_encoder_init_prev(&enc, 7);
  zolva_encode(&enc, in, out, n);
  zolva_decoder_init(&dec);
  zolva_decoder_init_prev(&dec, zolva_encoder_prev(&enc));
  zolva_decode(&dec, out, out, n);
  sum = (unsigned long)(zolva_encoder_ones_in(&enc) + zolva_encoder_ones_out(&enc) +
                        zolva_encoder_bytes(&enc) + zolva_decoder_bytes(&dec));
  sum += zolva_decoder_prev(&dec) + zolva_version_number();
  return sum + (unsigned long)zolva_kernel_name()[0] + (unsigned long)zolva_version_string()[0];
}
