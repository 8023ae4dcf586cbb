// What several test files share: both kernels' instances of the codec, and
// what a missing prerequisite means (under CI=true a failure, elsewhere a
// skip with its reason).
import { load } from "../index.js";

// The SIMD kernel and the scalar one, each in an instance of its own module.
export const kernels = [
  ["simd128", await load({ simd: true })],
  ["scalar", await load({ simd: false })],
];

// A reason to skip when the environment variable `name` is unset, or null.
export function needEnv(name, what) {
  if (process.env[name]) return null;
  const reason = `${name} is unset: ${what}`;
  if (process.env.CI === "true") throw new Error(`missing under CI: ${reason}`);
  return reason;
}
