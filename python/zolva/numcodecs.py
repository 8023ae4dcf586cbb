"""zolva as a numcodecs codec, for Zarr arrays, Dask and the other users of
numcodecs.

    import numcodecs, zarr
    from zolva.numcodecs import Zolva
    z = zarr.open("data.zarr", mode="w", shape=(4096, 4096), chunks=(512, 4096), dtype="u2",
                  filters=[Zolva(elementsize=2)], compressor=numcodecs.Zstd(level=3))

The transform is byte-wise: on items of more than one byte it helps only
where it sees each byte plane on its own. Zolva(elementsize=n) splits the
items of n bytes into their byte planes itself (as numcodecs.Shuffle(n)
does) and codes them in the same pass; use it for multi-byte data, with the
item size of the array's dtype. Zolva() alone on multi-byte data codes the
low byte of an item against the high byte of the one before: under Zarr's
default compressor (Blosc with its byte shuffle), filters=[Zolva()] on
16-bit integers makes the array larger than no filter at all.

Each chunk is coded as one stream, its first byte against 0, so chunks are
read and written independently. The codec is registered with numcodecs when
this module is imported, and through numcodecs' entry point
`numcodecs.codecs`: numcodecs.get_codec({"id": "zolva", "format": 1}) finds it
in a process that never imported zolva, such as a Dask worker.
"""
from __future__ import annotations

from typing import Any

# numcodecs has no type information of its own.
from numcodecs.abc import Codec  # type: ignore[import]
from numcodecs.compat import ensure_contiguous_ndarray  # type: ignore[import]
from numcodecs.registry import register_codec  # type: ignore[import]

from ._zolva import _decode_planes, _encode_planes
from ._zolva import decode as _decode
from ._zolva import encode as _encode

# The versions of the coded form, kept in every array's metadata so that a
# reader never decodes a form it does not know: 1, the bytes of a chunk as
# one stream; 2, the same after the split into byte planes of items of
# `elementsize` bytes. A codec writes the lowest version that holds its
# configuration, as numpy's .npy files do, so that readers of version 1 go on
# reading what needs no more; a version newer than this one is refused.
FORMAT = 2


class Zolva(Codec):  # type: ignore[misc]
    """The zolva transform as a numcodecs filter, id "zolva".

    Codes the raw bytes of each chunk, of any dtype; its gain comes where
    neighbouring bytes are close. `elementsize` (an int, at least 1): the
    items' size in bytes. Above 1, each chunk is split into byte planes
    first, byte 0 of every item, then byte 1, and so on, and the bytes after
    the last whole item follow: the same stream as numcodecs.Shuffle(
    elementsize) and then Zolva(), in one pass. Give it the item size of
    multi-byte integers, 1 for 8-bit images.
    """

    codec_id = "zolva"

    def __init__(self, elementsize: int = 1, format: int | None = None) -> None:  # noqa: A002 - the name in the metadata
        if type(elementsize) is not int or elementsize < 1:
            raise ValueError("zolva codec elementsize %r: an int of at least 1, the items' size "
                             "in bytes" % (elementsize,))
        if format is not None:
            if type(format) is not int or not 1 <= format <= FORMAT:
                raise ValueError("zolva codec format %r: this zolva reads formats 1 to %d only; a "
                                 "newer zolva reads newer data" % (format, FORMAT))
            if format == 1 and elementsize != 1:
                raise ValueError("zolva codec format 1 has no elementsize; format 2 has")
        self.elementsize = elementsize

    @property
    def format(self) -> int:
        """The version of the coded form that this configuration writes."""
        return 1 if self.elementsize == 1 else 2

    def get_config(self) -> dict[str, Any]:
        config: dict[str, Any] = {"id": self.codec_id, "format": self.format}
        if self.format > 1:
            config["elementsize"] = self.elementsize
        return config

    def __repr__(self) -> str:
        return "Zolva(elementsize=%d)" % self.elementsize

    def encode(self, buf: Any) -> bytes:
        data = ensure_contiguous_ndarray(buf)
        if self.elementsize == 1:
            return _encode(data)
        return _encode_planes(data, self.elementsize)

    def decode(self, buf: Any, out: Any = None) -> Any:
        data = ensure_contiguous_ndarray(buf)
        dst = None if out is None else ensure_contiguous_ndarray(out)
        if self.elementsize == 1:
            result = _decode(data, out=dst)
        else:
            result = _decode_planes(data, self.elementsize, out=dst)
        return result if out is None else out


# For a source tree on PYTHONPATH or a vendored copy, which have no
# entry-point metadata: importing the module is then what registers it.
register_codec(Zolva)
