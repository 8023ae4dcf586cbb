"""zolva as a numcodecs codec, for Zarr arrays, Dask and the other users of
numcodecs.

    import numcodecs, zarr
    from zolva.numcodecs import Zolva
    z = zarr.open("data.zarr", mode="w", shape=(4096, 4096), chunks=(512, 4096), dtype="u2",
                  filters=[numcodecs.Shuffle(elementsize=2), Zolva()],
                  compressor=numcodecs.Zstd(level=3))

Each chunk is coded as one stream, its first byte against 0, so chunks are
read and written independently. The codec is registered through numcodecs'
entry point `numcodecs.codecs`: numcodecs.get_codec({"id": "zolva",
"format": 1}) finds it in a process that never imported zolva, such as a
Dask worker.
"""
from __future__ import annotations

from typing import Any

# numcodecs has no type information of its own.
from numcodecs.abc import Codec  # type: ignore[import]
from numcodecs.compat import ensure_contiguous_ndarray  # type: ignore[import]

from ._zolva import decode as _decode
from ._zolva import encode as _encode

# The version of the coded form that this codec writes and the only one it
# reads. It is kept in every array's metadata, so that a later version that
# codes differently still reads what is written today; a newer one is
# refused rather than decoded wrongly.
FORMAT = 1


class Zolva(Codec):  # type: ignore[misc]
    """The zolva transform as a numcodecs filter, id "zolva".

    Codes the raw bytes of each chunk, of any dtype; its gain comes where
    neighbouring bytes are close: after numcodecs.Shuffle on multi-byte
    integers, or on 8-bit images.
    """

    codec_id = "zolva"

    def __init__(self, format: int = FORMAT) -> None:  # noqa: A002 - the name in the metadata
        if type(format) is not int or format != FORMAT:
            raise ValueError("zolva codec format %r: this zolva reads format %d only; a newer "
                             "zolva reads newer data" % (format, FORMAT))
        self.format = format

    def encode(self, buf: Any) -> bytes:
        return _encode(ensure_contiguous_ndarray(buf))

    def decode(self, buf: Any, out: Any = None) -> Any:
        data = ensure_contiguous_ndarray(buf)
        if out is None:
            return _decode(data)
        _decode(data, out=ensure_contiguous_ndarray(out))
        return out
