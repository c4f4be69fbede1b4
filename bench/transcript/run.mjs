// make bench: the transcript's streaming figure. A bench page built from web/src by the interface's
// Vite into a temporary folder runs in Chromium (playwright-core): replies of 20,000 and 80,000
// characters are fed to the incremental renderer in 5-character appends, one render into the page per
// append, each against one full parse-and-render of its final text. Median of 3 interleaved rounds.
// Re-lexing the whole reply per append would make the 80,000 ratio about four times the 20,000 one;
// rendering only the last block keeps them close.
// Usage: node bench/transcript/run.mjs [report file to append to]
import { appendFileSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { buildPage } from "../../tests/e2e/support/build-page.mjs";
import { median } from "../support/stats.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../..");
const SIZES = [20_000, 80_000];
const STEP = 5;
const ROUNDS = 3;

const out = mkdtempSync(path.join(tmpdir(), "vask-bench-transcript-"));
const profile = mkdtempSync(path.join(tmpdir(), "vask-bench-chromium-"));
let server;
let context;
try {
  await buildPage(path.join(here, "page"), out);
  const { serveStatic } = await import(pathToFileURL(path.join(repo, "tools/standin/dist/static.js")).href).catch(
    () => ({}),
  );
  if (serveStatic) server = await serveStatic(out);
  else {
    // the stand-ins are not compiled: a plain file server does
    const { readFileSync } = await import("node:fs");
    const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
    const plain = createServer((req, res) => {
      const file = path.join(out, new URL(req.url, "http://x").pathname);
      try {
        res.writeHead(200, { "content-type": types[path.extname(file)] ?? "application/octet-stream" });
        res.end(readFileSync(file));
      } catch {
        res.writeHead(404).end();
      }
    });
    await new Promise((r) => plain.listen(0, "127.0.0.1", r));
    server = { url: `http://127.0.0.1:${plain.address().port}`, close: () => new Promise((r) => plain.close(r)) };
  }
  const { chromium } = await import(
    pathToFileURL(path.join(repo, "tests/e2e/node_modules/playwright-core/index.mjs")).href
  );
  const { CHROMIUM_ARGS } = await import(pathToFileURL(path.join(repo, "tests/e2e/web/browser/support.mjs")).href);
  context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    // Collected before each measurement, so one run's garbage is not billed to the next.
    args: [...CHROMIUM_ARGS, "--js-flags=--expose-gc"],
  });
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(`${server.url}/index.html`);
  await page.waitForFunction(() => !!window.__bench);
  await page.evaluate(() => window.__bench.ready());
  // one unmeasured pass so both paths run warm code
  await page.evaluate(() => (window.__bench.streamed(4_000, 5), window.__bench.whole(4_000)));

  const times = Object.fromEntries(SIZES.map((size) => [size, { streamed: [], whole: [] }]));
  for (let round = 0; round < ROUNDS; round += 1) {
    for (const size of SIZES) {
      times[size].whole.push(await page.evaluate((n) => window.__bench.whole(n), size));
      times[size].streamed.push(await page.evaluate(([n, step]) => window.__bench.streamed(n, step), [size, STEP]));
    }
  }

  const ms = (v) => `${v.toFixed(1)} ms`;
  const lines = [
    `Transcript streaming: replies in ${STEP}-character appends, one render into the page per append, ` +
      `median of ${ROUNDS} interleaved rounds; baseline: one full parse and render of the final text.`,
    "",
  ];
  const ratios = {};
  for (const size of SIZES) {
    const streamed = median(times[size].streamed);
    const whole = median(times[size].whole);
    ratios[size] = streamed / whole;
    lines.push(
      `${`streaming ${size / 1000}k chars`.padEnd(24)} streamed ${ms(streamed).padStart(10)}   baseline ${ms(whole).padStart(9)}   ratio ${ratios[size].toFixed(1)}`,
    );
  }
  const growth = ratios[SIZES[1]] / ratios[SIZES[0]];
  lines.push(
    `  80k ratio against the 20k one: ${growth.toFixed(2)} (within 1.5: ${growth <= 1.5 ? "yes" : "NO"}; re-lexing the whole reply per append gives about 4)`,
  );
  for (const size of SIZES)
    lines.push(
      `  ${`${size / 1000}k`.padEnd(4)} per round: streamed ${times[size].streamed.map(ms).join(" ")}; baseline ${times[size].whole.map(ms).join(" ")}`,
    );
  const text = lines.join("\n") + "\n";
  process.stdout.write(text);
  if (process.argv[2]) appendFileSync(process.argv[2], "\n" + text);
} finally {
  await context?.close();
  await server?.close();
  rmSync(out, { recursive: true, force: true });
  rmSync(profile, { recursive: true, force: true });
}
