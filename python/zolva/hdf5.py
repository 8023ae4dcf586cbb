"""zolva in HDF5 files through h5py: the filter plugin found and named to
h5py, and the filter's settings for create_dataset.

    import h5py, zolva.hdf5
    with h5py.File("x.h5", "w") as f:
        f.create_dataset("x", data=x, **zolva.hdf5.Zolva())    # shuffle, zolva, gzip 6

    zolva.hdf5.register()    # before reading such a file: h5py then finds the plugin

The plugin is the HDF5 filter plugin libh5zolva.so (the Debian package
zolva-hdf5-plugin, or a build's hdf5-plugin directory); HDF5 finds it only
in a directory on its plugin path, which register() extends at run time
(h5py.h5pl.append), with no HDF5_PLUGIN_PATH needed. h5py is imported only
when one of them is called.
"""
from __future__ import annotations

import ctypes
import os
import sys
import sysconfig
import collections.abc as _abc
from typing import TYPE_CHECKING, Any, Optional, Union

if TYPE_CHECKING:
    from collections.abc import Iterator as _Iterator

__all__ = ["Zolva", "register", "plugin_dir", "search_dirs"]

PLUGIN = "libh5zolva.dll" if sys.platform == "win32" else "libh5zolva.so"
# The client data that the plugin writes into every dataset: "zolv" and the
# format of its chunks. Tools that name filters by number (h5repack's UD=,
# nccopy -F) want them.
CLIENT_DATA = (0x7A6F6C76, 1)
# H5Z_FLAG_MANDATORY: a chunk that the filter cannot code fails the write.
MANDATORY = 0

_Path = Union[str, "os.PathLike[str]"]


def search_dirs() -> list[str]:
    """The directories where plugin_dir() looks, in order: lib/zolva/hdf5
    under this Python's prefixes, /usr/local and /usr, in the multiarch
    library directory first (where the Debian package puts it)."""
    multiarch = sysconfig.get_config_var("MULTIARCH")
    libs = ([os.path.join("lib", multiarch)] if multiarch else []) + ["lib64", "lib"]
    prefixes = dict.fromkeys([sys.prefix, sys.base_prefix, "/usr/local", "/usr"])
    return [os.path.join(p, lib, "zolva", "hdf5") for p in prefixes for lib in libs]


def plugin_dir() -> Optional[str]:
    """The first of search_dirs() that holds the plugin, or None."""
    for d in search_dirs():
        if os.path.isfile(os.path.join(d, PLUGIN)):
            return d
    return None


def register(directory: Optional[_Path] = None) -> str:
    """Puts the plugin's directory (`directory`, else plugin_dir()) at the end
    of h5py's plugin path unless it is on it already, and gives it; HDF5's own
    plugin directories stay. FileNotFoundError when no plugin is there."""
    found = plugin_dir() if directory is None else os.fspath(directory)
    if found is None or not os.path.isfile(os.path.join(found, PLUGIN)):
        where = search_dirs() if found is None else [found]
        raise FileNotFoundError("no zolva HDF5 plugin (%s) in %s: install the Debian package "
                                "zolva-hdf5-plugin, or name the directory of a build's"
                                " hdf5-plugin" % (PLUGIN, ", ".join(where)))
    found = os.path.abspath(found)
    import h5py  # type: ignore[import]

    paths = [os.fsdecode(h5py.h5pl.get(i)) for i in range(h5py.h5pl.size())]
    if found not in paths:
        h5py.h5pl.prepend(os.fsencode(found))
    return found


def filter_id(directory: _Path) -> int:
    """The filter ID of the plugin in `directory`, as the plugin says: a
    build chooses it (ZOLVA_HDF5_FILTER_ID)."""

    lib = ctypes.CDLL(os.path.join(os.fspath(directory), PLUGIN))
    # The head of HDF5's H5Z_class2_t: its version, then the filter ID.
    lib.H5PLget_plugin_info.restype = ctypes.POINTER(ctypes.c_int * 2)
    return int(lib.H5PLget_plugin_info().contents[1])


class Zolva(_abc.Mapping[str, Any]):
    """create_dataset's arguments for a dataset stored as shuffle (if
    `shuffle`), zolva, then `compression` with `compression_opts`, as h5py
    takes them ("gzip" level 6 unless told; "lzf", or the ID of a plugin's
    compressor; None for no compressor, in which case pass chunks= too).

    Use it as f.create_dataset(name, data=x, **Zolva()); the other arguments
    of create_dataset stay the caller's (chunks, fletcher32, which comes after
    these, ...), except shuffle, compression, compression_opts and dcpl,
    which are this object's. The zolva filter is mandatory: a write that cannot run it
    fails, where h5py's filters by ID are optional and left out without a
    word. Making one registers the plugin (register(plugin_dir)).

    filter_id, filter_flags and filter_options are the filter's own, for
    h5py's low-level API: dcpl.set_filter(z.filter_id, z.filter_flags,
    z.filter_options).
    """

    def __init__(self, shuffle: bool = True, compression: Union[str, int, None] = "gzip",
                 compression_opts: Any = None, plugin_dir: Optional[_Path] = None) -> None:
        self.plugin_dir = register(plugin_dir)
        self.filter_id = filter_id(self.plugin_dir)
        self.filter_flags = MANDATORY
        self.filter_options = CLIENT_DATA
        self.shuffle = shuffle
        self.compression = compression
        if compression == "gzip" and compression_opts is None:
            compression_opts = 6
        self.compression_opts = compression_opts

    def _dcpl(self) -> Any:
        # A new property list each time: h5py adds the chunks and the
        # compressor to the one it is given.
        import h5py

        dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
        if self.shuffle:
            dcpl.set_shuffle()
        dcpl.set_filter(self.filter_id, self.filter_flags, self.filter_options)
        return dcpl

    def _items(self) -> dict[str, Any]:
        items: dict[str, Any] = {"dcpl": None}
        if self.compression is not None:
            items["compression"] = self.compression
            if self.compression_opts is not None:
                items["compression_opts"] = self.compression_opts
        return items

    def __getitem__(self, key: str) -> Any:
        if key == "dcpl":
            return self._dcpl()
        return self._items()[key]

    def __iter__(self) -> _Iterator[str]:
        return iter(self._items())

    def __len__(self) -> int:
        return len(self._items())

    def __repr__(self) -> str:
        return "zolva.hdf5.Zolva(shuffle=%r, compression=%r, compression_opts=%r)" % (
            self.shuffle, self.compression, self.compression_opts)


def _main() -> int:
    # python3 -m zolva.hdf5: the plugin's directory, for HDF5_PLUGIN_PATH.
    found = plugin_dir()
    if found is None:
        sys.stderr.write("no %s in %s\n" % (PLUGIN, ", ".join(search_dirs())))
        return 1
    print(found)
    return 0


if __name__ == "__main__":
    sys.exit(_main())
