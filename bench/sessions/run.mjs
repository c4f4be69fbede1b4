// make bench: the session store's figures. Bundles main.ts with the interface's own Vite, resolving
// solid-js with the "browser" condition (left to Node it loads solid's server build, which has no
// reactivity and so measures nothing), records the sessions from the stand-in engine in this
// process, measures, and prints the figures in the style of the others.
// Usage: node bench/sessions/run.mjs [report file to append to]
import { appendFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../..");
const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const out = mkdtempSync(path.join(tmpdir(), "vask-bench-sessions-"));
try {
  const vite = await import(pathToFileURL(path.join(repo, "web/node_modules/vite/dist/node/index.js")).href);
  await vite.build({
    root: here,
    configFile: false,
    logLevel: "silent",
    resolve: { conditions: ["browser"] },
    plugins: [
      {
        // The bench's own packages (solid-js) are the interface's, resolved as its sources resolve them.
        name: "packages-of-the-interface",
        async resolveId(source, importer, options) {
          if (!importer?.startsWith(here + path.sep) || /^(\.|\/|node:)/.test(source)) return null;
          return this.resolve(source, path.join(repo, "web/src/main.tsx"), { ...options, skipSelf: true });
        },
      },
    ],
    ssr: { noExternal: true, resolve: { conditions: ["browser"], externalConditions: ["browser"] } },
    build: {
      ssr: path.join(here, "main.ts"),
      outDir: out,
      emptyOutDir: true,
      target: "node20",
      rolldownOptions: { output: { format: "esm", entryFileNames: "sessions_bench.mjs" } },
    },
  });
  const { runSessionsBench } = await import(pathToFileURL(path.join(out, "sessions_bench.mjs")).href);
  const r = await runSessionsBench();

  const time = (name) => median(r.ms[name]);
  // Each round's time against the floor measured beside it, then the median of the rounds.
  const ratios = (name) => r.ms[name].map((ms, i) => ms / r.ms[`${name} floor`][i]);
  const ratio = (name) => median(ratios(name));
  const lines = [];
  lines.push(
    `Session store: data recorded from the stand-in engine in this run; median of ${r.rounds} interleaved rounds ` +
      `after a warm-up; one computation reads each message record, as a transcript row does.`,
    `  deltas: ${r.counts.deltas} of 4-16 characters into the newest message, each parsed from its JSON text and ` +
      `applied, a frame every 8; floor: JSON.parse of each text and appending its delta to a string.`,
    `  frames and pages: a turn's ${r.counts.changeFrames} change frames (${r.counts.changedItems} changed items in all) ` +
      `and ${r.counts.pages} last pages of 30 (each through a gap sync), applied already parsed; ` +
      `floor: per frame or page, a new list of the store's message ids from a map lookup each.`,
    "  ratio: the round's time over its floor (the best of 5 runs beside it), median of the rounds; " +
      "rows woken: runs of the row computations",
    "",
  );
  const row = (label, name) => {
    const w = r.wakes[name];
    const rows = name.startsWith("deltas")
      ? `streaming row ${w.streaming}, others ${w.others}`
      : `rows woken ${w.others}`;
    const rounds = ratios(name)
      .map((v) => v.toFixed(1))
      .join(" ");
    return (
      `${label.padEnd(46)} ratio ${ratio(name).toFixed(2).padStart(6)}   ` +
      `${time(name).toFixed(2).padStart(8)} ms, floor ${time(`${name} floor`).toFixed(3).padStart(7)} ms   ${rows}\n` +
      `${"".padEnd(46)} per round: ${rounds}`
    );
  };
  // A figure is a measurement: a ratio over its limit says so and the bench goes on.
  const verdict = (text, apart, limit) =>
    `  ${text}: ${apart.toFixed(2)} (limit ${limit}) ${apart <= limit ? "ok" : "over"}`;
  const { deltas, frames } = r.sizes;
  for (const mode of ["view", "events"]) {
    const small = `deltas ${mode} small`;
    const large = `deltas ${mode} large`;
    lines.push(row(`deltas, ${mode} mode, ${deltas.small} messages`, small));
    lines.push(row(`deltas, ${mode} mode, ${deltas.large} messages`, large));
    lines.push(verdict(`ratio at ${deltas.large} over ratio at ${deltas.small}`, ratio(large) / ratio(small), 1.5));
  }
  for (const [label, name] of [
    ["change frames, view mode", "change view"],
    ["last pages, view mode", "page view"],
    ["last pages, message-event mode", "page events"],
  ]) {
    const small = `${name} small`;
    const large = `${name} large`;
    lines.push(row(`${label}, ${frames.small} messages`, small));
    lines.push(row(`${label}, ${frames.large} messages`, large));
    const apart = Math.max(ratio(large) / ratio(small), ratio(small) / ratio(large));
    lines.push(verdict(`ratios at ${frames.large} and ${frames.small} apart`, apart, 2));
  }
  const text = lines.join("\n") + "\n";
  process.stdout.write(text);
  if (process.argv[2]) appendFileSync(process.argv[2], "\n" + text);
} finally {
  rmSync(out, { recursive: true, force: true });
}
