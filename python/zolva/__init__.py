"""The zolva transform on bytes, bytearrays, memoryviews, numpy arrays and any other buffer."""

from ._files import ZolvaFile, open
from ._zolva import Decoder, Encoder, decode, encode
from ._zolva import __version__ as __version__
from ._zolva import _available_kernels as _available_kernels
from ._zolva import _force_kernel as _force_kernel
from . import _zolva

# The extension's text, which says what the transform is, and what the
# Python parts add to it. zolva.numcodecs is not imported here: numcodecs is
# optional, and imports numpy and more.
__doc__ = _zolva.__doc__ + """

Files and streams: zolva.open(file, "rb") decodes a path or a binary file
object as it is read, zolva.open(file, "wb") encodes what is written to it;
"rt" and "wt" do the same for text, as gzip.open does.

Arrays: zolva.numcodecs.Zolva is a numcodecs codec (id "zolva") for Zarr,
Dask and other users of numcodecs, registered through numcodecs' entry
point, so that numcodecs.get_codec({"id": "zolva"}) finds it in any process."""

__all__ = ["encode", "decode", "Encoder", "Decoder", "open", "ZolvaFile"]
