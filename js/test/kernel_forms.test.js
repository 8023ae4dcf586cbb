// The SIMD128 kernel over tables other than the rank order's (the test
// module of test/src/kernel_forms.cpp, built by the wasm preset): tables
// that do not fold steer it onto its 16-row lookups, which the package's
// own tables never take. Held against the definition with each table's v1.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import { deltaIndex, everyPair, ones, randomBytes, v2 as rankV2 } from "./reference.js";

const path =
  process.env.ZOLVA_WASM_TESTS ||
  fileURLToPath(new URL("../../build/wasm/bin/zolva-kernel-forms.wasm", import.meta.url));
const missing = existsSync(path) ? false : `no test module at ${path}: build it with cmake --workflow --preset wasm`;
if (missing && process.env.CI === "true") throw new Error(`missing under CI: ${missing}`);

// A set of tables from v2 (byte to rank), and whether v1[255 - r] == ~v1[r].
function tableSet(name, v2) {
  const v1 = new Array(256);
  v2.forEach((r, b) => (v1[r] = b));
  const folds = v1.every((b, r) => v1[255 - r] === (~b & 255));
  return { name, v1, v2, folds };
}
function swapped(v2, ...pairs) {
  const out = [...v2];
  for (const [a, b] of pairs) [out[a], out[b]] = [out[b], out[a]];
  return out;
}
function shuffled(seed) {
  const v2 = [...Array(256).keys()];
  const r = randomBytes(512, seed);
  for (let i = 255; i > 0; i--) {
    const j = ((r[2 * i] << 8) | r[2 * i + 1]) % (i + 1);
    [v2[i], v2[j]] = [v2[j], v2[i]];
  }
  return v2;
}
const sets = [
  tableSet("identity", [...Array(256).keys()]),
  // Two bytes of one class traded: their complements keep their ranks, so
  // the tables no longer fold.
  tableSet("rank, two swapped", swapped(rankV2, [0x35, 0x36])),
  // Their complements traded too: the fold holds again.
  tableSet("rank, two pairs swapped", swapped(rankV2, [0x35, 0x36], [0xca, 0xc9])),
  tableSet("random", shuffled(12)),
];

describe("the SIMD128 kernel over other tables", { skip: missing }, () => {
  const x = missing ? null : new WebAssembly.Instance(new WebAssembly.Module(readFileSync(path)), {}).exports;
  if (x) x._initialize();
  const view = (p, n) => new Uint8Array(x.memory.buffer, p, n);

  function reference(v1, input, prev) {
    const out = new Uint8Array(input.length);
    let onesIn = 0, onesOut = 0;
    for (let i = 0; i < input.length; i++) {
      out[i] = v1[deltaIndex(prev, input[i])];
      onesIn += ones(input[i]);
      onesOut += ones(out[i]);
      prev = input[i];
    }
    return { out, onesIn, onesOut, prev };
  }

  // Encodes against the reference, then decodes the reference's output
  // back (the code is a bijection), apart and in place.
  function expectCodes(v1, input, prev, inPlace, what) {
    const n = input.length;
    const want = reference(v1, input, prev);
    view(x.zolva_test_in(), n).set(input);
    const last = x.zolva_test_encode(prev, n, inPlace);
    const out = view(inPlace ? x.zolva_test_in() : x.zolva_test_out(), n);
    assert.deepEqual(out, want.out, what);
    assert.deepEqual([last, x.zolva_test_ones_in(), x.zolva_test_ones_out()], [n ? want.prev : prev, want.onesIn, want.onesOut], what);
    view(x.zolva_test_in(), n).set(want.out);
    const decodedLast = x.zolva_test_decode(prev, n, inPlace);
    assert.deepEqual(view(inPlace ? x.zolva_test_in() : x.zolva_test_out(), n), input, what);
    assert.equal(decodedLast, n ? input[n - 1] : prev, what);
  }

  for (const s of sets)
    it(`codes every pair in every lane, and every length, over ${s.name} (${s.folds ? "" : "no "}fold)`, () => {
      const ranks = new Int32Array(x.memory.buffer, x.zolva_test_ranks(), 512);
      ranks.set(s.v1);
      ranks.set(s.v2, 256);
      assert.equal(x.zolva_test_tables(), s.folds ? 1 : 0, "the module's fold against the definition's");
      const pairs = everyPair();
      for (let shift = 0; shift < 32; shift++) {
        const input = new Uint8Array(shift + pairs.length);
        input.set(randomBytes(shift, shift + 1));
        input.set(pairs, shift);
        expectCodes(s.v1, input, (shift * 37) & 255, shift % 2, `shift ${shift}`);
      }
      for (let n = 0; n <= 200; n++) expectCodes(s.v1, randomBytes(n, n + 3), (n * 11) & 255, n % 2, `length ${n}`);
    });
});
