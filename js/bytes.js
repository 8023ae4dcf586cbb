// What the package's modules share, and no user imports (package.json's
// exports leave it out): bytes from the types that callers pass, and the
// errors for the others.

export const PREFIX = "zolva: ";

// "a string", "null", "an Array": for the errors.
export function describe(value) {
  if (value === null) return "null";
  if (typeof value !== "object" && typeof value !== "function") return `a ${typeof value}`;
  const name = Object.prototype.toString.call(value).slice(8, -1);
  return /^[AEIOU]/.test(name) ? `an ${name}` : `a ${name}`;
}

// The bytes of any TypedArray, DataView, ArrayBuffer or SharedArrayBuffer,
// as a Uint8Array over the same memory; otherwise a TypeError.
export function bytesOf(value, what) {
  if (value instanceof Uint8Array) return value;
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  const tag = Object.prototype.toString.call(value);
  if (tag === "[object ArrayBuffer]" || tag === "[object SharedArrayBuffer]") return new Uint8Array(value);
  throw new TypeError(
    `${PREFIX}${what} must be a Uint8Array, another TypedArray, a DataView or an ArrayBuffer, not ${describe(value)}`,
  );
}

// Where the output goes: `out` (exactly as long as the input), or a new array.
export function outputFor(src, out) {
  if (out === undefined) return new Uint8Array(src.length);
  const dst = bytesOf(out, "out");
  if (dst.length !== src.length)
    throw new RangeError(
      `${PREFIX}out has ${dst.length} bytes and the input ${src.length}: the output is exactly as long as the input`,
    );
  return dst;
}

