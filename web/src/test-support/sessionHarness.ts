import type { TextStorage } from "../native/storage";
import type { FrameScheduler } from "../sessions/frameScheduler";
import {
  type SessionClient,
  type SessionStore,
  type SessionStoreDeps,
  createSessionStore,
} from "../sessions/sessionStore";
import { type FakeClock, createFakeClock } from "./fakeClock";

// A session store on a fake clock, hand-run frames and in-memory storage, with a client the test
// answers: the replay harness the store's tests share.

export interface ManualFrames extends FrameScheduler {
  /** How many frames are waiting. */
  readonly waiting: number;
  /** Runs the waiting frame, as the browser would at its next repaint. */
  run(): void;
}

export function manualFrames(): ManualFrames {
  let queued: Array<() => void> = [];
  return {
    request(run) {
      queued.push(run);
      return () => void (queued = queued.filter((r) => r !== run));
    },
    get waiting() {
      return queued.length;
    },
    run() {
      const due = queued;
      queued = [];
      for (const run of due) run();
    },
  };
}

export function memoryStorage(initial: Record<string, string> = {}): TextStorage & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  return { data, readText: (key) => data.get(key), writeText: (key, value) => void data.set(key, value) };
}

export type ClientCall = { op: keyof SessionClient; args: unknown[] };

/** A client whose answers come from the test; unanswered operations give an empty answer. */
export function scriptedClient(answers: Partial<Record<keyof SessionClient, (...args: any[]) => unknown>> = {}) {
  const calls: ClientCall[] = [];
  const op =
    (name: keyof SessionClient) =>
    async (...args: unknown[]) => {
      calls.push({ op: name, args });
      const answer = answers[name];
      if (!answer) return name === "listPendingPermissions" || name === "listPendingQuestions" ? { requests: [] } : {};
      return answer(...args);
    };
  const client: SessionClient = {
    getSession: op("getSession"),
    getMessages: op("getMessages"),
    getReconcile: op("getReconcile"),
    listPendingPermissions: op("listPendingPermissions"),
    listPendingQuestions: op("listPendingQuestions"),
    getTodos: op("getTodos"),
    loadQueueSnapshot: op("loadQueueSnapshot"),
  };
  return { client, calls, answers };
}

export interface Harness {
  store: SessionStore;
  clock: FakeClock;
  frames: ManualFrames;
  storage: ReturnType<typeof memoryStorage>;
  toasts: Array<[string, string]>;
}

export function sessionHarness(client: SessionClient, overrides: Partial<SessionStoreDeps> = {}): Harness {
  const clock = createFakeClock();
  const frames = manualFrames();
  const storage = memoryStorage();
  const toasts: Array<[string, string]> = [];
  const store = createSessionStore({
    sessionId: "s1",
    workspace: "/w",
    client,
    clock,
    storage,
    frames,
    toast: (text, level) => void toasts.push([text, level]),
    ...overrides,
  });
  return { store, clock, frames, storage, toasts };
}

/** The timeline as "id" per message and "marker:id" per marker. */
export function timelineIds(store: SessionStore): string[] {
  return store.timeline().map((e) => (e.type === "message" ? e.id : `marker:${e.id}`));
}

/** Each message's text parts joined, in timeline order. */
export function texts(store: SessionStore): string[] {
  return store
    .timeline()
    .filter((e) => e.type === "message")
    .map((e) => (store.getMessage(e.id)?.parts ?? []).map((p) => p.text ?? "").join(""));
}
