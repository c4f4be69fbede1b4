import fs from "node:fs/promises";
import http from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";

const MIME: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".mp4": "video/mp4",
  ".woff": "font/woff",
  ".woff2": "font/woff2",
  ".ttf": "font/ttf",
  ".wasm": "application/wasm",
};

/**
 * Serves the built interface the way the shell's asset protocol does (the same fallback chain,
 * byte ranges for the startup clips), so browser tests meet the page as the shell delivers it.
 */
export async function serveStatic(root: string, port = 0, host = "127.0.0.1") {
  const base = path.resolve(root);
  const lookup = async (requested: string): Promise<string | undefined> => {
    for (const candidate of [requested, `${requested}.html`, `${requested}/index.html`, "/index.html"]) {
      const file = path.join(base, path.normalize(candidate));
      if (!file.startsWith(base + path.sep)) continue;
      try {
        if ((await fs.stat(file)).isFile()) return file;
      } catch {
        // next candidate
      }
    }
    return undefined;
  };

  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url ?? "/", "http://static.invalid");
    const file = await lookup(decodeURIComponent(url.pathname));
    if (!file) {
      res.writeHead(404).end();
      return;
    }
    const bytes = await fs.readFile(file);
    const type = MIME[path.extname(file).toLowerCase()] ?? "application/octet-stream";
    const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range ?? "");
    if (range && (range[1] || range[2])) {
      let start = range[1] ? Number(range[1]) : Math.max(0, bytes.length - Number(range[2]));
      let end = range[1] && range[2] ? Number(range[2]) : bytes.length - 1;
      end = Math.min(end, bytes.length - 1);
      if (start > end) {
        res.writeHead(416, { "content-range": `bytes */${bytes.length}` }).end();
        return;
      }
      start = Math.max(0, start);
      res.writeHead(206, {
        "content-type": type,
        "accept-ranges": "bytes",
        "content-range": `bytes ${start}-${end}/${bytes.length}`,
        "content-length": String(end - start + 1),
      });
      res.end(bytes.subarray(start, end + 1));
      return;
    }
    res.writeHead(200, { "content-type": type, "accept-ranges": "bytes", "content-length": String(bytes.length) });
    res.end(bytes);
  });
  await new Promise<void>((resolve) => server.listen(port, host, resolve));
  return {
    url: `http://${host}:${(server.address() as AddressInfo).port}`,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
