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
