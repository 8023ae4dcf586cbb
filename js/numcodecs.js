// zolva as a codec of numcodecs.js's interface, for Zarr's JavaScript
// readers: the filter {"id": "zolva", "format": 1} (or {"id": "zolva",
// "format": 2, "elementsize": n}) that the Python package's numcodecs codec
// writes into an array's metadata.
//
//   import * as zarr from "zarrita";
//   import { register } from "zolva/numcodecs";
//   register(zarr.registry);
//
// Each chunk is one stream, its first byte against 0, as the Python codec
// codes it; with an elementsize of n above 1, the stream is the chunk's
// byte planes (byte 0 of every item of n bytes, then byte 1, and so on,
// then the bytes after the last whole item), as numcodecs' Shuffle(n)
// makes them.
import { bytesOf, outputFor } from "./bytes.js";
import { decode, encode } from "./index.js";

// The versions of the coded form that this codec reads: 1, the chunk as one
// stream; 2, the same after the split into byte planes. The metadata keeps
// the version a chunk was written with; one that is not here is refused
// rather than decoded wrongly.
const FORMATS = [1, 2];

// Byte j of item i of n bytes goes to plane j; what follows the last whole
// item stays at the end. `back` undoes it.
function planes(from, n, back) {
  const to = new Uint8Array(from.length);
  const count = Math.floor(from.length / n);
  for (let j = 0; j < n; j++)
    for (let i = 0; i < count; i++)
      if (back) to[i * n + j] = from[j * count + i];
      else to[j * count + i] = from[i * n + j];
  to.set(from.subarray(count * n), count * n);
  return to;
}

export class Zolva {
  static codecId = "zolva";
  kind = "bytes_to_bytes";

  // The filter's settings as in the metadata, with or without its id.
  constructor(config = {}) {
    if (config === null || typeof config !== "object")
      throw new TypeError(`zolva codec: the configuration must be an object, not ${String(config)}`);
    const { id = "zolva", format, elementsize = 1, ...rest } = config;
    if (id !== "zolva") throw new TypeError(`zolva codec: the configuration is that of codec "${id}"`);
    if (format !== undefined && !FORMATS.includes(format))
      throw new RangeError(
        `zolva codec format ${JSON.stringify(format)}: this zolva reads formats ${FORMATS.join(", ")} only; a newer zolva reads newer data`,
      );
    if (!Number.isInteger(elementsize) || elementsize < 1)
      throw new RangeError(
        `zolva codec elementsize ${JSON.stringify(elementsize)}: an integer of at least 1, the items' size in bytes`,
      );
    if (format === 1 && elementsize !== 1)
      throw new RangeError("zolva codec format 1 has no elementsize; format 2 has");
    const unknown = Object.keys(rest);
    if (unknown.length !== 0) throw new TypeError(`zolva codec: unknown settings ${unknown.join(", ")}`);
    this.elementsize = elementsize;
  }

  static fromConfig(config) {
    return new Zolva(config);
  }

  // The version that this configuration writes: the lowest that holds it.
  get format() {
    return this.elementsize === 1 ? 1 : 2;
  }

  encode(data) {
    if (this.elementsize === 1) return encode(data);
    const split = planes(bytesOf(data, "data"), this.elementsize, false);
    return encode(split, split);
  }

  // Into `out` where given (exactly as long as data).
  decode(data, out) {
    if (this.elementsize === 1) return decode(data, out);
    const src = bytesOf(data, "data");
    const dst = outputFor(src, out);
    dst.set(planes(decode(src), this.elementsize, true));
    return dst;
  }

  toJSON() {
    const config = { id: Zolva.codecId, format: this.format };
    if (this.format > 1) config.elementsize = this.elementsize;
    return config;
  }
}

// Makes zarrita (or any reader with such a registry) read arrays whose
// filters include zolva: registry.set("numcodecs.zolva", ...). Returns the
// registry.
export function register(registry) {
  if (registry === null || typeof registry !== "object" || typeof registry.set !== "function")
    throw new TypeError('zolva codec: register takes zarrita\'s registry (import { registry } from "zarrita")');
  return registry.set(`numcodecs.${Zolva.codecId}`, () => Zolva);
}
