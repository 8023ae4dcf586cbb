/** Bytes as the package takes them: any TypedArray, a DataView or an ArrayBuffer, as its bytes. */
export type Bytes = ArrayBufferView | ArrayBufferLike;

/**
 * Encodes one stream, its first byte against 0: a new Uint8Array, or the
 * bytes of `out` (exactly as long as `data`; `data` itself codes in place).
 * @throws {TypeError} data or out is not bytes. @throws {RangeError} out has another length.
 */
export function encode(data: Bytes, out?: Bytes): Uint8Array;
/** Decodes one stream, its first byte against 0; `out` as for encode. */
export function decode(data: Bytes, out?: Bytes): Uint8Array;

/**
 * A stream's encoder: each call codes its first byte against the last input
 * byte of the call before (against `prev`, 0 unless given, first), so any
 * split of a stream into calls gives the bytes of one call.
 */
export class Encoder {
  /** @throws {RangeError} prev is not an integer from 0 to 255. */
  constructor(prev?: number);
  encode(data: Bytes, out?: Bytes): Uint8Array;
  /** The byte that the next one is coded against. */
  readonly prev: number;
  /** One bits of every input byte so far (exact below 2^53, as every counter here). */
  readonly onesIn: number;
  /** One bits of every output byte so far. */
  readonly onesOut: number;
  /** Bytes encoded so far. */
  readonly bytes: number;
}

/** A stream's decoder: each call goes on from the last decoded byte. */
export class Decoder {
  constructor(prev?: number);
  decode(data: Bytes, out?: Bytes): Uint8Array;
  /** The byte that the next one is decoded against: the last decoded byte. */
  readonly prev: number;
  readonly bytes: number;
}

/** The kernel that codes: "simd128" or "scalar". */
export const kernel: "simd128" | "scalar";
/** The version of the codec inside the module, "MAJOR.MINOR.PATCH". */
export const version: string;

export interface Codec {
  encode: typeof encode;
  decode: typeof decode;
  Encoder: typeof Encoder;
  Decoder: typeof Decoder;
  kernel: "simd128" | "scalar";
  version: string;
}
/**
 * A new instance of the codec. simd undefined: the SIMD module where the
 * engine validates it, else the one without SIMD; true requires SIMD (else
 * an Error); false takes the module without SIMD.
 */
export function load(options?: { simd?: boolean }): Promise<Codec>;
