// Frames per second through the interface's SSE parser and event ledger for a long stream of small
// frames, against the floor of decoding the same bytes, splitting them into lines and JSON.parse of
// every data line. Bundled and run by bench/events/run.mjs.
import { createEventLedger } from "../../web/src/events/eventLedger";
import { createSseFrameParser } from "../../web/src/events/sseParser";

export interface StreamBenchResult {
  frames: number;
  bytes: number;
  chunkBytes: number;
  rounds: number;
  /** Frames per second of each round, per method. */
  fps: Record<"floor" | "parser" | "ledger", number[]>;
}

function streamBytes(frames: number): Uint8Array {
  const parts: string[] = [];
  for (let seq = 1; seq <= frames; seq++)
    parts.push(
      `id: ${seq}\ndata: {"type":"message.delta","seq":${seq},"boot":"b-1","sessionId":"s-1","text":"hello 世界 ${seq % 97}"}\n\n`,
    );
  return new TextEncoder().encode(parts.join(""));
}

function chunks(bytes: Uint8Array, size: number): Uint8Array[] {
  const out: Uint8Array[] = [];
  for (let i = 0; i < bytes.length; i += size) out.push(bytes.subarray(i, i + size));
  return out;
}

function floor(input: Uint8Array[]): number {
  const decoder = new TextDecoder();
  let carry = "";
  let count = 0;
  let checksum = 0;
  for (let i = 0; i < input.length; i++) {
    const text = carry + decoder.decode(input[i], { stream: i < input.length - 1 });
    const lines = text.split("\n");
    carry = lines.pop() ?? "";
    for (const line of lines) {
      if (!line.startsWith("data:")) continue;
      checksum += (JSON.parse(line.slice(5)) as { seq: number }).seq;
      count += 1;
    }
  }
  if (checksum <= 0) throw new Error("floor parsed nothing");
  return count;
}

function parserOnly(input: Uint8Array[]): number {
  const parser = createSseFrameParser(64 * 1024 * 1024);
  let count = 0;
  for (const chunk of input) parser.push(chunk, () => void (count += 1));
  return count;
}

async function throughLedger(input: Uint8Array[]): Promise<number> {
  let count = 0;
  let resyncs = 0;
  const ledger = createEventLedger({
    scope: "bench",
    sinks: [{ id: "count", idempotent: false, apply: () => void (count += 1) }],
    onResync: () => void (resyncs += 1),
    policy: { expectContiguous: true },
  });
  const generation = ledger.diagnostics().connectionGeneration;
  for (const chunk of input) await ledger.feedChunk(chunk, generation);
  await ledger.settled();
  const { committedCursor } = ledger.diagnostics();
  if (resyncs || committedCursor !== count)
    throw new Error(`ledger: ${resyncs} resyncs, committed ${committedCursor} of ${count}`);
  ledger.close();
  return count;
}

async function timed(run: () => number | Promise<number>, expected: number): Promise<number> {
  const started = performance.now();
  const frames = await run();
  const seconds = (performance.now() - started) / 1000;
  if (frames !== expected) throw new Error(`counted ${frames} frames of ${expected}`);
  return frames / seconds;
}

export async function runStreamBench(frames = 100_000, chunkBytes = 16 * 1024, rounds = 5): Promise<StreamBenchResult> {
  const bytes = streamBytes(frames);
  const input = chunks(bytes, chunkBytes);
  // One untimed pass of each warms the JIT.
  floor(input);
  parserOnly(input);
  await throughLedger(input);
  const fps: StreamBenchResult["fps"] = { floor: [], parser: [], ledger: [] };
  // Interleaved, so a noisy moment of the machine tilts one round rather than one side.
  for (let r = 0; r < rounds; r++) {
    fps.floor.push(await timed(() => floor(input), frames));
    fps.parser.push(await timed(() => parserOnly(input), frames));
    fps.ledger.push(await timed(() => throughLedger(input), frames));
  }
  return { frames, bytes: bytes.length, chunkBytes, rounds, fps };
}
