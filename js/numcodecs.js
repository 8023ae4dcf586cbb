// zolva as a codec of numcodecs.js's interface, for Zarr's JavaScript
// readers: the filter {"id": "zolva", "format": 1} that the Python package's
// numcodecs codec writes into an array's metadata.
//
//   import * as zarr from "zarrita";
//   import { register } from "zolva/numcodecs";
//   register(zarr.registry);
//
// Each chunk is one stream, its first byte against 0, as the Python codec
// codes it.
import { decode, encode } from "./index.js";

// The versions of the coded form that this codec reads: the metadata keeps
// the version it was written with, and one that is not here is refused
// rather than decoded wrongly.
const FORMATS = [1];
// What encode writes.
const FORMAT = 1;

export class Zolva {
  static codecId = "zolva";
  kind = "bytes_to_bytes";

  // The filter's settings as in the metadata, with or without its id.
  constructor(config = {}) {
    if (config === null || typeof config !== "object")
      throw new TypeError(`zolva codec: the configuration must be an object, not ${String(config)}`);
    const { id = "zolva", format = FORMAT, ...rest } = config;
    if (id !== "zolva") throw new TypeError(`zolva codec: the configuration is that of codec "${id}"`);
    if (!FORMATS.includes(format))
      throw new RangeError(
        `zolva codec format ${JSON.stringify(format)}: this zolva reads format ${FORMATS.join(", ")} only; a newer zolva reads newer data`,
      );
    const unknown = Object.keys(rest);
    if (unknown.length !== 0)
      throw new TypeError(`zolva codec format ${format}: unknown settings ${unknown.join(", ")}`);
    this.format = format;
  }

  static fromConfig(config) {
    return new Zolva(config);
  }

  encode(data) {
    return encode(data);
  }

  // Into `out` where given (exactly as long as data).
  decode(data, out) {
    return decode(data, out);
  }

  toJSON() {
    return { id: Zolva.codecId, format: this.format };
  }
}

// Makes zarrita (or any reader with such a registry) read arrays whose
// filters include zolva: registry.set("numcodecs.zolva", ...). Returns the
// registry.
export function register(registry) {
  if (registry === null || typeof registry !== "object" || typeof registry.set !== "function")
    throw new TypeError("zolva codec: register takes zarrita's registry (import { registry } from \"zarrita\")");
  return registry.set(`numcodecs.${Zolva.codecId}`, () => Zolva);
}
