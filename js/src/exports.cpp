// What the JavaScript package calls: the C API's coders over one buffer
// inside the module. JavaScript copies a piece of its array into the
// buffer, codes it there in place and copies it out, piece after piece,
// carrying the previous byte and adding up the counters itself; so the
// module's memory never grows, whatever the caller codes.
#include <zolva/codec.h>

#include <cstddef>
#include <cstdint>

#define ZOLVA_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

// 64 KiB: in the L2 cache beside the caller's arrays; 16 and 32 KiB
// measured the same.
constexpr std::size_t piece = 65536;
alignas(16) unsigned char buffer[piece];
// The one bits of the last piece encoded: at most 8 * piece each.
std::uint32_t ones[2];

} // namespace

ZOLVA_EXPORT(zolva_js_buffer) unsigned char *zolva_js_buffer() { return buffer; }
ZOLVA_EXPORT(zolva_js_piece) std::uint32_t zolva_js_piece() { return piece; }

// Encodes the first n bytes of the buffer in place from `prev`; returns the
// last input byte (prev when n is 0), the counts in zolva_js_ones().
ZOLVA_EXPORT(zolva_js_encode) unsigned zolva_js_encode(unsigned prev, std::uint32_t n) {
  zolva_encoder enc;
  zolva_encoder_init_prev(&enc, static_cast<unsigned char>(prev));
  zolva_encode(&enc, buffer, buffer, n <= piece ? n : piece);
  ones[0] = static_cast<std::uint32_t>(zolva_encoder_ones_in(&enc));
  ones[1] = static_cast<std::uint32_t>(zolva_encoder_ones_out(&enc));
  return zolva_encoder_prev(&enc);
}
ZOLVA_EXPORT(zolva_js_ones_in) std::uint32_t zolva_js_ones_in() { return ones[0]; }
ZOLVA_EXPORT(zolva_js_ones_out) std::uint32_t zolva_js_ones_out() { return ones[1]; }

// Decodes the first n bytes of the buffer in place from `prev`; returns the
// last decoded byte.
ZOLVA_EXPORT(zolva_js_decode) unsigned zolva_js_decode(unsigned prev, std::uint32_t n) {
  zolva_decoder dec;
  zolva_decoder_init_prev(&dec, static_cast<unsigned char>(prev));
  zolva_decode(&dec, buffer, buffer, n <= piece ? n : piece);
  return zolva_decoder_prev(&dec);
}

ZOLVA_EXPORT(zolva_js_kernel) const char *zolva_js_kernel() { return zolva_kernel_name(); }
ZOLVA_EXPORT(zolva_js_version) const char *zolva_js_version() { return zolva_version_string(); }
