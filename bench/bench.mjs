// Start-up, memory and IPC figures of the shell, each against a floor measured in the same run:
// the baseline GTK + WebKitGTK program showing the same page, and the raw script-message round
// trip. Runs inside tests/integration/sandbox.sh (own network namespace, virtual display, private
// session bus). Usage: node bench/bench.mjs <build dir> [report file]
// The report goes to stdout and, when named, to the report file (run.sh keeps the programs' own
// chatter out of the terminal and shows only the report).
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { inPage, startShellSession } from "../tests/e2e/support/shell-session.mjs";
import { BOOT_LINE, Launched, freshHome } from "./support/launch.mjs";
import { treeMemory } from "./support/memory.mjs";
import { mean, median, percentile } from "./support/stats.mjs";

const STARTUPS = Number(process.env.VASK_BENCH_STARTUPS ?? 5);
const IPC_ROUNDS = 3;
const SETTLE_MS = 1000;
const BOOT_TIMEOUT_MS = 30000;
// The baseline's IPC loop boots its page and then makes 2,200 timed calls about a millisecond
// apart; on a busy machine that passes the boot limit. This limit only ends a hang.
const IPC_LOOP_TIMEOUT_MS = 120000;
const IPC_WARMUP = 200;
const IPC_TIMED = 2000;

const build = path.resolve(process.argv[2] ?? "build");
const reportFile = process.argv[3];
const programs = {
  shell: path.join(build, "vask-desktop"),
  baseline: path.join(build, "bench", "baseline_webview"),
};
for (const [name, binary] of Object.entries(programs))
  if (!existsSync(binary)) throw new Error(`${name} executable missing: ${binary} (build first)`);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Every start gets a fresh home, but a desktop keeps its media registry between starts: rebuilt
// from scratch it costs the web process some 650 ms whenever the startup clip is made before the
// boot line. One registry for the whole run, filled by the untimed warm-ups.
const sharedCache = mkdtempSync(path.join(tmpdir(), "vask-bench-cache-"));
process.on("exit", () => rmSync(sharedCache, { recursive: true, force: true }));
const commonEnv = (home) => ({
  ...process.env,
  ...home.env,
  GST_REGISTRY: path.join(sharedCache, "gstreamer-registry.bin"),
  VASK_DESKTOP_ENV: "dev",
  VASK_DESKTOP_PAGE_CONSOLE: "1",
});

// One start: exec → boot line, then the memory of the whole process tree once it has settled.
async function startOnce(binary) {
  const home = freshHome();
  const run = new Launched(binary, [], commonEnv(home));
  try {
    const boot = await run.waitFor("stderr", (text) => (text.includes(BOOT_LINE) ? true : undefined), BOOT_TIMEOUT_MS);
    await sleep(SETTLE_MS);
    if (run.exited) throw new Error(`ended after boot (${JSON.stringify(run.exited)}); stderr:\n${run.tail("stderr")}`);
    return { bootMs: boot.ms, memory: treeMemory(run.pid) };
  } finally {
    await run.stop();
    home.remove();
  }
}

// The same loop on both sides (bench/ipc_loop.js): the shell's through WebDriver, the baseline's
// compiled into it.
const IPC_LOOP_SOURCE = readFileSync(new URL("./ipc_loop.js", import.meta.url), "utf8");

function checkIpcResult(result, mode) {
  if (result.mode !== mode || result.warmup !== IPC_WARMUP || result.timed !== IPC_TIMED)
    throw new Error(
      `${mode} ipc loop ran ${result.mode} ${result.warmup}+${result.timed}, not ${IPC_WARMUP}+${IPC_TIMED}`,
    );
  return result;
}

async function shellIpc() {
  // The session gives the shell a fresh home of its own.
  const session = await startShellSession({ binary: programs.shell, env: { VASK_DESKTOP_ENV: "dev" } });
  try {
    const r = await inPage(session.client, IPC_LOOP_SOURCE, "shell", IPC_WARMUP, IPC_TIMED);
    if (r.err) throw new Error(`shell ipc loop: ${r.err}`);
    return checkIpcResult(r.ok, "shell");
  } finally {
    await session.close();
  }
}

async function baselineIpc() {
  const home = freshHome();
  const run = new Launched(programs.baseline, ["--ipc-loop"], commonEnv(home));
  try {
    const line = await run.waitFor(
      "stdout",
      (text) =>
        text
          .split("\n")
          .slice(0, -1)
          .find((l) => l.startsWith("{")),
      IPC_LOOP_TIMEOUT_MS,
    );
    return checkIpcResult(JSON.parse(line.value), "raw");
  } finally {
    await run.stop();
    home.remove();
  }
}

const fmtMs = (v) => (v >= 100 ? v.toFixed(0) : v >= 1 ? v.toFixed(2) : v.toFixed(3)) + " ms";
const fmtMiB = (kib) => (kib / 1024).toFixed(1) + " MiB";

// Per program name: PSS / dirty PSS.
function processSummary(memory) {
  const byName = new Map();
  for (const p of memory.processes) {
    const entry = byName.get(p.comm) ?? { count: 0, pss: 0, dirty: 0, unreadable: 0 };
    entry.count += 1;
    if (p.pssKiB === null) entry.unreadable += 1;
    else {
      entry.pss += p.pssKiB;
      entry.dirty += p.dirtyKiB;
    }
    byName.set(p.comm, entry);
  }
  return [...byName]
    .map(
      ([name, e]) =>
        `${name}${e.count > 1 ? ` ×${e.count}` : ""} ${fmtMiB(e.pss)} / ${fmtMiB(e.dirty)}` +
        (e.unreadable ? ` (${e.unreadable} unreadable)` : ""),
    )
    .join(", ");
}

function report(starts, ipcRuns, seconds) {
  const lines = [];
  const out = (line = "") => lines.push(line);
  const row = (figure, shell, baseline, ratio) =>
    out(
      `${figure.padEnd(24)} shell ${shell.padStart(10)}   baseline ${baseline.padStart(10)}   ratio ${ratio.toFixed(2)}`,
    );
  const figure = (label, of, stat, fmt) => {
    const shell = stat(of("shell")),
      baseline = stat(of("baseline"));
    row(label, fmt(shell), fmt(baseline), shell / baseline);
  };
  const boot = (name) => starts[name].map((s) => s.bootMs);
  const pss = (name) => starts[name].map((s) => s.memory.pssKiB);
  const dirty = (name) => starts[name].map((s) => s.memory.dirtyKiB);
  // IPC figures: the median over the rounds of each round's statistic.
  const perRound = (stat) => (name) => ipcRuns[name].map((r) => stat(r));
  const p50 = perRound((r) => percentile(r.samplesMs, 0.5));
  const p99 = perRound((r) => percentile(r.samplesMs, 0.99));
  const backToBack = perRound((r) => r.plainMeanMs);

  out(
    `Vask shell against the baseline GTK + WebKitGTK program (same page, same asset scheme); ${STARTUPS} interleaved ` +
      `start-ups each after one untimed warm-up; IPC ${IPC_ROUNDS} rounds of ${IPC_WARMUP} warm-up + ${IPC_TIMED} timed sequential round trips ` +
      `(shell: invoke("desktop_runtime_info"), baseline: raw script message).`,
  );
  out();
  figure("startup (median)", boot, median, fmtMs);
  figure("memory PSS (median)", pss, median, fmtMiB);
  figure("memory dirty (median)", dirty, median, fmtMiB);
  figure("ipc p50 (1 ms apart)", p50, median, fmtMs);
  figure("ipc p99 (1 ms apart)", p99, median, fmtMs);
  figure("ipc mean (back-to-back)", backToBack, median, fmtMs);
  out();
  out("raw:");
  for (const name of ["shell", "baseline"])
    out(
      `  startup ${name.padEnd(8)} ${boot(name)
        .map((v) => v.toFixed(0))
        .join(" ")} ms (exec → "${BOOT_LINE}")`,
    );
  for (const name of ["shell", "baseline"])
    out(
      `  pss     ${name.padEnd(8)} ${pss(name)
        .map((v) => (v / 1024).toFixed(1))
        .join(" ")} MiB (process tree, boot + ${SETTLE_MS} ms)`,
    );
  for (const name of ["shell", "baseline"])
    out(
      `  dirty   ${name.padEnd(8)} ${dirty(name)
        .map((v) => (v / 1024).toFixed(1))
        .join(" ")} MiB (Pss_Dirty of the same trees)`,
    );
  for (const name of ["shell", "baseline"]) {
    const medianRun = [...starts[name]].sort((a, b) => a.memory.pssKiB - b.memory.pssKiB)[starts[name].length >> 1];
    out(`  tree    ${name.padEnd(8)} ${processSummary(medianRun.memory)} (PSS / dirty, median run)`);
  }
  out(
    "  memory: PSS splits a shared library page among every process on the machine that maps it, so it " +
      "drops while other WebKit programs run; dirty PSS leaves clean library pages out and does not",
  );
  const list = (values) => values.map(fmtMs).join(" ");
  for (const name of ["shell", "baseline"]) {
    out(
      `  ipc     ${name.padEnd(8)} per round: p50 ${list(p50(name))}; p99 ${list(p99(name))}; back-to-back mean ${list(backToBack(name))}`,
    );
    const all = ipcRuns[name].flatMap((r) => r.samplesMs);
    out(
      `          ${"".padEnd(8)} all rounds: min ${fmtMs(Math.min(...all))}  p90 ${fmtMs(percentile(all, 0.9))}` +
        `  max ${fmtMs(Math.max(...all))}  mean ${fmtMs(mean(all))}  (${all.length} samples)`,
    );
  }
  const turns = (name) => median(ipcRuns[name].map((r) => r.turnsPerTick)).toFixed(0);
  out(
    `  ipc clock: the page clock ticks in 1 ms; each timed call starts on a tick and its end is placed inside its tick ` +
      `by a spin (${turns("shell")} / ${turns("baseline")} turns per tick), so timed calls are about 1 ms apart; ` +
      `back-to-back: 500 calls in one block, total / 500`,
  );
  out();
  out(`bench took ${seconds.toFixed(0)} s`);
  return lines.join("\n") + "\n";
}

async function main() {
  const began = Date.now();
  // Warm the file cache for both executables and the WebKit libraries before anything is timed.
  await startOnce(programs.shell);
  await startOnce(programs.baseline);
  const starts = { shell: [], baseline: [] };
  for (let i = 0; i < STARTUPS; i++)
    for (const name of ["shell", "baseline"]) starts[name].push(await startOnce(programs[name]));
  // The loops run in rounds, alternating, so one noisy moment of the machine shows as one odd
  // round instead of tilting a whole side.
  const ipcRuns = { shell: [], baseline: [] };
  for (let i = 0; i < IPC_ROUNDS; i++) {
    ipcRuns.shell.push(await shellIpc());
    ipcRuns.baseline.push(await baselineIpc());
  }

  const text = report(starts, ipcRuns, (Date.now() - began) / 1000);
  process.stdout.write(text);
  if (reportFile) writeFileSync(reportFile, text);
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(`bench failed: ${error.stack ?? error}`);
    process.exit(1);
  },
);
