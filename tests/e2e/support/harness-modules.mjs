// A test-only page of ../web/<name>/ built from web/src's modules (see build-page.mjs) and served
// from a loopback server that lets any origin load it, so the shell's own page can import the
// interface's real modules from there.
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { buildPage } from "./build-page.mjs";

const TYPES = { ".js": "text/javascript", ".css": "text/css", ".html": "text/html" };

/** Resolves with the URL of the page's entry module, `asset` for another built file by its name, and close. */
export async function serveHarnessModules(name) {
  const { dir } = await buildPage(
    fileURLToPath(new URL(`../web/${name}/`, import.meta.url)),
    mkdtempSync(path.join(tmpdir(), `vask-${name}-`)),
  );
  const server = http.createServer((req, res) => {
    const file = path.join(dir, path.normalize(new URL(req.url, "http://x").pathname));
    try {
      const body = readFileSync(file);
      res.writeHead(200, {
        "content-type": TYPES[path.extname(file)] ?? "application/octet-stream",
        "access-control-allow-origin": "*",
      });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const built = readdirSync(path.join(dir, "assets"));
  /** The URL of the built asset whose file name matches `pattern`. */
  const asset = (pattern) => `http://127.0.0.1:${server.address().port}/assets/${built.find((f) => pattern.test(f))}`;
  return {
    entry: asset(/^index-.*\.js$/),
    asset,
    close() {
      server.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
