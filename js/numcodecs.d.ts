/**
 * The Python codec's configuration, with or without its id: {"id": "zolva", "format": 1},
 * or {"id": "zolva", "format": 2, "elementsize": n}, the chunk coded by its byte planes of
 * items of n bytes.
 */
export interface ZolvaConfig {
  id?: "zolva";
  format?: number;
  elementsize?: number;
}

/** zolva as a numcodecs.js codec (a bytes-to-bytes filter), id "zolva". */
export class Zolva {
  static readonly codecId: "zolva";
  readonly kind: "bytes_to_bytes";
  /** The version this configuration writes: 1, or 2 where elementsize is above 1. */
  readonly format: 1 | 2;
  readonly elementsize: number;
  /** @throws {RangeError} a format this version does not read, a wrong elementsize. @throws {TypeError} unknown settings. */
  constructor(config?: ZolvaConfig);
  static fromConfig(config: ZolvaConfig): Zolva;
  encode(data: Uint8Array): Uint8Array;
  decode(data: Uint8Array, out?: Uint8Array): Uint8Array;
  toJSON(): { id: "zolva"; format: 1 } | { id: "zolva"; format: 2; elementsize: number };
}

/** Registers the codec as "numcodecs.zolva" in zarrita's registry; returns the registry. */
export function register<R extends { set(name: string, loader: () => unknown): unknown }>(registry: R): R;
