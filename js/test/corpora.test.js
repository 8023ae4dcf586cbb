// The package's encode of every test file equals the native tool's output
// byte for byte, with each kernel, and its counters give the tool's
// statistics line; decode gives the file back. ZOLVA_BIN names the tool.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { copyFileSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import { kernels, needEnv } from "./support.js";

const root = fileURLToPath(new URL("../..", import.meta.url));
const skip = needEnv("ZOLVA_BIN", "the native tool, whose output the package must equal");

function filesUnder(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? filesUnder(path) : [path];
  });
}
const corpora = [
  ...filesUnder(join(root, "tests/fuzz/corpus")),
  ...filesUnder(join(root, "tests/python/fixture")),
  join(root, "README.md"),
];

describe("the test corpora", { skip }, () => {
  const work = mkdtempSync(join(tmpdir(), "zolva-corpora-"));
  after(() => rmSync(work, { recursive: true, force: true }));

  it("are the tool's output with both kernels", () => {
    assert.ok(corpora.length > 20, `only ${corpora.length} files`);
    for (const [i, file] of corpora.entries()) {
      const copy = join(work, `f${i}`);
      copyFileSync(file, copy);
      const run = spawnSync(process.env.ZOLVA_BIN, ["c", copy], { encoding: "utf8" });
      assert.equal(run.status, 0, `${file}: ${run.stderr}`);
      const tool = readFileSync(`${copy}.vlx`);
      const stats = run.stdout.trim().split("\n").pop();
      const input = readFileSync(file);
      for (const [name, codec] of kernels) {
        const enc = new codec.Encoder();
        const out = enc.encode(input);
        assert.ok(Buffer.from(out.buffer, out.byteOffset, out.length).equals(tool), `${file}, ${name}`);
        // (The tool's shares of an empty file are 0 / 0, printed as -nan.)
        const share = (ones) => (ones / (8 * input.length)).toFixed(4);
        if (input.length) assert.equal(`${share(enc.onesIn)}\t${share(enc.onesOut)}`, stats, `${file}, ${name}`);
        assert.ok(Buffer.from(codec.decode(tool)).equals(input), `${file}, ${name}: decode`);
      }
    }
  });
});
