// The bench's measurements, the same in Node and in a page: the package
// with each kernel (the copies into and out of the module's memory
// included, as a caller's arrays need them), plain JavaScript loops of the
// same transform written for speed, byte by byte and four bytes a word
// (through tables of one byte and of two), and TypedArray.prototype.set, a
// copy of the same bytes. Rounds are
// interleaved, every variant once per round, so that a busy machine slows
// all alike; the figures are medians over the rounds, in ns per byte.

// The tables of the transform from its definition: enc[(ch - prev) & 255]
// is the output byte, prev + step[byte] the decoded one.
function ones(b) {
  let n = 0;
  for (; b; b >>= 1) n += b & 1;
  return n;
}
const v1 = [...Array(256).keys()].sort((a, b) => ones(a) - ones(b));
const ENC = new Uint8Array(256);
const STEP = new Uint8Array(256);
for (let d = 0; d < 256; d++) {
  const s = d < 128 ? d : d - 256; // the circular difference as a signed byte
  const index = s >= 0 ? 2 * s : -2 * s - 1;
  ENC[d] = v1[index];
  STEP[v1[index]] = d;
}

// Output only, no counts: the loops get the easier job.
function encodeBytes(src, dst) {
  let prev = 0;
  for (let i = 0; i < src.length; i++) {
    const ch = src[i];
    dst[i] = ENC[(ch - prev) & 255];
    prev = ch;
  }
}
function decodeBytes(src, dst) {
  let p = 0;
  for (let i = 0; i < src.length; i++) {
    p = (p + STEP[src[i]]) & 255;
    dst[i] = p;
  }
}
// Four bytes a word (little-endian lanes), for lengths of whole words.
const words = (a) => new Uint32Array(a.buffer, a.byteOffset, a.length >>> 2);
function encodeWords(src, dst) {
  const s = words(src);
  const d = words(dst);
  let prev = 0;
  for (let w = 0; w < s.length; w++) {
    const x = s[w];
    const p = (x << 8) | prev;
    d[w] =
      ENC[(x - p) & 255] |
      (ENC[((x >>> 8) - (p >>> 8)) & 255] << 8) |
      (ENC[((x >>> 16) - (p >>> 16)) & 255] << 16) |
      (ENC[((x >>> 24) - (p >>> 24)) & 255] << 24);
    prev = x >>> 24;
  }
}
function decodeWords(src, dst) {
  const s = words(src);
  const d = words(dst);
  let p = 0;
  for (let w = 0; w < s.length; w++) {
    const x = s[w];
    const a = (p + STEP[x & 255]) & 255;
    const b = (a + STEP[(x >>> 8) & 255]) & 255;
    const c = (b + STEP[(x >>> 16) & 255]) & 255;
    p = (c + STEP[x >>> 24]) & 255;
    d[w] = a | (b << 8) | (c << 16) | (p << 24);
  }
}

// Four bytes a word through tables of two bytes (65536 entries): the
// bytewise differences of a word at once (without borrows from one byte
// into the next), then two lookups for encode; for decode each entry holds
// the step of its first byte and the sum of both steps.
const ENC2 = new Uint16Array(65536);
const STEP2 = new Uint16Array(65536);
for (let i = 0; i < 65536; i++) {
  ENC2[i] = ENC[i & 255] | (ENC[i >>> 8] << 8);
  const s = STEP[i & 255];
  STEP2[i] = s | (((s + STEP[i >>> 8]) & 255) << 8);
}
function encodePairs(src, dst) {
  const s = words(src);
  const d = words(dst);
  let prev = 0;
  for (let w = 0; w < s.length; w++) {
    const x = s[w];
    const p = (x << 8) | prev;
    const diff = ((x | 0x80808080) - (p & 0x7f7f7f7f)) ^ ((x ^ ~p) & 0x80808080);
    d[w] = ENC2[diff & 0xffff] | (ENC2[diff >>> 16] << 16);
    prev = x >>> 24;
  }
}
function decodePairs(src, dst) {
  const s = words(src);
  const d = words(dst);
  let p = 0;
  for (let w = 0; w < s.length; w++) {
    const x = s[w];
    const lo = STEP2[x & 0xffff];
    const hi = STEP2[x >>> 16];
    const b = (p + (lo >>> 8)) & 255;
    const q = (b + (hi >>> 8)) & 255;
    d[w] = ((p + lo) & 255) | (b << 8) | (((b + hi) & 255) << 16) | (q << 24);
    p = q;
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

// Smooth bytes with noise, as the transform's inputs are.
function input(n) {
  const a = new Uint8Array(n);
  let s = 12345;
  for (let i = 0; i < n; i++) {
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    a[i] = (128 + 60 * Math.sin(i / 50) + (s >>> 29)) & 255;
  }
  return a;
}

// codecs: {simd128, scalar} instances of the package; now(): ms.
export function run({ codecs, sizes, rounds, now, minMs = 20 }) {
  const results = [];
  for (const n of sizes) {
    const src = input(n);
    const coded = codecs.simd128.encode(src);
    const dst = new Uint8Array(n);
    const variants = {
      "copy (set)": () => dst.set(src),
      "encode simd128": () => codecs.simd128.encode(src, dst),
      "encode scalar wasm": () => codecs.scalar.encode(src, dst),
      "encode JS bytes": () => encodeBytes(src, dst),
      "encode JS words": () => encodeWords(src, dst),
      "encode JS words, 2-byte table": () => encodePairs(src, dst),
      "decode simd128": () => codecs.simd128.decode(coded, dst),
      "decode scalar wasm": () => codecs.scalar.decode(coded, dst),
      "decode JS bytes": () => decodeBytes(coded, dst),
      "decode JS words": () => decodeWords(coded, dst),
      "decode JS words, 2-byte table": () => decodePairs(coded, dst),
    };
    // Every variant gives the package's bytes.
    for (const [name, fn] of Object.entries(variants)) {
      if (name.startsWith("copy")) continue;
      dst.fill(0);
      fn();
      const want = name.startsWith("encode") ? coded : src;
      for (let i = 0; i < n; i++)
        if (dst[i] !== want[i]) throw new Error(`${name} differs at byte ${i} of ${n}`);
    }
    // Repetitions per timing: enough for minMs on the slowest variant.
    const reps = {};
    for (const [name, fn] of Object.entries(variants)) {
      let k = 1;
      for (;;) {
        const t = now();
        for (let r = 0; r < k; r++) fn();
        if (now() - t >= minMs / 4 || k >= 1 << 20) break;
        k *= 2;
      }
      reps[name] = k * 4;
    }
    const times = Object.fromEntries(Object.keys(variants).map((k) => [k, []]));
    for (let round = 0; round < rounds; round++)
      for (const [name, fn] of Object.entries(variants)) {
        const k = reps[name];
        const t = now();
        for (let r = 0; r < k; r++) fn();
        times[name].push(((now() - t) * 1e6) / (k * n));
      }
    results.push({ n, ns: Object.fromEntries(Object.entries(times).map(([k, v]) => [k, median(v)])) });
  }
  return results;
}

// The table: ns per byte, and the ratio to the copy's time in brackets.
export function table(results) {
  const label = (n) => (n >= 1 << 20 ? `${n >> 20} MiB` : `${n >> 10} KiB`);
  const names = Object.keys(results[0].ns);
  const lines = [`| ns/byte (x copy) | ${results.map((r) => label(r.n)).join(" | ")} |`, `|---|${results.map(() => "---|").join("")}`];
  for (const name of names)
    lines.push(
      `| ${name} | ${results.map((r) => `${r.ns[name].toFixed(3)} (${(r.ns[name] / r.ns["copy (set)"]).toFixed(1)})`).join(" | ")} |`,
    );
  return lines.join("\n");
}

// What the issue's targets ask of one size: the SIMD kernel against the
// copy, the fastest JavaScript loop and the scalar kernel.
export function ratios(result) {
  const ns = result.ns;
  const out = {};
  for (const op of ["encode", "decode"]) {
    const js = Math.min(...Object.keys(ns).filter((k) => k.startsWith(`${op} JS`)).map((k) => ns[k]));
    out[op] = {
      "x copy": ns[`${op} simd128`] / ns["copy (set)"],
      "JS loop / simd128": js / ns[`${op} simd128`],
      "scalar / simd128": ns[`${op} scalar wasm`] / ns[`${op} simd128`],
    };
  }
  return out;
}
