// The package against the definition (reference.js), with each kernel: the
// worked rows, every pair in every lane, lengths around vectors and the
// module's pieces, in place, splits into calls, overlaps, and the errors.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import * as zolva from "../index.js";
import { everyPair, randomBytes, ReferenceEncoder, referenceDecode } from "./reference.js";
import { kernels } from "./support.js";

const PIECE = 65536; // the module's buffer, src/exports.cpp

// A Uint8Array at `offset` into a larger buffer filled with 0xA5, so that a
// write past either end shows.
function guarded(n, offset = 16) {
  const whole = new Uint8Array(n + offset + 64).fill(0xa5);
  return { whole, view: whole.subarray(offset, offset + n), offset };
}
function assertGuards({ whole, view, offset }) {
  assert.ok(whole.subarray(0, offset).every((b) => b === 0xa5), "written before the output");
  assert.ok(whole.subarray(offset + view.length).every((b) => b === 0xa5), "written past the output");
}

// Encodes `input` in one call from `prev`, against the reference, output
// and counters; decodes the reference's output back.
function expectCodes(codec, input, prev) {
  const ref = new ReferenceEncoder(prev);
  const want = ref.encode(input);
  const enc = new codec.Encoder(prev);
  const out = guarded(input.length);
  assert.equal(enc.encode(input, out.view), out.view);
  assert.deepEqual(out.view, want);
  assertGuards(out);
  assert.deepEqual(
    [enc.prev, enc.onesIn, enc.onesOut, enc.bytes],
    [ref.prev, ref.onesIn, ref.onesOut, ref.bytes],
  );
  const dec = new codec.Decoder(prev);
  assert.deepEqual(dec.decode(want), input);
  assert.deepEqual([dec.prev, dec.bytes], [input.length ? input[input.length - 1] : prev, input.length]);
}

// prev, ch and the output byte, worked out by hand from the definition.
const workedRows = [
  [0, 0, 0x00], [0, 255, 0x01], [0, 1, 0x02], [0, 254, 0x04], [0, 2, 0x08], [65, 66, 0x02],
  [66, 65, 0x01], [255, 0, 0x02], [0, 127, 0xfe], [0, 129, 0xfd], [0, 128, 0xff], [10, 138, 0xff],
  [97, 32, 0x8b],
];

for (const [name, codec] of kernels) {
  describe(`the ${name} kernel`, () => {
    it("is the one loaded", () => assert.equal(codec.kernel, name));

    it("codes the worked rows, alone and inside vectors", () => {
      for (const [prev, ch, code] of workedRows) {
        const enc = new codec.Encoder(prev);
        assert.deepEqual([...enc.encode(Uint8Array.of(ch))], [code], `prev ${prev}, ch ${ch}`);
        assert.deepEqual([...new codec.Decoder(prev).decode(Uint8Array.of(code))], [ch]);
        // At lane 5 of a 16-byte vector: the pair sits at bytes 4 and 5.
        const input = new Uint8Array(40).fill(prev);
        input.fill(ch, 5);
        assert.equal(new codec.Encoder(prev).encode(input)[5], code);
      }
    });

    it("codes every pair in every lane", () => {
      const pairs = everyPair();
      for (let shift = 0; shift < 64; shift++) {
        const input = new Uint8Array(shift + pairs.length);
        input.set(randomBytes(shift, shift + 1));
        input.set(pairs, shift);
        expectCodes(codec, input, (shift * 37) & 255);
      }
    });

    it("codes small steps with one step of each size at every lane", () => {
      // Around one step of every size: steps from -16 to 15 (and their
      // halves' partners, 112 to 143), which the SIMD encode codes by two
      // rows; steps from -18 to 18, whose codes (the 37 bytes of at most
      // two one bits) the SIMD decode looks up in three.
      const r = randomBytes(4096, 3);
      for (const near of [r.map((x, i) => (i % 2 ? (x % 32) - 16 : 112 + (x % 32))), r.map((x) => (x % 37) - 18)])
        for (let big = 0; big < 256; big++)
          for (let lane = 0; lane < 16; lane += big % 4 === 0 ? 1 : 5) {
            const steps = near.subarray(0, 96).slice();
            steps[32 + lane] = big;
            const input = new Uint8Array(steps.length);
            let b = big;
            for (let i = 0; i < steps.length; i++) input[i] = b = (b + steps[i]) & 255;
            expectCodes(codec, input, big);
          }
    });

    it("codes every length around vectors and the module's pieces", () => {
      const lengths = [];
      for (let n = 0; n <= 300; n++) lengths.push(n);
      for (let n = 4064; n <= 4130; n++) lengths.push(n);
      for (const around of [PIECE, 2 * PIECE, 3 * PIECE + 17])
        for (let d = -17; d <= 17; d++) lengths.push(around + d);
      for (const n of lengths) expectCodes(codec, randomBytes(n, n + 7), (n * 11) & 255);
    });

    it("codes in place at every offset", () => {
      for (let offset = 0; offset < 64; offset++)
        for (const n of [1, 31 + offset, 200 + 3 * offset, 4096 - offset, PIECE + offset]) {
          const input = randomBytes(n, offset * 1000 + n);
          const ref = new ReferenceEncoder(offset);
          const want = ref.encode(input);
          const buf = guarded(n, offset);
          buf.view.set(input);
          const enc = new codec.Encoder(offset);
          enc.encode(buf.view, buf.view);
          assert.deepEqual(buf.view, want, `offset ${offset}, length ${n}`);
          assert.deepEqual([enc.onesIn, enc.onesOut], [ref.onesIn, ref.onesOut]);
          new codec.Decoder(offset).decode(buf.view, buf.view);
          assert.deepEqual(buf.view, input);
          assertGuards(buf);
        }
    });

    it("gives the bytes and counters of one call however a stream is split", () => {
      const smooth = Uint8Array.from({ length: 200000 }, (_, i) => 128 + ((i / 7) % 40) - 20 + (i % 3));
      const runs = Uint8Array.from({ length: 200000 }, (_, i) => (Math.floor(i / 97) % 3 === 0 ? 0x80 : i / 300));
      const cuts = randomBytes(4096, 99);
      for (const input of [randomBytes(200000, 5), smooth, runs]) {
        const ref = new ReferenceEncoder();
        const want = ref.encode(input);
        for (let round = 0; round < 4; round++) {
          const enc = new codec.Encoder();
          const dec = new codec.Decoder();
          const code = new Uint8Array(input.length);
          const back = new Uint8Array(input.length);
          for (let at = 0, c = round; at < input.length; c++) {
            // Mostly short pieces, now and then one across the module's pieces.
            const piece = cuts[c % 4096] % 8 === 0 ? cuts[(c + 1) % 4096] * 400 : cuts[c % 4096] % 70;
            const n = Math.min(piece, input.length - at);
            enc.encode(input.subarray(at, at + n), code.subarray(at, at + n));
            dec.decode(want.subarray(at, at + n), back.subarray(at, at + n));
            at += n;
          }
          assert.deepEqual(code, want);
          assert.deepEqual(back, input);
          assert.deepEqual([enc.prev, enc.onesIn, enc.onesOut, enc.bytes], [ref.prev, ref.onesIn, ref.onesOut, ref.bytes]);
          assert.equal(dec.prev, ref.prev);
        }
      }
    });

    it("codes overlapping arrays as if the input were copied first", () => {
      const n = 3 * PIECE + 100;
      for (const distance of [1, 15, 4096, PIECE + 3]) {
        for (const outputAbove of [false, true]) {
          const input = randomBytes(n, distance);
          const want = new ReferenceEncoder().encode(input);
          const whole = new Uint8Array(n + distance);
          const src = whole.subarray(outputAbove ? 0 : distance, (outputAbove ? 0 : distance) + n);
          const dst = whole.subarray(outputAbove ? distance : 0, (outputAbove ? distance : 0) + n);
          src.set(input);
          codec.encode(src, dst);
          assert.deepEqual(dst, want, `distance ${distance}, output ${outputAbove ? "above" : "below"}`);
          src.set(want);
          codec.decode(src, dst);
          assert.deepEqual(dst, input);
        }
      }
    });

    it("takes any TypedArray, DataView or ArrayBuffer as its bytes", () => {
      const bytes = randomBytes(64, 3);
      const want = new ReferenceEncoder().encode(bytes);
      for (const view of [
        new Uint16Array(bytes.buffer.slice(0)),
        new Float64Array(bytes.buffer.slice(0)),
        new DataView(bytes.buffer.slice(0)),
        bytes.buffer.slice(0),
        new SharedArrayBuffer(64),
        Buffer.from(bytes),
      ]) {
        if (view instanceof SharedArrayBuffer) new Uint8Array(view).set(bytes);
        const out = codec.encode(view);
        assert.ok(out instanceof Uint8Array);
        assert.deepEqual(new Uint8Array(out), want);
        // out of another type, written through.
        const into = new Uint32Array(16);
        assert.equal(codec.decode(out, into).buffer, into.buffer);
        assert.deepEqual(new Uint8Array(into.buffer), bytes);
      }
      assert.deepEqual(codec.encode(new Uint8Array(0)), new Uint8Array(0));
    });

    it("says what is wrong with wrong types, lengths and bytes", () => {
      const typeError = (fn, what) =>
        assert.throws(fn, { name: "TypeError", message: new RegExp(`^zolva: ${what} must be a Uint8Array.*, not `) });
      for (const bad of ["text", 12, null, undefined, [1, 2], { length: 2 }]) {
        typeError(() => codec.encode(bad), "data");
        typeError(() => codec.decode(bad), "data");
        typeError(() => new codec.Encoder().encode(bad), "data");
      }
      typeError(() => codec.encode(new Uint8Array(2), "out"), "out");
      assert.throws(() => codec.encode(new Uint8Array(3), new Uint8Array(2)), {
        name: "RangeError",
        message: "zolva: out has 2 bytes and the input 3: the output is exactly as long as the input",
      });
      assert.throws(() => codec.decode(new Uint8Array(3), new Uint16Array(2)), { name: "RangeError" });
      for (const prev of [-1, 256, 1.5, "1", null])
        assert.throws(() => new codec.Encoder(prev), { name: "RangeError", message: /^zolva: prev must be a byte/ });
      assert.throws(() => new codec.Decoder(300), { name: "RangeError" });
    });
  });
}

describe("loading", () => {
  it("takes the SIMD module where the engine validates it", () => {
    assert.equal(zolva.kernel, "simd128");
    assert.equal(zolva.version, JSON.parse(spawnSync("npm", ["pkg", "get", "version"], { encoding: "utf8" }).stdout));
  });

  it("takes the module without SIMD where the engine refuses SIMD", () => {
    // V8 without SSE4.1 has no WebAssembly SIMD: the SIMD module fails to validate.
    const index = fileURLToPath(new URL("../index.js", import.meta.url));
    const script = `const z = await import(${JSON.stringify(index)});
      const e = z.encode(Uint8Array.of(0, 255, 1));
      console.log(z.kernel, [...e].join(","), [...z.decode(e)].join(","));
      try { await z.load({ simd: true }); } catch (e) { console.log(e.message); }`;
    const run = spawnSync(process.execPath, ["--no-enable-sse4-1", "--input-type=module", "-e", script], {
      encoding: "utf8",
    });
    assert.equal(run.status, 0, run.stderr);
    assert.equal(run.stdout, "scalar 0,1,8 0,255,1\nzolva: this engine has no WebAssembly SIMD\n");
  });

  it("refuses a wrong option", async () => {
    await assert.rejects(zolva.load({ simd: "yes" }), { name: "TypeError" });
  });
});

describe("memory", () => {
  it("does not grow over many calls", () => {
    // The module's memory, caught as the codec instantiates it.
    const instantiate = WebAssembly.instantiate;
    let memory;
    WebAssembly.instantiate = async (...args) => {
      const result = await instantiate(...args);
      memory = result.instance.exports.memory;
      return result;
    };
    return zolva
      .load()
      .finally(() => (WebAssembly.instantiate = instantiate))
      .then((codec) => {
        const size = memory.buffer.byteLength;
        const big = randomBytes(5 << 20, 1);
        const out = new Uint8Array(big.length);
        for (let i = 0; i < 2000; i++) {
          const n = i % 100 === 0 ? big.length : (i * 7919) % 200000;
          const input = big.subarray(0, n);
          const enc = new codec.Encoder(i & 255);
          enc.encode(input, out.subarray(0, n));
          codec.decode(codec.encode(input));
          new codec.Decoder().decode(input, input.slice());
        }
        assert.equal(memory.buffer.byteLength, size);
        assert.ok(size <= 4 << 16, `the module has ${size} bytes of memory`);
      });
  });
});
