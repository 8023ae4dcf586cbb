/** The Python codec's configuration, {"id": "zolva", "format": 1}, with or without its id. */
export interface ZolvaConfig {
  id?: "zolva";
  format?: number;
}

/** zolva as a numcodecs.js codec (a bytes-to-bytes filter), id "zolva". */
export class Zolva {
  static readonly codecId: "zolva";
  readonly kind: "bytes_to_bytes";
  readonly format: number;
  /** @throws {RangeError} a format this version does not read. @throws {TypeError} unknown settings. */
  constructor(config?: ZolvaConfig);
  static fromConfig(config: ZolvaConfig): Zolva;
  encode(data: Uint8Array): Uint8Array;
  decode(data: Uint8Array, out?: Uint8Array): Uint8Array;
  toJSON(): { id: "zolva"; format: number };
}

/** Registers the codec as "numcodecs.zolva" in zarrita's registry; returns the registry. */
export function register<R extends { set(name: string, loader: () => unknown): unknown }>(registry: R): R;
