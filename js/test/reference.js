// The transform written out from its definition, a byte at a time, for the
// tests to hold the package against: the delta index on plain integers and
// the rank order as a stable sort of the bytes by their one bits.

export function ones(b) {
  let n = 0;
  for (; b !== 0; b >>= 1) n += b & 1;
  return n;
}

// The representatives of ch below and above prev; the upward index where it
// is not larger than the downward one.
export function deltaIndex(prev, ch) {
  const below = ch < prev ? ch : ch - 256;
  const above = ch < prev ? ch + 256 : ch;
  const down = 2 * (prev - below) - 1;
  const up = 2 * (above - prev);
  return up <= down ? up : down;
}

// prev + n / 2 for even n, prev - n / 2 - 1 for odd n, with one correction.
export function byteOf(prev, n) {
  let c = n % 2 === 0 ? prev + n / 2 : prev - (n - 1) / 2 - 1;
  if (c < 0) c += 256;
  if (c >= 256) c -= 256;
  return c;
}

// Array.prototype.sort is stable: bytes of one count stay in ascending order.
export const v1 = [...Array(256).keys()].sort((a, b) => ones(a) - ones(b));
export const v2 = new Array(256);
v1.forEach((b, r) => (v2[b] = r));

// A stream's encoder, from `prev`, with its counters.
export class ReferenceEncoder {
  constructor(prev = 0) {
    this.prev = prev;
    this.onesIn = 0;
    this.onesOut = 0;
    this.bytes = 0;
  }
  encode(input) {
    const out = new Uint8Array(input.length);
    for (let i = 0; i < input.length; i++) {
      const ch = input[i];
      out[i] = v1[deltaIndex(this.prev, ch)];
      this.onesIn += ones(ch);
      this.onesOut += ones(out[i]);
      this.prev = ch;
    }
    this.bytes += input.length;
    return out;
  }
}

export function referenceDecode(input, prev = 0) {
  const out = new Uint8Array(input.length);
  for (let i = 0; i < input.length; i++) out[i] = prev = byteOf(prev, v2[input[i]]);
  return out;
}

// A byte sequence in which every pair (a, b) follows once: 65537 bytes.
export function everyPair() {
  // An Eulerian circuit of the complete graph with loops on 256 vertices,
  // by Hierholzer's algorithm over the next unused successor of each byte.
  const next = new Uint16Array(256);
  const stack = [0];
  const path = [];
  while (stack.length) {
    const v = stack[stack.length - 1];
    if (next[v] < 256) stack.push(next[v]++);
    else path.push(stack.pop());
  }
  return Uint8Array.from(path.reverse());
}

// Deterministic bytes (xorshift32).
export function randomBytes(n, seed) {
  let s = seed >>> 0 || 1;
  const out = new Uint8Array(n);
  for (let i = 0; i < n; i++) {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    out[i] = s & 255;
  }
  return out;
}
