/* The zolva transform on memory buffers, for C (C99 and later) and for any
 * language that calls C: the same coder as <zolva/codec.hpp>, whose header
 * explains the transform.
 *
 *   zolva_encoder enc;
 *   zolva_encoder_init(&enc);
 *   zolva_encode(&enc, block1, out1, n1);   (the first byte against 0)
 *   zolva_encode(&enc, block2, out2, n2);   (the first against block1's last)
 *   share = (double)zolva_encoder_ones_out(&enc) / (8.0 * zolva_encoder_bytes(&enc));
 *
 * A coder is a plain struct that the caller owns, on the stack or inside
 * its own data, like the C++ classes: nothing is allocated, so nothing can
 * fail and nothing needs freeing. Its members are private: set them only
 * through the init functions and read them only through the functions
 * below. Its size is fixed for a major version; it holds room to spare, so
 * that a minor version may keep more state in it.
 *
 * `in` and `out` may be the same buffer (in place); any other overlap is
 * not allowed. No function allocates, reports an error or ends the
 * process: that every code decodes back is proven for all 256 delta
 * indices when the library is compiled.
 *
 * Threads: one coder is used by one thread at a time; distinct coders are
 * independent and may run at the same time in different threads. Every
 * function here may be called from any thread; the library keeps no other
 * state than its tables and its choice of kernel, both made once on first
 * use in a thread-safe way.
 *
 * ABI: the shared library's name carries the major version (libzolva.so.1).
 * A minor or patch version only adds functions and keeps every existing
 * function, its behaviour and the two structs' size and alignment as they
 * are; the bytes a coder writes never change within a major version.
 * Anything else is a new major version. */
#ifndef ZOLVA_CODEC_H
#define ZOLVA_CODEC_H

#include <stddef.h>
#include <stdint.h>

#include <zolva/version.h>

/* The library's own functions are exported from the shared library; every
 * other symbol in it stays hidden. */
#if defined(ZOLVA_BUILDING_SHARED) && defined(_WIN32)
#define ZOLVA_API __declspec(dllexport)
#elif defined(ZOLVA_BUILDING_SHARED) && defined(__GNUC__)
#define ZOLVA_API __attribute__((visibility("default")))
#else
#define ZOLVA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zolva_encoder {
  uint64_t zolva_private[8];
} zolva_encoder;

typedef struct zolva_decoder {
  uint64_t zolva_private[2];
} zolva_decoder;

/* A fresh encoder: its first byte is coded against 0, its counters are 0. */
ZOLVA_API void zolva_encoder_init(zolva_encoder *enc);
/* Encodes n bytes of `in` into `out`, carrying the last byte and the
 * counters on to the next call. */
ZOLVA_API void zolva_encode(zolva_encoder *enc, const void *in, void *out, size_t n);
/* One bits of every byte encoded so far, of the inputs and of the outputs,
 * and the number of those bytes. */
ZOLVA_API uint64_t zolva_encoder_ones_in(const zolva_encoder *enc);
ZOLVA_API uint64_t zolva_encoder_ones_out(const zolva_encoder *enc);
ZOLVA_API uint64_t zolva_encoder_bytes(const zolva_encoder *enc);

/* A fresh decoder: its first byte is decoded against 0. */
ZOLVA_API void zolva_decoder_init(zolva_decoder *dec);
/* Decodes n bytes of `in` into `out`. */
ZOLVA_API void zolva_decode(zolva_decoder *dec, const void *in, void *out, size_t n);

/* The version of the library that runs, which may be newer than the
 * ZOLVA_VERSION_* of the header a program was built with:
 * MAJOR * 10000 + MINOR * 100 + PATCH, and "MAJOR.MINOR.PATCH". */
ZOLVA_API unsigned zolva_version_number(void);
ZOLVA_API const char *zolva_version_string(void);

#ifdef __cplusplus
}
#endif

#endif
