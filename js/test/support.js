// What several test files share: both kernels' instances of the codec, and
// what a missing prerequisite means (under CI=true a failure, elsewhere a
// skip with its reason).
import { load } from "../index.js";

// The SIMD kernel and the scalar one, each in an instance of its own module.
export const kernels = [
  ["simd128", await load({ simd: true })],
  ["scalar", await load({ simd: false })],
];

// A reason to skip when the environment variable `name` is unset, or false.
export function needEnv(name, what) {
  if (process.env[name]) return false;
  const reason = `${name} is unset: ${what}`;
  if (process.env.CI === "true") throw new Error(`missing under CI: ${reason}`);
  return reason;
}

// The Zarr stores of make_stores.py, written by the Python package into a
// new directory: its path. ZOLVA_PYTHONPATH is the build's python/ folder.
export async function makeStores() {
  const { spawnSync } = await import("node:child_process");
  const { mkdtempSync } = await import("node:fs");
  const { tmpdir } = await import("node:os");
  const { join } = await import("node:path");
  const { fileURLToPath } = await import("node:url");
  const dir = mkdtempSync(join(tmpdir(), "zolva-stores-"));
  const script = fileURLToPath(new URL("make_stores.py", import.meta.url));
  const run = spawnSync(process.env.ZOLVA_PYTHON || "/usr/bin/python3", [script, dir], {
    encoding: "utf8",
    env: { ...process.env, PYTHONPATH: process.env.ZOLVA_PYTHONPATH, PYTHONDONTWRITEBYTECODE: "1" },
  });
  if (run.status !== 0) throw new Error(`make_stores.py failed: ${run.stderr}`);
  return dir;
}
export const storesSkip = () =>
  needEnv("ZOLVA_PYTHONPATH", "the directory of the built Python module, which writes the Zarr stores");
