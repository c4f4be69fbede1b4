// make bench: the event-stream figures. Bundles stream_bench.ts with the interface's own Vite
// (web/node_modules), runs it in this Node, and prints the figures in the style of the shell's.
// Usage: node bench/events/run.mjs [report file to append to]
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
const fmtRate = (v) => (v >= 1e6 ? `${(v / 1e6).toFixed(2)} M/s` : `${(v / 1e3).toFixed(0)} k/s`);

const out = mkdtempSync(path.join(tmpdir(), "vask-bench-events-"));
try {
  const vite = await import(pathToFileURL(path.join(repo, "web/node_modules/vite/dist/node/index.js")).href);
  await vite.build({
    root: here,
    configFile: false,
    logLevel: "silent",
    build: {
      ssr: path.join(here, "stream_bench.ts"),
      outDir: out,
      emptyOutDir: true,
      target: "node20",
      rolldownOptions: { output: { format: "esm", entryFileNames: "stream_bench.mjs" } },
    },
  });
  const file = path.join(out, "stream_bench.mjs");
  const { runStreamBench } = await import(pathToFileURL(file).href);
  const r = await runStreamBench();

  const lines = [];
  lines.push(
    `Event streams: ${r.frames} small frames (${(r.bytes / r.frames).toFixed(0)} bytes each) in ${r.chunkBytes / 1024} KiB chunks, ` +
      `median of ${r.rounds} interleaved rounds; baseline: decode, split into lines, JSON.parse of each data line.`,
  );
  const floor = median(r.fps.floor);
  const row = (figure, name, fps) =>
    `${figure.padEnd(24)} ${name} ${fmtRate(fps).padStart(10)}   baseline ${fmtRate(floor).padStart(10)}   ratio ${(floor / fps).toFixed(2)}`;
  lines.push("");
  lines.push(row("sse parser (frames/s)", "parser", median(r.fps.parser)));
  lines.push(row("parser + ledger", "ledger", median(r.fps.ledger)));
  lines.push("  ratio: time per frame against the baseline's (1.00 = as fast as the floor)");
  for (const name of ["floor", "parser", "ledger"])
    lines.push(`  ${name.padEnd(8)} per round: ${r.fps[name].map(fmtRate).join(" ")}`);
  const text = lines.join("\n") + "\n";
  process.stdout.write(text);
  if (process.argv[2]) appendFileSync(process.argv[2], "\n" + text);
} finally {
  rmSync(out, { recursive: true, force: true });
}
