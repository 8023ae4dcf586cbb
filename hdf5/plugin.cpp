// The HDF5 filter plugin: each chunk is one zolva stream, its first byte
// coded against 0, coded in place. HDF5 finds the plugin through
// HDF5_PLUGIN_PATH and asks it for the filter class below.
//
// The client data of every dataset (its cd_values) is {magic, format}: what
// the chunks hold is known from the file alone. The magic tells this
// filter's data from another's that was written under the same filter ID
// (the ID is one that HDF5 leaves to anyone for testing); the format number
// changes if the bytes of a chunk ever mean something else. The filter
// refuses client data that is not exactly its own, so HDF5 reports an error
// instead of handing out wrongly decoded data.
#include <H5PLextern.h>
#include <zolva/codec.h>

namespace {

// "zolv" in ASCII.
constexpr unsigned zolva_magic = 0x7A6F6C76u;
// 1: the transform of libzolva 1, each chunk on its own from 0.
constexpr unsigned zolva_format = 1;
constexpr size_t zolva_cd_count = 2;
constexpr H5Z_filter_t zolva_filter_id = ZOLVA_HDF5_FILTER_ID;

// Before a dataset is created: its client data becomes {magic, format},
// whatever a caller gave (h5repack's UD= needs at least one value). The
// mandatory or optional flag stays as the caller set it.
herr_t set_local(hid_t dcpl, hid_t, hid_t) {
  unsigned flags = 0;
  size_t count = 0;
  if (H5Pget_filter_by_id2(dcpl, zolva_filter_id, &flags, &count, nullptr, 0, nullptr, nullptr) < 0)
    return -1;
  const unsigned values[zolva_cd_count] = {zolva_magic, zolva_format};
  return H5Pmodify_filter(dcpl, zolva_filter_id, flags, zolva_cd_count, values);
}

size_t filter(unsigned flags, size_t cd_count, const unsigned cd_values[], size_t nbytes, size_t *,
              void **buf) {
  if (cd_count != zolva_cd_count || cd_values[0] != zolva_magic || cd_values[1] != zolva_format) {
    // The first two values, or 0 for those missing.
    const unsigned first = cd_count > 0 ? cd_values[0] : 0u;
    const unsigned second = cd_count > 1 ? cd_values[1] : 0u;
    H5Epush2(H5E_DEFAULT, __FILE__, "zolva filter", __LINE__, H5E_ERR_CLS, H5E_PLINE,
             H5E_CANTFILTER,
             "the dataset's client data (%zu values: %u %u ...) is not zolva's {%u %u}: written "
             "by another filter with ID %d, or by a later zolva",
             cd_count, first, second, zolva_magic, zolva_format, static_cast<int>(zolva_filter_id));
    return 0;
  }
  if (flags & H5Z_FLAG_REVERSE) {
    zolva_decoder dec;
    zolva_decoder_init(&dec);
    zolva_decode(&dec, *buf, *buf, nbytes);
  } else {
    zolva_encoder enc;
    zolva_encoder_init(&enc);
    zolva_encode(&enc, *buf, *buf, nbytes);
  }
  return nbytes;
}

const H5Z_class2_t zolva_filter = {
    H5Z_CLASS_T_VERS, zolva_filter_id, 1, 1, "zolva", nullptr, set_local, filter,
};

} // namespace

extern "C" {

H5PL_type_t H5PLget_plugin_type(void) { return H5PL_TYPE_FILTER; }
const void *H5PLget_plugin_info(void) { return &zolva_filter; }
}
