/* The zolva transform on memory buffers, for C and for any language that
 * calls C: the same coder as <zolva/codec.hpp>, whose header explains the
 * transform.
 *
 *   zolva_encoder enc;
 *   zolva_encoder_init(&enc);
 *   zolva_encode(&enc, block1, out1, n1);   (the first byte against 0)
 *   zolva_encode(&enc, block2, out2, n2);   (the first against block1's last)
 *   share = (double)zolva_encoder_ones_out(&enc) / (8.0 * zolva_encoder_bytes(&enc));
 *
 * C standard: C89 (ISO C90) and later, with a compiler that ships
 * <stdint.h>, as GCC, Clang and MSVC do in every mode; C++ too.
 *
 * Coders: a coder is a plain struct that the caller owns, on the stack or
 * inside its own data: nothing is allocated, so nothing can fail and
 * nothing needs freeing. Its members are private: set them only through
 * the init functions and read them only through the functions below. A
 * struct copied (by assignment or memcpy) is a second coder in the same
 * state, a fork of the stream: both go on from there independently. Its
 * size is fixed for a major version; the encoder holds room to spare for a
 * minor version to keep more state in, the decoder has none left (its
 * previous byte and its byte count fill it).
 *
 * Arguments: no pointer may be NULL, except `in` and `out` when n is 0.
 * n may be 0 (nothing is read or written and the state stays as it was)
 * and has no other limit than the memory: `out` must have room for n bytes,
 * the output being exactly as long as the input. The counters are 64-bit
 * (they would wrap only after 2^61 bytes).
 *
 * Overlap: `in` and `out` may be the same buffer (in place) or overlap in
 * any other way, with memmove's semantics: the output and the counters are
 * those of the input as it was before the call. Nothing is allocated for
 * it; in place runs at full speed, other overlaps in pieces.
 *
 * Errors: there are none to report. No function allocates, fails or ends
 * the process: that every code decodes back is proven for all 256 delta
 * indices when the library is compiled.
 *
 * Threads: one coder is used by one thread at a time; distinct coders are
 * independent and may run at the same time in different threads, also on
 * the chunks of one buffer (each coder made with zolva_encoder_init_prev
 * from the byte before its chunk). Every function here may be called from
 * any thread; the library keeps no other state than its tables and its
 * choice of kernel, made once on first use in a thread-safe way.
 *
 * ABI: the shared library's name carries the major version (libzolva.so.1).
 * A minor or patch version only adds functions and keeps every existing
 * function, its behaviour and the two structs' size and alignment as they
 * are; the bytes a coder writes never change within a major version.
 * Anything else is a new major version. Each function below says the
 * version that added it where that is not 1.0. */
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
/* (1.1) A fresh encoder whose first byte is coded against `prev`, as if
 * the stream so far had ended with the byte `prev`; its counters are 0.
 * With zolva_encoder_prev() it resumes a stream, or codes a chunk of a
 * buffer apart from the others, from the byte before the chunk. */
ZOLVA_API void zolva_encoder_init_prev(zolva_encoder *enc, unsigned char prev);
/* Encodes n bytes of `in` into `out`, carrying the last byte and the
 * counters on to the next call. */
ZOLVA_API void zolva_encode(zolva_encoder *enc, const void *in, void *out, size_t n);
/* One bits of every byte encoded so far, of the inputs and of the outputs,
 * and the number of those bytes. */
ZOLVA_API uint64_t zolva_encoder_ones_in(const zolva_encoder *enc);
ZOLVA_API uint64_t zolva_encoder_ones_out(const zolva_encoder *enc);
ZOLVA_API uint64_t zolva_encoder_bytes(const zolva_encoder *enc);
/* (1.1) The byte that the next one is coded against: the last input byte
 * so far, or the start's (0, or init_prev's) before any. */
ZOLVA_API unsigned char zolva_encoder_prev(const zolva_encoder *enc);

/* A fresh decoder: its first byte is decoded against 0. */
ZOLVA_API void zolva_decoder_init(zolva_decoder *dec);
/* (1.1) A fresh decoder whose first byte is decoded against `prev`: the
 * last decoded byte of the stream so far. */
ZOLVA_API void zolva_decoder_init_prev(zolva_decoder *dec, unsigned char prev);
/* Decodes n bytes of `in` into `out`. */
ZOLVA_API void zolva_decode(zolva_decoder *dec, const void *in, void *out, size_t n);
/* (1.1) The number of bytes decoded so far. */
ZOLVA_API uint64_t zolva_decoder_bytes(const zolva_decoder *dec);
/* (1.1) The byte that the next one is decoded against: the last decoded
 * byte so far, or the start's before any. */
ZOLVA_API unsigned char zolva_decoder_prev(const zolva_decoder *dec);

/* (1.1) The name of the kernel that codes, chosen once for this CPU, for
 * reports and bug reports: the instruction set ("scalar", "ssse3", "avx2",
 * "avx512", "neon", "simd128" in WebAssembly), then, where the kernel has
 * more than one form, the form after a space ("avx512 vpopcntdq", "scalar
 * popcnt"); a static string, never NULL. */
ZOLVA_API const char *zolva_kernel_name(void);

/* The version of the library that runs, which may be newer than the
 * ZOLVA_VERSION_* of the header a program was built with:
 * MAJOR * 10000 + MINOR * 100 + PATCH, and "MAJOR.MINOR.PATCH". */
ZOLVA_API unsigned zolva_version_number(void);
ZOLVA_API const char *zolva_version_string(void);

#ifdef __cplusplus
}
#endif

#endif
