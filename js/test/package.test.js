// The package as npm packs it: exactly its files, and once installed
// elsewhere (without the network) it codes from its own .wasm with the
// SIMD128 kernel.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, it } from "node:test";
import { fileURLToPath } from "node:url";

const here = fileURLToPath(new URL("..", import.meta.url));
const dir = mkdtempSync(join(tmpdir(), "zolva-pack-"));
after(() => rmSync(dir, { recursive: true, force: true }));

function run(command, args, cwd) {
  const r = spawnSync(command, args, { cwd, encoding: "utf8" });
  assert.equal(r.status, 0, `${command} ${args.join(" ")}: ${r.stdout}${r.stderr}`);
  return r.stdout;
}

let tarball;
it("packs exactly the package's files", () => {
  run("npm", ["pack", "--pack-destination", dir], here);
  tarball = join(dir, readdirSync(dir).find((f) => f.endsWith(".tgz")));
  const files = run("tar", ["-tzf", tarball], dir).split("\n").filter(Boolean).sort();
  const want = [
    "LICENSE", "README.md", "bytes.js", "index.d.ts", "index.js", "numcodecs.d.ts", "numcodecs.js",
    "package.json", "wasm/zolva-scalar.wasm", "wasm/zolva-simd128.wasm",
  ].map((f) => `package/${f}`);
  assert.deepEqual(files, want);
});

it("codes from its own module once installed elsewhere, offline", () => {
  const project = join(dir, "project");
  mkdirSync(project);
  writeFileSync(join(project, "package.json"), '{"private": true}\n');
  run("npm", ["install", "--offline", "--no-audit", "--no-fund", tarball], project);
  const out = run(
    process.execPath,
    ["--input-type=module", "-e", 'import { encode, kernel } from "zolva"; console.log(encode(Uint8Array.of(0, 255, 1)).join(), kernel)'],
    project,
  );
  // 0 against 0, 255 one step down, 1 two steps up: ranks 0, 1 and 4.
  assert.equal(out.trim(), "0,1,8 simd128");
});
