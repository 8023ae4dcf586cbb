#!/usr/bin/env python3
"""Python's ctypes over the installed shared library, as a program that
wants no compiled module would use it: the worked examples, a seeded random
stream in pieces, in place, with its counters, resumed halfway from its
previous byte, the kernel's name and the version.

    ctypes_consumer.py LIBRARY VERSION
"""
import ctypes
import random
import sys

lib = ctypes.CDLL(sys.argv[1])
version = sys.argv[2]


# The C structs: their size and alignment are part of the ABI.
class Encoder(ctypes.Structure):
    _fields_ = [("private", ctypes.c_uint64 * 8)]


class Decoder(ctypes.Structure):
    _fields_ = [("private", ctypes.c_uint64 * 2)]


for name, struct in (("encoder", Encoder), ("decoder", Decoder)):
    getattr(lib, "zolva_%s_init" % name).argtypes = [ctypes.POINTER(struct)]
    getattr(lib, "zolva_%s_init" % name).restype = None
    getattr(lib, "zolva_%s_init_prev" % name).argtypes = [ctypes.POINTER(struct), ctypes.c_ubyte]
    getattr(lib, "zolva_%s_init_prev" % name).restype = None
    getattr(lib, "zolva_%s_prev" % name).argtypes = [ctypes.POINTER(struct)]
    getattr(lib, "zolva_%s_prev" % name).restype = ctypes.c_ubyte
for name, struct in (("encode", Encoder), ("decode", Decoder)):
    getattr(lib, "zolva_" + name).argtypes = [
        ctypes.POINTER(struct), ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
    getattr(lib, "zolva_" + name).restype = None
for name in ("ones_in", "ones_out", "bytes"):
    getattr(lib, "zolva_encoder_" + name).argtypes = [ctypes.POINTER(Encoder)]
    getattr(lib, "zolva_encoder_" + name).restype = ctypes.c_uint64
lib.zolva_decoder_bytes.argtypes = [ctypes.POINTER(Decoder)]
lib.zolva_decoder_bytes.restype = ctypes.c_uint64
lib.zolva_kernel_name.restype = ctypes.c_char_p
lib.zolva_version_number.restype = ctypes.c_uint
lib.zolva_version_string.restype = ctypes.c_char_p


def ones(b):
    return bin(b).count("1")


# The transform by its definition: the circular difference against the
# previous byte (the first against 0) as a delta index (0 for no change,
# 2k - 1 for k steps down, 2k for k steps up, 255 for 128), then the byte of
# that rank in the order of all bytes by their one bits, ties ascending.
BY_RANK = sorted(range(256), key=lambda b: (ones(b), b))


def reference(data):
    out, prev = bytearray(), 0
    for ch in data:
        d = (ch - prev) % 256
        index = 0 if d == 0 else 255 if d == 128 else 2 * d if d < 128 else 2 * (256 - d) - 1
        out.append(BY_RANK[index])
        prev = ch
    return bytes(out)


def in_pieces(call, coder, src, dst, rng):
    """Codes src into dst (the same buffer for in place) in random pieces."""
    at = 0
    while at < len(src):
        n = min(rng.choice((0, rng.randrange(32), rng.randrange(1024), rng.randrange(8192))),
                len(src) - at)
        src_p = (ctypes.c_char * n).from_buffer(src, at) if n else None
        dst_p = (ctypes.c_char * n).from_buffer(dst, at) if n else None
        call(ctypes.byref(coder), src_p, dst_p, n)
        at += n


def main():
    for text, code in ((b"ABC", bytes.fromhex("8d0202")), (b"Hello", bytes.fromhex("b1450c0020"))):
        enc = Encoder()
        lib.zolva_encoder_init(enc)
        src, out = bytearray(text), bytearray(len(text))
        in_pieces(lib.zolva_encode, enc, src, out, random.Random(1))
        assert bytes(out) == code, (text, out.hex())
        dec = Decoder()
        lib.zolva_decoder_init(dec)
        in_pieces(lib.zolva_decode, dec, out, out, random.Random(2))
        assert bytes(out) == text

    rng = random.Random(20)
    data = bytes(rng.randrange(256) for _ in range(100000))
    expected = reference(data)
    buf = bytearray(data)
    enc = Encoder()
    lib.zolva_encoder_init(enc)
    in_pieces(lib.zolva_encode, enc, buf, buf, rng)
    assert bytes(buf) == expected, "encode in place"
    assert lib.zolva_encoder_ones_in(enc) == sum(map(ones, data))
    assert lib.zolva_encoder_ones_out(enc) == sum(map(ones, expected))
    assert lib.zolva_encoder_bytes(enc) == len(data)
    dec = Decoder()
    lib.zolva_decoder_init(dec)
    in_pieces(lib.zolva_decode, dec, buf, buf, rng)
    assert bytes(buf) == data, "decode in place"
    assert lib.zolva_decoder_bytes(dec) == len(data)
    assert lib.zolva_encoder_prev(enc) == lib.zolva_decoder_prev(dec) == data[-1]

    # The second half from coders started at the first half's last byte.
    half = len(data) // 2
    buf = bytearray(data)
    enc, dec = Encoder(), Decoder()
    lib.zolva_encoder_init_prev(enc, data[half - 1])
    lib.zolva_decoder_init_prev(dec, data[half - 1])
    rest = (ctypes.c_char * (len(data) - half)).from_buffer(buf, half)
    lib.zolva_encode(enc, rest, rest, len(data) - half)
    assert bytes(buf[half:]) == expected[half:], "encode resumed"
    assert lib.zolva_encoder_bytes(enc) == len(data) - half
    lib.zolva_decode(dec, rest, rest, len(data) - half)
    assert bytes(buf) == data, "decode resumed"
    assert lib.zolva_decoder_prev(dec) == data[-1]
    del rest

    assert lib.zolva_kernel_name().decode().split()[0] in (
        "scalar", "ssse3", "avx2", "avx512", "neon")

    major, minor, patch = (int(x) for x in version.split("."))
    assert lib.zolva_version_number() == major * 10000 + minor * 100 + patch
    assert lib.zolva_version_string().decode() == version
    print("ctypes consumer: ABC, Hello and %d bytes in pieces, version %s"
          % (len(data), version))


main()
