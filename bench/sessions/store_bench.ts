// The session store's figures, each the time of one piece of work against a floor measured in the
// same round: streamed deltas into stores of 100 and of 10,000 messages, and change frames and last
// pages applied to stores of 1,000 and of 10,000. The store gets an injected client (answering the
// recorded pages) and hand-run frames; one computation reads each message record, as a transcript
// row does, so a write that wakes more rows than it should costs time and shows in the wake counts.
// Bundled (with solid-js's browser build: its server build has no reactivity) and run by run.mjs.
import * as v8 from "node:v8";
import * as vm from "node:vm";
import { createComputed, createRoot } from "solid-js";
import type { SessionStore } from "../../web/src/sessions/sessionStore";
import { type ManualFrames, scriptedClient, sessionHarness } from "../../web/src/test-support/sessionHarness";
import type { Recording } from "./recording";

type Json = Record<string, unknown>;
export type Mode = "view" | "events";

export const FLUSH_EVERY = 8;
/** Last pages applied per timed run, so one run lasts long enough to measure. */
export const PAGE_REPEAT = 20;
/** A floor is the least the work can cost: the best of this many runs of it. */
const FLOOR_TRIES = 5;

export interface BenchData {
  /** Sessions of 100 ("small") and 10,000 messages with a streaming turn, per mode. */
  deltas: Record<Mode, Record<"small" | "large", Recording>>;
  /** Sessions of 1,000 and 10,000 messages; in view mode with a turn of change frames. */
  frames: Record<Mode, Record<"small" | "large", Recording>>;
}

export interface StoreBenchResult {
  rounds: number;
  /** Milliseconds per round, per figure and per floor ("<figure> floor"). */
  ms: Record<string, number[]>;
  /** Deltas fed, change frames fed and the items they name, and last pages applied, per timed run. */
  counts: { deltas: number; changeFrames: number; changedItems: number; pages: number };
  /** Per figure: runs of the streaming row's computation, and of every other row's. */
  wakes: Record<string, { streaming: number; others: number }>;
}

interface Figure {
  time: number;
  floor: number;
  count: number;
  wakes: { streaming: number; others: number };
}

interface Opened {
  store: SessionStore;
  frames: ManualFrames;
  /** The page the injected client answers next. */
  answer(page: Json): void;
  getMessagesCalls(): number;
  /** Gives every message the store shows a computation of its own that reads its record. */
  watch(): void;
  /** Runs of each message row's computation since `watch`. */
  wakes: Map<string, number>;
  dispose(): void;
}

/** A store holding the recorded history. */
async function open(recording: Recording): Promise<Opened> {
  let next = JSON.parse(recording.whole) as Json;
  const { client, calls } = scriptedClient({ getMessages: () => next });
  const { store, frames } = sessionHarness(client, { sessionId: recording.sessionId });
  await store.loadInitial();
  next = {};
  const messageIds = () =>
    store
      .timeline()
      .filter((e) => e.type === "message")
      .map((e) => e.id);
  const shown = messageIds().length;
  if (shown !== recording.size) throw new Error(`the store shows ${shown} messages of the recorded ${recording.size}`);
  const wakes = new Map<string, number>();
  let disposeRoot = () => undefined as void;
  return {
    store,
    frames,
    answer: (page) => void (next = page),
    getMessagesCalls: () => calls.filter((c) => c.op === "getMessages").length,
    watch() {
      disposeRoot = createRoot((dispose) => {
        for (const id of messageIds()) {
          const read = store.useMessage(id);
          createComputed(() => {
            read();
            wakes.set(id, (wakes.get(id) ?? 0) + 1);
          });
        }
        return dispose;
      });
      wakes.clear();
    },
    wakes,
    dispose: () => {
      disposeRoot();
      store.dispose();
    },
  };
}

// A store just built lives in the young generation; the first scavenges of a timed run would copy
// all of it (ten thousand messages) into the old one and charge that to the run. Two minor
// collections first move it there. (A full collection would leave the collector's threads
// sweeping into the next run, which on a 1,000-message store costs more than the run itself.)
v8.setFlagsFromString("--expose-gc");
const gc = vm.runInNewContext("gc") as (options: { type: "minor" }) => void;
function promoteSurvivors(): void {
  gc({ type: "minor" });
  gc({ type: "minor" });
}

function timed(run: () => void): number {
  const started = performance.now();
  run();
  return performance.now() - started;
}

async function timedAsync(run: () => Promise<void>): Promise<number> {
  const started = performance.now();
  await run();
  return performance.now() - started;
}

const typeOf = (text: string) => (JSON.parse(text) as { type?: string }).type;

/** The turn split at its first delta of `type`: what comes before it, and every such delta. */
function streamingTurn(recording: Recording, type: string): { before: string[]; deltas: string[] } {
  const first = recording.events.findIndex((text) => typeOf(text) === type);
  if (first < 0) throw new Error(`the recorded turn has no ${type}`);
  return {
    before: recording.events.slice(0, first),
    deltas: recording.events.slice(first).filter((text) => typeOf(text) === type),
  };
}

function woken(opened: Opened, streamingId: string | undefined) {
  let others = 0;
  for (const [id, runs] of opened.wakes) if (id !== streamingId) others += runs;
  return { streaming: streamingId ? (opened.wakes.get(streamingId) ?? 0) : 0, others };
}

/** The least a delta costs: reading its event's text and appending the delta to a string. */
function floorDeltas(texts: string[]): number {
  let text = "";
  for (const json of texts) text += (JSON.parse(json) as { data: { delta: string } }).data.delta;
  return text.length;
}

/** The least a rebuild of the message list costs: a new list of the messages, one map lookup per id. */
function floorList(ids: readonly string[], byId: ReadonlyMap<string, unknown>): number {
  const out: unknown[] = [];
  for (const id of ids) out.push(byId.get(id));
  return out.length;
}

function bestOf(run: () => void): number {
  let best = Infinity;
  for (let i = 0; i < FLOOR_TRIES; i++) best = Math.min(best, timed(run));
  return best;
}

/** The floor of `times` rebuilds of the store's list. */
function floorLists(opened: Opened, times: number): number {
  const ids = opened.store.timeline().map((e) => e.id);
  const byId = new Map(ids.map((id) => [id, opened.store.getMessage(id)]));
  return bestOf(() => {
    for (let i = 0; i < times; i++) floorList(ids, byId);
  });
}

async function deltaFigure(recording: Recording, mode: Mode): Promise<Figure> {
  const type = mode === "view" ? "session.view.delta" : "message.delta";
  const { before, deltas } = streamingTurn(recording, type);
  const opened = await open(recording);
  const { store, frames } = opened;
  for (const text of before) store.applyEvent(JSON.parse(text) as Json);
  frames.run();
  opened.watch();
  promoteSurvivors();
  const floor = bestOf(() => floorDeltas(deltas));
  const first = JSON.parse(deltas[0]) as { data: { messageId: string; partId: string } };
  const { messageId, partId } = first.data;
  const time = timed(() => {
    for (let i = 0; i < deltas.length; i++) {
      store.applyEvent(JSON.parse(deltas[i]) as Json);
      if ((i + 1) % FLUSH_EVERY === 0) frames.run();
    }
    frames.run();
  });
  // What was measured must be the work asked for: every delta shown, each flush waking its row.
  const streamed = deltas.map((text) => (JSON.parse(text) as { data: { delta: string } }).data.delta).join("");
  const shown = store.getMessage(messageId)?.parts.find((p) => p.id === partId)?.text ?? "";
  if (!shown.endsWith(streamed)) throw new Error(`${mode} mode: the streamed text did not reach the message`);
  const wakes = woken(opened, messageId);
  if (wakes.streaming !== Math.ceil(deltas.length / FLUSH_EVERY))
    throw new Error(`${mode} mode: the streaming row ran ${wakes.streaming} times; is solid-js reactive here?`);
  opened.dispose();
  return { time, floor, count: deltas.length, wakes };
}

async function changeFigure(recording: Recording): Promise<Figure & { items: number }> {
  const changes = recording.events.filter((text) => {
    const event = JSON.parse(text) as { type?: string; data?: { kind?: string } };
    return event.type === "session.view" && event.data?.kind === "change";
  });
  const opened = await open(recording);
  opened.watch();
  const parsed = changes.map((text) => JSON.parse(text) as Json);
  promoteSurvivors();
  const floor = floorLists(opened, parsed.length);
  const time = timed(() => {
    for (const event of parsed) opened.store.applyEvent(event);
  });
  // The chain applied in step: the turn's two messages are there, and no page had to be asked for.
  const shown = opened.store.timeline().filter((e) => e.type === "message").length;
  if (shown !== recording.size + 2 || opened.getMessagesCalls() !== 1)
    throw new Error(`change frames: ${shown} messages shown, ${opened.getMessagesCalls()} pages asked for`);
  const wakes = woken(opened, undefined);
  opened.dispose();
  const items = parsed.reduce((sum, event) => sum + ((event.data as { items: unknown[] }).items?.length ?? 0), 0);
  return { time, floor, count: parsed.length, items, wakes };
}

async function pageFigure(recording: Recording): Promise<Figure> {
  const opened = await open(recording);
  opened.watch();
  const pages = Array.from({ length: PAGE_REPEAT }, () => JSON.parse(recording.lastPage) as Json);
  promoteSurvivors();
  const floor = floorLists(opened, PAGE_REPEAT);
  const time = await timedAsync(async () => {
    for (const page of pages) {
      opened.answer(page);
      if (!(await opened.store.syncGap(true, "gap"))) throw new Error("a gap sync failed");
    }
  });
  if (opened.getMessagesCalls() !== 1 + PAGE_REPEAT) throw new Error("the gap syncs did not each read a page");
  const wakes = woken(opened, undefined);
  opened.dispose();
  return { time, floor, count: PAGE_REPEAT, wakes };
}

export async function runStoreBench(data: BenchData, rounds = 5): Promise<StoreBenchResult> {
  const ms: Record<string, number[]> = {};
  const wakes: StoreBenchResult["wakes"] = {};
  const counts = { deltas: 0, changeFrames: 0, changedItems: 0, pages: PAGE_REPEAT };
  const figures: Array<[string, () => Promise<Figure>]> = [];
  for (const mode of ["view", "events"] as const)
    for (const size of ["small", "large"] as const)
      figures.push([`deltas ${mode} ${size}`, () => deltaFigure(data.deltas[mode][size], mode)]);
  for (const size of ["small", "large"] as const) {
    figures.push([
      `change view ${size}`,
      async () => {
        const figure = await changeFigure(data.frames.view[size]);
        counts.changedItems = figure.items;
        return figure;
      },
    ]);
    for (const mode of ["view", "events"] as const)
      figures.push([`page ${mode} ${size}`, () => pageFigure(data.frames[mode][size])]);
  }

  // One untimed round warms the JIT; then every round runs each figure once, interleaved, so a
  // noisy moment of the machine tilts one round rather than one figure.
  for (let round = 0; round <= rounds; round++) {
    for (const [name, run] of figures) {
      const result = await run();
      if (name.startsWith("deltas")) counts.deltas = result.count;
      if (name.startsWith("change")) counts.changeFrames = result.count;
      wakes[name] = result.wakes;
      if (round === 0) continue;
      (ms[name] ??= []).push(result.time);
      (ms[`${name} floor`] ??= []).push(result.floor);
    }
  }
  return { rounds, ms, counts, wakes };
}
