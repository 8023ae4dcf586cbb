#!/usr/bin/env node
// The package's speed in Node and, with --chromium, in the same page in
// headless Chromium (Debian's): see core.js for what is measured. Pin it
// to one CPU for figures (taskset -c N); Chromium inherits the pinning.
//
//   node bench/bench.js [--chromium] [--rounds N] [--sizes 4096,1048576,...] [--min-ms MS]
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { parseArgs } from "node:util";

import { load } from "../index.js";
import { ratios, run, table } from "./core.js";

const { values } = parseArgs({
  options: {
    chromium: { type: "boolean", default: false },
    rounds: { type: "string", default: "21" },
    sizes: { type: "string", default: `${4 << 10},${1 << 20},${64 << 20}` },
    "min-ms": { type: "string", default: "20" },
  },
});
const sizes = values.sizes.split(",").map(Number);
const rounds = Number(values.rounds);
const minMs = Number(values["min-ms"]);

function report(where, results) {
  console.log(`\n${where}, medians of ${rounds} interleaved rounds\n\n${table(results)}`);
  for (const r of results) {
    const parts = Object.entries(ratios(r)).map(
      ([op, x]) => `${op} ${Object.entries(x).map(([k, v]) => `${k} ${v.toFixed(2)}`).join(", ")}`,
    );
    console.log(`${r.n} bytes: ${parts.join("; ")}`);
  }
}

const codecs = { simd128: await load({ simd: true }), scalar: await load({ simd: false }) };
const { performance } = await import("node:perf_hooks");
report(`Node ${process.version}`, run({ codecs, sizes, rounds, minMs, now: () => performance.now() }));

// Each kernel alone: the module's own buffer coded in place, no copies
// but one: the buffer's input set again before each call (the SIMD encode
// is faster on smooth input, which coding in place would not leave there),
// and the time of that copy taken off.
{
  const { readFile } = await import("node:fs/promises");
  const line = [];
  for (const name of ["simd128", "scalar"]) {
    const bytes = await readFile(new URL(`../wasm/zolva-${name}.wasm`, import.meta.url));
    const x = (await WebAssembly.instantiate(bytes, {})).instance.exports;
    x._initialize();
    const n = x.zolva_js_piece();
    const buffer = new Uint8Array(x.memory.buffer, x.zolva_js_buffer(), n);
    for (let i = 0; i < n; i++) buffer[i] = (128 + 60 * Math.sin(i / 50) + (i % 5)) & 255;
    const plain = buffer.slice();
    x.zolva_js_encode(0, n);
    const coded = buffer.slice();
    const ops = [
      ["copy", () => buffer.set(plain)],
      ["encode", () => (buffer.set(plain), x.zolva_js_encode(0, n))],
      ["decode", () => (buffer.set(coded), x.zolva_js_decode(0, n))],
    ];
    const times = Object.fromEntries(ops.map(([op]) => [op, []]));
    for (let r = 0; r < rounds; r++)
      for (const [op, fn] of ops) {
        const t = performance.now();
        for (let k = 0; k < 64; k++) fn();
        times[op].push(((performance.now() - t) * 1e6) / (64 * n));
      }
    const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
    for (const op of ["encode", "decode"])
      line.push(`${op} ${name} ${(median(times[op]) - median(times.copy)).toFixed(3)}`);
  }
  console.log(`\nThe kernels alone on the module's buffer of 64 KiB, ns/byte: ${line.join(", ")}`);
}

if (values.chromium) {
  const { chromium, serve } = await import("../test/server.js");
  const profile = mkdtempSync(join(tmpdir(), "zolva-bench-"));
  const http = await serve();
  const browser = await chromium(profile);
  try {
    const page = await browser.newPage();
    await page.goto(`${http.url}/bench/bench.html?sizes=${sizes}&rounds=${rounds}&minms=${minMs}`);
    await page.waitForFunction(() => window.result !== undefined, { timeout: 0, polling: 1000 });
    const result = await page.evaluate(() => window.result);
    if (result.error) throw new Error(result.error);
    report(await browser.version(), result);
  } finally {
    await browser.close();
    http.server.close();
    rmSync(profile, { recursive: true, force: true });
  }
}
