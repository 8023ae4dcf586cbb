// The zolva transform in WebAssembly, for Node and for browsers, without a
// bundler: the module's bytes come from beside this file (read from the
// file system where this file is a file: URL, fetched otherwise).
//
// Two modules are shipped: one with the SIMD128 kernel and one without
// SIMD. An engine without SIMD refuses the first when validating it, and
// then runs the second; both give the same bytes. Each coder codes the
// caller's bytes a piece at a time through one buffer inside its module,
// whose memory therefore never grows.

import { bytesOf, describe, outputFor, PREFIX } from "./bytes.js";

function checkPrev(prev) {
  if (!Number.isInteger(prev) || prev < 0 || prev > 255)
    throw new RangeError(`${PREFIX}prev must be a byte, an integer from 0 to 255, not ${String(prev)}`);
  return prev;
}

// The package's API over one instance of a module.
function api(instance) {
  const x = instance.exports;
  if (typeof x._initialize === "function") x._initialize();
  const piece = x.zolva_js_piece();
  const at = x.zolva_js_buffer();
  let view = new Uint8Array(x.memory.buffer, at, piece);
  // A view of memory that grew has length 0; this memory never grows, but
  // a stale view would code nothing.
  const buffer = () => (view.byteLength !== 0 ? view : (view = new Uint8Array(x.memory.buffer, at, piece)));
  const text = (p) => {
    const m = new Uint8Array(x.memory.buffer);
    let e = p;
    while (m[e] !== 0) e++;
    return new TextDecoder().decode(m.subarray(p, e));
  };

  // Codes src into dst (same length) from prev, piece by piece through the
  // module's buffer: decodes where counts is null, else encodes, adding the
  // one bits to counts where it is an object (not where it is false).
  // Returns the last input byte (encode) or decoded byte (decode). The
  // output and counts are those of the input as it was, however the two
  // overlap: an output above its input within one buffer would overwrite
  // input still to be read, so that input is copied first.
  function code(src, dst, prev, counts) {
    const n = src.length;
    if (
      dst.buffer === src.buffer &&
      dst.byteOffset > src.byteOffset &&
      dst.byteOffset < src.byteOffset + n
    )
      src = src.slice();
    const b = buffer();
    for (let i = 0; i < n; i += piece) {
      const m = n - i < piece ? n - i : piece;
      b.set(m === n ? src : src.subarray(i, i + m));
      if (counts === null) {
        prev = x.zolva_js_decode(prev, m);
      } else {
        prev = x.zolva_js_encode(prev, m);
        if (counts) {
          counts.onesIn += x.zolva_js_ones_in();
          counts.onesOut += x.zolva_js_ones_out();
        }
      }
      dst.set(m === piece ? b : b.subarray(0, m), i);
    }
    return prev;
  }

  // A stream's encoder: each call codes its first byte against the last
  // byte of the call before (against `prev` first, 0 unless given), so any
  // split of a stream into calls gives the bytes of one call.
  class Encoder {
    #prev;
    #counts = { onesIn: 0, onesOut: 0 };
    #bytes = 0;
    constructor(prev = 0) {
      this.#prev = checkPrev(prev);
    }
    encode(data, out) {
      const src = bytesOf(data, "data");
      const dst = outputFor(src, out);
      this.#prev = code(src, dst, this.#prev, this.#counts);
      this.#bytes += src.length;
      return dst;
    }
    // The byte that the next one is coded against.
    get prev() {
      return this.#prev;
    }
    get onesIn() {
      return this.#counts.onesIn;
    }
    get onesOut() {
      return this.#counts.onesOut;
    }
    get bytes() {
      return this.#bytes;
    }
  }

  class Decoder {
    #prev;
    #bytes = 0;
    constructor(prev = 0) {
      this.#prev = checkPrev(prev);
    }
    decode(data, out) {
      const src = bytesOf(data, "data");
      const dst = outputFor(src, out);
      this.#prev = code(src, dst, this.#prev, null);
      this.#bytes += src.length;
      return dst;
    }
    get prev() {
      return this.#prev;
    }
    get bytes() {
      return this.#bytes;
    }
  }

  // One stream each, its first byte against 0.
  function encode(data, out) {
    const src = bytesOf(data, "data");
    const dst = outputFor(src, out);
    code(src, dst, 0, false);
    return dst;
  }
  function decode(data, out) {
    const src = bytesOf(data, "data");
    const dst = outputFor(src, out);
    code(src, dst, 0, null);
    return dst;
  }

  return Object.freeze({
    encode,
    decode,
    Encoder,
    Decoder,
    kernel: text(x.zolva_js_kernel()),
    version: text(x.zolva_js_version()),
  });
}

async function moduleBytes(name) {
  const url = new URL(`./wasm/${name}.wasm`, import.meta.url);
  if (url.protocol === "file:") {
    const { readFile } = await import("node:fs/promises");
    try {
      return new Uint8Array(await readFile(url));
    } catch (e) {
      // A checkout of the sources holds no modules until they are built.
      if (e.code === "ENOENT") throw new Error(`${PREFIX}no module at ${url.pathname}: build it with npm run build`);
      throw e;
    }
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${PREFIX}cannot fetch ${url}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

// A new instance of the codec: with simd undefined, the SIMD module where
// this engine validates it, else the one without SIMD; true requires the
// SIMD module, false takes the other.
export async function load({ simd } = {}) {
  if (simd !== undefined && typeof simd !== "boolean")
    throw new TypeError(`${PREFIX}simd must be true, false or undefined, not ${describe(simd)}`);
  let bytes = null;
  if (simd !== false) {
    bytes = await moduleBytes("zolva-simd128");
    if (!WebAssembly.validate(bytes)) {
      if (simd === true) throw new Error(`${PREFIX}this engine has no WebAssembly SIMD`);
      bytes = null;
    }
  }
  if (bytes === null) bytes = await moduleBytes("zolva-scalar");
  const { instance } = await WebAssembly.instantiate(bytes, {});
  return api(instance);
}

const codec = await load();
export const { encode, decode, Encoder, Decoder, kernel, version } = codec;
