// make bench: the transcript page's opening and scrolling figures. A bench page built from web/src by
// the interface's Vite into a temporary folder runs in Chromium (playwright-core) against the
// stand-in engine's 10,000-message session.
// Opening: lease to first rows painted, against fetching the same last page and painting its texts
// as plain rows in the same virtual list. Scrolling: with the whole history loaded, bottom to top one
// viewport a step, each step's scroll handling, rendering and forced layout timed; the 95th
// percentile against the same list with plain-text rows of the same messages, and the steps over
// 50 ms. Median of 3 interleaved rounds.
// Usage: node bench/transcript-page/run.mjs [report file to append to]
import { appendFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { buildPage } from "../../tests/e2e/support/build-page.mjs";
import { median, percentile } from "../support/stats.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../..");
const ROUNDS = 3;
const MESSAGES = 10_000;
const SESSION = "ses_bench_10k";

const out = mkdtempSync(path.join(tmpdir(), "vask-bench-transcript-page-"));
let server;
let standins;
let profile;
try {
  await buildPage(path.join(here, "page"), out);
  const { serveStatic } = await import(pathToFileURL(path.join(repo, "tools/standin/dist/static.js")).href);
  server = await serveStatic(out);
  const support = await import(pathToFileURL(path.join(repo, "tests/e2e/web/browser/support.mjs")).href);
  standins = await support.startStandins({
    VASK_ENGINE_CORS_ORIGINS: server.url,
    VASK_DAEMON_ALLOWED_ORIGINS: server.url,
  });
  await standins.control("engine", "POST", "engine-sessions", { do: "create", id: SESSION, messages: MESSAGES });
  profile = await support.launchProfile();
  const page = profile.context.pages()[0] ?? (await profile.context.newPage());
  await support.useStandins(page, standins);
  await page.goto(`${server.url}/index.html`);
  await page.waitForFunction(() => !!window.__bench);
  // one unmeasured pass so both paths run warm code
  await page.evaluate((id) => window.__bench.open(id).then(() => window.__bench.openPlain(id)), SESSION);

  const open = { page: [], plain: [] };
  const scroll = { page: [], plain: [] };
  for (let round = 0; round < ROUNDS; round += 1) {
    open.plain.push(await page.evaluate((id) => window.__bench.openPlain(id), SESSION));
    open.page.push(await page.evaluate((id) => window.__bench.open(id), SESSION));
    scroll.plain.push(await page.evaluate((id) => window.__bench.scrollPlain(id), SESSION));
    scroll.page.push(await page.evaluate((id) => window.__bench.scroll(id), SESSION));
  }

  const ms = (v) => `${v.toFixed(1)} ms`;
  const p95 = (rounds) => median(rounds.map((steps) => percentile(steps, 0.95)));
  const over = (rounds) => median(rounds.map((steps) => steps.filter((t) => t > 50).length));
  const openPage = median(open.page);
  const openPlain = median(open.plain);
  const lines = [
    `Transcript page: a ${MESSAGES.toLocaleString("en")}-message stand-in session, median of ${ROUNDS} interleaved rounds.`,
    "",
    `${"opening".padEnd(24)} page ${ms(openPage).padStart(10)}   baseline ${ms(openPlain).padStart(9)}   ratio ${(openPage / openPlain).toFixed(1)}`,
    "  baseline: fetching the same last page and painting its texts as plain rows in the same virtual list",
    `${"scrolling p95 step".padEnd(24)} page ${ms(p95(scroll.page)).padStart(10)}   baseline ${ms(p95(scroll.plain)).padStart(9)}   ratio ${(p95(scroll.page) / p95(scroll.plain)).toFixed(1)}`,
    `  steps over 50 ms: page ${over(scroll.page)} of ${scroll.page[0].length}, baseline ${over(scroll.plain)} of ${scroll.plain[0].length}`,
    "  baseline: the same messages as plain-text rows in the same virtual list",
  ];
  const text = lines.join("\n") + "\n";
  process.stdout.write(text);
  if (process.argv[2]) appendFileSync(process.argv[2], "\n" + text);
} finally {
  await profile?.close();
  await standins?.stop();
  await server?.close();
  rmSync(out, { recursive: true, force: true });
}
