// A real browser: Debian's Chromium, headless, loads the package in a page
// served from 127.0.0.1, where zarrita reads the Python package's stores
// over HTTP, and reports back a checksum of each array.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { chromium, serve } from "./server.js";
import { makeStores, storesSkip } from "./support.js";

function fnv(bytes) {
  let h = 0x811c9dc5;
  for (const b of bytes) h = Math.imul(h ^ b, 0x01000193) >>> 0;
  return h.toString(16).padStart(8, "0");
}

const browserPath = process.env.ZOLVA_CHROMIUM || "/usr/bin/chromium";
let skip = storesSkip();
if (!skip && !existsSync(browserPath)) {
  skip = `no Chromium at ${browserPath} (Debian's chromium)`;
  if (process.env.CI === "true") throw new Error(`missing under CI: ${skip}`);
}

describe("in headless Chromium over HTTP", { skip }, () => {
  let stores, profile, http, browser;
  before(async () => {
    stores = await makeStores();
    profile = mkdtempSync(join(tmpdir(), "zolva-chromium-"));
    http = await serve({ "/store/": stores });
    browser = await chromium(profile);
  });
  after(async () => {
    await browser?.close();
    http?.server.close();
    rmSync(stores, { recursive: true, force: true });
    rmSync(profile, { recursive: true, force: true });
  });

  it("zarrita reads the stores exactly, through the SIMD kernel", async () => {
    const page = await browser.newPage();
    const failed = [];
    page.on("requestfailed", (r) => failed.push(r.url()));
    await page.goto(`${http.url}/test/browser.html`);
    await page.waitForFunction(() => window.result !== undefined, { timeout: 60000 });
    const result = await page.evaluate(() => window.result);
    // (zarrita asks for .zattrs, which these stores do not have.)
    assert.equal(result.error, undefined, `${result.error}; failed requests: ${failed.join(" ")}`);
    assert.equal(result.kernel, "simd128");
    assert.deepEqual(result.u2, { shape: [300, 1000], type: "Uint16Array", fnv: fnv(readFileSync(join(stores, "u2.bin"))) });
    assert.deepEqual(result.u2p, result.u2, "format 2, the byte planes inside the codec");
    assert.deepEqual(result.u1, { shape: [200, 300], type: "Uint8Array", fnv: fnv(readFileSync(join(stores, "u1.bin"))) });
    console.log(`${await browser.version()}: ${JSON.stringify(result)}`);
  });
});
