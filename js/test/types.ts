// What a TypeScript user writes, checked against the package's types
// (types.test.js): it must compile under --strict, and each line below an
// expect-error directive must not.
import { decode, Decoder, encode, Encoder, kernel, load, version, type Codec } from "zolva";
import { register, Zolva } from "zolva/numcodecs";

const bytes: Uint8Array = encode(new Uint16Array(8));
const back: Uint8Array = decode(bytes, new ArrayBuffer(16));
const enc = new Encoder(3);
enc.encode(new DataView(new ArrayBuffer(4)), bytes.subarray(0, 4));
const counts: number[] = [enc.prev, enc.onesIn, enc.onesOut, enc.bytes, new Decoder().prev];
const names: ("simd128" | "scalar")[] = [kernel];
const v: string = version;
const other: Promise<Codec> = load({ simd: false });

const codec: Zolva = Zolva.fromConfig({ id: "zolva", format: 1 });
const out: Uint8Array = codec.decode(codec.encode(bytes), new Uint8Array(16));
const registry = register(new Map<string, () => unknown>());
const kind: "bytes_to_bytes" = codec.kind;
const planes = new Zolva({ format: 2, elementsize: 2 });
const size: number = planes.elementsize + planes.format;

// @ts-expect-error: a string is not bytes
encode("text");
// @ts-expect-error: prev is a number
new Encoder("1");
// @ts-expect-error: the counters are read-only
enc.onesIn = 0;
// @ts-expect-error: the config's id is zolva's
Zolva.fromConfig({ id: "zstd" });

export { back, counts, names, v, other, out, registry, kind, size };
