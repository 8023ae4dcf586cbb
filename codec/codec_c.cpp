// The C functions of <zolva/codec.h> are the C++ coders of <zolva/codec.hpp>
// and nothing else: each C struct is the storage of one C++ object, built
// there by the init function, and each call is that object's member call.
// So both languages run the same code on the same state.
#include <zolva/codec.h>
#include <zolva/codec.hpp>

#include <new>
#include <type_traits>

namespace {

template <typename Cpp, typename C> struct fits {
  // Copying or dropping a C struct must be a valid copy or end of the object
  // inside it.
  static constexpr bool value = sizeof(Cpp) <= sizeof(C) && alignof(Cpp) <= alignof(C) &&
                                std::is_trivially_copyable_v<Cpp> &&
                                std::is_trivially_destructible_v<Cpp>;
};
static_assert(fits<zolva::encoder, zolva_encoder>::value,
              "zolva::encoder no longer fits in zolva_encoder: a change of the ABI");
static_assert(fits<zolva::decoder, zolva_decoder>::value,
              "zolva::decoder no longer fits in zolva_decoder: a change of the ABI");

template <typename C> struct cpp_of;
template <> struct cpp_of<zolva_encoder> { using type = zolva::encoder; };
template <> struct cpp_of<zolva_decoder> { using type = zolva::decoder; };

// The C++ object that a C struct holds, const for a const struct.
template <typename C> auto &cpp(C *c) {
  using object = typename cpp_of<std::remove_const_t<C>>::type;
  using held = std::conditional_t<std::is_const_v<C>, const object, object>;
  return *std::launder(reinterpret_cast<held *>(c));
}

} // namespace

extern "C" {

void zolva_encoder_init(zolva_encoder *enc) { new (enc) zolva::encoder(); }
void zolva_encoder_init_prev(zolva_encoder *enc, unsigned char prev) {
  new (enc) zolva::encoder(prev);
}

void zolva_encode(zolva_encoder *enc, const void *in, void *out, size_t n) {
  cpp(enc).encode(in, out, n);
}

uint64_t zolva_encoder_ones_in(const zolva_encoder *enc) { return cpp(enc).ones_in(); }
uint64_t zolva_encoder_ones_out(const zolva_encoder *enc) { return cpp(enc).ones_out(); }
uint64_t zolva_encoder_bytes(const zolva_encoder *enc) { return cpp(enc).bytes(); }
unsigned char zolva_encoder_prev(const zolva_encoder *enc) { return cpp(enc).prev(); }

void zolva_decoder_init(zolva_decoder *dec) { new (dec) zolva::decoder(); }
void zolva_decoder_init_prev(zolva_decoder *dec, unsigned char prev) {
  new (dec) zolva::decoder(prev);
}

void zolva_decode(zolva_decoder *dec, const void *in, void *out, size_t n) {
  cpp(dec).decode(in, out, n);
}

uint64_t zolva_decoder_bytes(const zolva_decoder *dec) { return cpp(dec).bytes(); }
unsigned char zolva_decoder_prev(const zolva_decoder *dec) { return cpp(dec).prev(); }

const char *zolva_kernel_name(void) { return zolva::active_kernel(); }

unsigned zolva_version_number(void) { return ZOLVA_VERSION_NUMBER; }
const char *zolva_version_string(void) { return ZOLVA_VERSION_STRING; }

} // extern "C"
