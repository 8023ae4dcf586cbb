// A static HTTP server on 127.0.0.1 for the browser test and the bench
// page: the package's folder at /, so that a page imports /index.js and
// the packages under /node_modules, and any other folders at the prefixes
// given. Files only; nothing outside the folders is served.
import { createReadStream, statSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".json": "application/json",
  ".wasm": "application/wasm",
};

// mounts: {"/store/": dir, ...}; the package's folder serves the rest.
export async function serve(mounts = {}) {
  const root = fileURLToPath(new URL("..", import.meta.url));
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
    const prefix = Object.keys(mounts).find((p) => path.startsWith(p));
    const base = resolve(prefix ? mounts[prefix] : root);
    const file = resolve(join(base, prefix ? path.slice(prefix.length) : path));
    let stat = null;
    if (file === base || file.startsWith(base + sep)) {
      try {
        stat = statSync(file);
      } catch {}
    }
    if (stat === null || !stat.isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      "Content-Type": types[extname(file)] ?? "application/octet-stream",
      "Content-Length": stat.size,
      "Cache-Control": "no-store",
      // Cross-origin isolated, so that performance.now() is not rounded to
      // 0.1 ms.
      "Cross-Origin-Opener-Policy": "same-origin",
      "Cross-Origin-Embedder-Policy": "require-corp",
    });
    createReadStream(file).pipe(response);
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return { server, url: `http://127.0.0.1:${server.address().port}` };
}

// Chromium from Debian (ZOLVA_CHROMIUM, else /usr/bin/chromium), headless,
// driven by puppeteer-core over a pipe, in a fresh profile, without any
// traffic of its own.
export async function chromium(profile) {
  const { default: puppeteer } = await import("puppeteer-core");
  const args = [
    "--headless",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    // Nothing else of its own either: no reports, checks or downloads.
    "--disable-breakpad",
    "--disable-client-side-phishing-detection",
    "--disable-default-apps",
    "--disable-domain-reliability",
    "--disable-features=AutofillServerCommunication,MediaRouter,OptimizationHints,Translate",
    "--metrics-recording-only",
    "--no-default-browser-check",
    "--safebrowsing-disable-auto-update",
    `--user-data-dir=${profile}`,
  ];
  // Its sandbox refuses to start as root.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  return puppeteer.launch({
    executablePath: process.env.ZOLVA_CHROMIUM || "/usr/bin/chromium",
    ignoreDefaultArgs: true,
    pipe: true,
    args,
  });
}
